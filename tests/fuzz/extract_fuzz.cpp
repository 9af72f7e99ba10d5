// Fuzzes the section extraction against the plainest statement of it. The
// SectionExtractor is fed in chunks of chosen sizes and extract_section reads
// through a TextReader with a chosen block size; both write through a
// TextWriter with a chosen buffer size, and all must give the reference's
// bytes, counts and progress dots.
//
// Input: a skip byte (below 240: skip 1 to 40; else two more bytes give any
// skip from 0 to 65535), a writer buffer byte, a reader block byte, a count
// byte and that many chunk-size bytes (see chunk_size), then the results
// file. In the file, the bytes 0xFF 0xFE L C repeat the last L % 64 + 1
// bytes (C + 1) squared more times: that is how the fuzzer builds the long
// plain stretches the bulk path works on. The file is cut at 80 KiB, room
// for more than 65535 data lines.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "extract/extract.h"
#include "fuzz_support.h"
#include "platform/file.h"
#include "platform/text_mode.h"
#include "support/reference_extraction.h"

namespace {

using zelstrip::fuzz::check;
using zelstrip::fuzz::MemFile;
using zelstrip::platform::Console;
using zelstrip::platform::File;
using zelstrip::platform::TextReader;
using zelstrip::platform::TextWriter;

constexpr std::size_t kMaxFile = 80 * 1024;
constexpr std::string_view kRepeat = "\xff\xfe";

using Outcome = zelstrip::testing::ReferenceOutcome;

// The results file from the input bytes, repeats carried out.
std::string decode_file(std::string_view body) {
  std::string file;
  while (!body.empty() && file.size() < kMaxFile) {
    const std::size_t escape = std::min(body.find(kRepeat), body.size());
    file.append(body.substr(0, escape));
    body.remove_prefix(escape);
    if (body.empty()) break;
    body.remove_prefix(kRepeat.size());
    std::size_t length = 1, count = 1;
    if (!body.empty()) length += static_cast<unsigned char>(body[0]) % 64;
    if (body.size() > 1) count += static_cast<unsigned char>(body[1]);
    body.remove_prefix(std::min<std::size_t>(body.size(), 2));
    // The copies are made by doubling what is already repeated.
    length = std::min(length, file.size());
    const std::size_t start = file.size() - length;
    const std::size_t total = std::min(length * count * count, kMaxFile - std::min(kMaxFile, file.size()));
    for (std::size_t done = 0; done < total;) {
      const std::size_t n = std::min(total - done, file.size() - start);
      file.append(file, start, n);
      done += n;
    }
  }
  if (file.size() > kMaxFile) file.resize(kMaxFile);
  return file;
}

// Sizes from a byte: small ones, ones around a 4096-byte stretch, large ones.
std::size_t chunk_size(unsigned char c) {
  if (c < 128) return c + 1u;
  if (c < 192) return 4064u + (c - 128u);
  if (c == 255) return kMaxFile;
  return (c - 191u) * 1031u;
}

constexpr std::size_t kWriterBuffers[] = {0, 1, 2, 5, 17, 64, 512, 4096, 65536};
constexpr std::size_t kReaderBlocks[] = {1, 2, 3, 7, 64, 65, 512, 4095, 4096, 4097, 8192, 65536};

std::uint64_t count_dots(const std::string& screen) {
  return static_cast<std::uint64_t>(std::count(screen.begin(), screen.end(), '.'));
}

void compare(const char* path, const Outcome& want, const std::string& output, const zelstrip::ExtractTotals& totals,
             std::uint64_t dots) {
  bool same_output = output == want.output;
  if (same_output && totals.lines_read == want.lines_read && totals.lines_written == want.lines_written &&
      dots == (want.data_lines + 299) / 300) {
    return;
  }
  std::size_t at = 0;
  while (at < output.size() && at < want.output.size() && output[at] == want.output[at]) ++at;
  std::fprintf(stderr,
               "%s: read %lld (want %lld), wrote %lld (want %lld), dots %llu (want %llu), "
               "output %zu bytes (want %zu), first difference at %zu\n",
               path, static_cast<long long>(totals.lines_read), static_cast<long long>(want.lines_read),
               static_cast<long long>(totals.lines_written), static_cast<long long>(want.lines_written),
               static_cast<unsigned long long>(dots), static_cast<unsigned long long>((want.data_lines + 299) / 300),
               output.size(), want.output.size(), at);
  check(false, "extraction differs from the reference");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zelstrip::fuzz::ByteSource bytes(data, size);
  const unsigned char skip_byte = bytes.take();
  const std::uint16_t skip = skip_byte < 240 ? skip_byte % 40 + 1 : bytes.take16();
  std::size_t buffer = kWriterBuffers[bytes.take() % std::size(kWriterBuffers)];
  std::size_t block = kReaderBlocks[bytes.take() % std::size(kReaderBlocks)];
  std::vector<std::size_t> chunks(bytes.take() % 8 + 1);
  for (std::size_t& c : chunks) c = chunk_size(bytes.take());
  const std::string file = decode_file(bytes.rest());
  const Outcome want = zelstrip::testing::reference_extraction(file, skip == 0 ? 1 : skip);
  // Tiny blocks, chunks and buffers over large files only make the run slow.
  block = std::max(block, file.size() / 1024);
  const std::size_t min_chunk = file.size() / 4096;
  if (want.output.size() > 16384) buffer = std::max<std::size_t>(buffer, 512);

  static MemFile in("in"), out("out"), screen("screen");

  // The state machine, fed the file form up to the Ctrl-Z as the reader
  // gives it, in the chosen chunks. Each chunk is a copy of its own, so the
  // sanitizer sees any read past either end and any view kept past a feed.
  {
    out.reset();
    screen.reset();
    File out_file = out.borrow();
    TextWriter writer(out_file, buffer);
    Console console(screen.borrow(), 80, false);
    zelstrip::SectionExtractor extractor(skip, writer, console);
    std::string_view rest = std::string_view(file).substr(0, file.find('\x1a'));
    bool more = true;
    for (std::size_t i = 0; more && !rest.empty(); ++i) {
      const std::size_t n = std::min(rest.size(), std::max(chunks[i % chunks.size()], min_chunk));
      const std::unique_ptr<char[]> chunk(new char[n]);
      std::memcpy(chunk.get(), rest.data(), n);
      more = extractor.feed({chunk.get(), n});
      rest.remove_prefix(n);
    }
    check(more != want.closed, "feed and the closing marker disagree");
    if (more) extractor.finish();
    check(!extractor.write_failed(), "feed: a write failed");
    check(writer.flush(), "feed: flush failed");
    compare("feed", want, out.contents(), extractor.totals(), count_dots(screen.contents()));
  }

  // The whole run through a TextReader over the file.
  in.reset(file);
  out.reset();
  screen.reset();
  File in_file = in.borrow();
  File out_file = out.borrow();
  TextReader reader(in_file, block);
  TextWriter writer(out_file, buffer);
  Console console(screen.borrow(), 80, false);
  const zelstrip::ExtractResult result = zelstrip::extract_section(reader, writer, skip, console);
  check(result.end == zelstrip::ExtractEnd::finished, "extract_section did not finish");
  check(writer.flush(), "extract_section: flush failed");
  compare("extract_section", want, out.contents(), result.totals, count_dots(screen.contents()));
  return 0;
}
