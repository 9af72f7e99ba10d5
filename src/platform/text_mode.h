// Text-mode streams over a File, as DOS does them: reading drops every CR
// and ends at the first Ctrl-Z; writing turns each LF into CR LF. A file's
// bytes as they stand are its "file form".
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/file.h"

namespace zelstrip::platform {

inline constexpr char kCtrlZ = '\x1a';

// A byte buffer on a page boundary, which the kernel copies far faster.
struct PageAlignedDelete {
  void operator()(char* p) const;
};
using PageBuffer = std::unique_ptr<char[], PageAlignedDelete>;
// Null when the memory cannot be had.
PageBuffer make_page_buffer(std::size_t size);

class TextReader {
 public:
  // Reads `file` block_size bytes at a time into a buffer of its own.
  TextReader(File& file, std::size_t block_size);

  // False when the buffer could not be had: every read then fails.
  bool has_buffer() const { return buf_ != nullptr; }

  // The next block of the file in file form, ending at the first Ctrl-Z.
  // Empty at the end of the data or after a read failure. The view holds
  // until the next call.
  std::string_view next_block();

  // The next character of the text (CRs dropped), or -1 at the end of the
  // data or on a read failure.
  int get();
  // The character get() would return next, without taking it.
  int peek();

  // True once a read of the file has failed; a regular file found at its
  // end shorter than at the start, or than what was read of it, has failed.
  bool failed() const { return failed_; }

  // True when a regular file's size or change time is no longer as when the
  // reader was made (GNU tar's test): another program changed it, and what
  // was read may mix two files.
  bool changed() const;

  // How many reads of the file there have been; of a terminal, lines typed.
  std::size_t reads() const { return reads_; }

 private:
  bool fill();
  bool cut_short() const;

  File& file_;
  PageBuffer buf_;
  std::size_t capacity_;
  std::optional<File::State> at_start_;  // a regular file's, where the host tells it
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool at_end_ = false;  // end of file or Ctrl-Z met
  bool failed_ = false;
  std::size_t reads_ = 0;
};

class TextWriter {
 public:
  // With buffer_size 0 every put goes out before it returns.
  TextWriter(File& file, std::size_t buffer_size);

  // False when the buffer could not be had: every put then fails.
  bool has_buffer() const { return buf_ != nullptr; }

  // Writes text: each LF goes out as CR LF, every other byte as it is.
  bool put_text(std::string_view text);

  // Writes text in file form: CRs dropped, each LF as CR LF.
  bool put_file_form(std::string_view bytes);

  // Writes bytes that are already exactly as they must appear in the file.
  bool put_verbatim(std::string_view bytes);

  // Writes a line's text that holds no CR or LF, then CR LF; inline, as it
  // copies every line of an LF file.
  bool put_lf_line(std::string_view body) {
    const std::size_t n = body.size() + 2;
    if (failed_ || unbuffered_ || n > capacity_ - used_) return append(body) && append("\r\n") && done_put();
    char* dst = buf_.get() + used_;
    std::memcpy(dst, body.data(), body.size());
    dst[body.size()] = '\r';
    dst[body.size() + 1] = '\n';
    used_ += n;
    return true;
  }

  // Writes out what the buffer holds.
  bool flush();

  // Drops what the buffer holds, unwritten.
  void discard() { used_ = 0; }

  // True once a write has failed; every later put fails at once.
  bool failed() const { return failed_; }

 private:
  bool append(std::string_view bytes);
  bool append_text(std::string_view text);
  bool done_put() { return unbuffered_ ? flush() : !failed_; }

  File& file_;
  PageBuffer buf_;
  std::size_t capacity_;
  std::size_t used_ = 0;
  bool unbuffered_;
  bool failed_ = false;
};

}  // namespace zelstrip::platform
