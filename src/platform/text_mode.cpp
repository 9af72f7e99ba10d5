#include "platform/text_mode.h"

#include <cstring>
#include <new>

#if defined(_WIN32) && defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zelstrip::platform {

namespace {

constexpr std::align_val_t kPageAlign{4096};

// The first Ctrl-Z of the n bytes at p, or null. The Windows C runtime's
// memchr goes a byte at a time, as costly as the whole extraction, so there
// the search takes 16 bytes a step itself.
const char* find_ctrl_z(const char* p, std::size_t n) {
#if defined(_WIN32) && defined(__SSE2__)
  const __m128i ctrl_z = _mm_set1_epi8(kCtrlZ);
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    if (const int hits = _mm_movemask_epi8(_mm_cmpeq_epi8(v, ctrl_z)); hits != 0) {
      return p + i + __builtin_ctz(static_cast<unsigned>(hits));
    }
  }
  return static_cast<const char*>(std::memchr(p + i, kCtrlZ, n - i));
#else
  return static_cast<const char*>(std::memchr(p, kCtrlZ, n));
#endif
}

}  // namespace

void PageAlignedDelete::operator()(char* p) const { ::operator delete[](p, kPageAlign); }

PageBuffer make_page_buffer(std::size_t size) { return PageBuffer(new (kPageAlign, std::nothrow) char[size]); }

TextReader::TextReader(File& file, std::size_t block_size)
    : file_(file), buf_(make_page_buffer(block_size)), capacity_(block_size), at_start_(file.state()) {}

// A size of 0 at the start says nothing: some files (a /proc file, some
// network and FUSE file systems) report it whatever they hold.
bool TextReader::cut_short() const {
  if (!at_start_ || at_start_->size == 0) return false;
  const std::optional<File::State> now = file_.state();
  return now && (now->size < at_start_->size || now->size < now->offset);
}

bool TextReader::changed() const {
  if (!at_start_ || at_start_->size == 0) return false;
  const std::optional<File::State> now = file_.state();
  return now && (now->size != at_start_->size || now->changed != at_start_->changed);
}

// Reads the next block into the buffer and cuts it at the first Ctrl-Z.
bool TextReader::fill() {
  pos_ = end_ = 0;
  if (!buf_) failed_ = at_end_ = true;
  if (at_end_ || failed_) return false;
  ++reads_;
  const std::ptrdiff_t n = file_.read({buf_.get(), capacity_});
  if (n <= 0) {
    at_end_ = true;
    failed_ = n < 0 || cut_short();
    return false;
  }
  end_ = static_cast<std::size_t>(n);
  if (const char* ctrl_z = find_ctrl_z(buf_.get(), end_)) {
    end_ = static_cast<std::size_t>(ctrl_z - buf_.get());
    at_end_ = true;
  }
  return end_ > 0;
}

std::string_view TextReader::next_block() {
  if (pos_ == end_ && !fill()) return {};
  std::string_view block(buf_.get() + pos_, end_ - pos_);
  pos_ = end_;
  return block;
}

int TextReader::peek() {
  for (;;) {
    while (pos_ < end_) {
      if (buf_[pos_] != '\r') return static_cast<unsigned char>(buf_[pos_]);
      ++pos_;
    }
    if (!fill()) return -1;
  }
}

int TextReader::get() {
  int c = peek();
  if (c >= 0) ++pos_;
  return c;
}

TextWriter::TextWriter(File& file, std::size_t buffer_size)
    : file_(file),
      // An unbuffered writer still gathers one put, so it goes out in one write.
      buf_(make_page_buffer(buffer_size != 0 ? buffer_size : 512)),
      capacity_(buffer_size != 0 ? buffer_size : 512),
      unbuffered_(buffer_size == 0),
      failed_(buf_ == nullptr) {}

bool TextWriter::flush() {
  if (failed_) return false;
  if (used_ > 0) {
    failed_ = !file_.write_all({buf_.get(), used_});
    used_ = 0;
  }
  return !failed_;
}

bool TextWriter::append(std::string_view bytes) {
  if (failed_) return false;
  // Large pieces go straight from where they stand, with no copy.
  if (bytes.size() >= capacity_ / 4) {
    if (!flush()) return false;
    return !(failed_ = !file_.write_all(bytes));
  }
  if (bytes.size() > capacity_ - used_ && !flush()) return false;
  std::memcpy(buf_.get() + used_, bytes.data(), bytes.size());
  used_ += bytes.size();
  return true;
}

bool TextWriter::put_verbatim(std::string_view bytes) { return append(bytes) && done_put(); }

bool TextWriter::append_text(std::string_view text) {
  for (;;) {
    std::size_t lf = text.find('\n');
    if (lf == std::string_view::npos) return append(text);
    if (!append(text.substr(0, lf)) || !append("\r\n")) return false;
    text.remove_prefix(lf + 1);
  }
}

bool TextWriter::put_text(std::string_view text) { return append_text(text) && done_put(); }

bool TextWriter::put_file_form(std::string_view bytes) {
  for (;;) {
    std::size_t cr = bytes.find('\r');
    if (!append_text(bytes.substr(0, cr))) return false;
    if (cr == std::string_view::npos) break;
    bytes.remove_prefix(cr + 1);
  }
  return done_put();
}

}  // namespace zelstrip::platform
