#include "platform/text_mode.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/test_support.h"

namespace zelstrip::platform {
namespace {

using testing::Access;
using testing::open_file;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

TEST(TextReaderTest, DropsCarriageReturnsAndEndsAtCtrlZ) {
  TempDir dir;
  write_file(dir / "in", std::string("a\r\nb\rc\0\xff\x1a"
                                     "after",
                                     14));
  File f = open_file(dir / "in", Access::read);
  TextReader r(f, 2);
  std::string text;
  for (int c; (c = r.get()) >= 0;) text += static_cast<char>(c);
  EXPECT_EQ(text, std::string("a\nbc\0\xff", 6));
  EXPECT_FALSE(r.failed());
  EXPECT_TRUE(r.next_block().empty());
}

TEST(TextReaderTest, BlocksKeepFileFormUpToCtrlZ) {
  TempDir dir;
  write_file(dir / "in", "ab\r\ncd\x1a\r\nef");
  File f = open_file(dir / "in", Access::read);
  TextReader r(f, 4);
  std::string all;
  for (std::string_view b; !(b = r.next_block()).empty();) all += b;
  EXPECT_EQ(all, "ab\r\ncd");
}

// Wherever the first Ctrl-Z falls in a block, the block ends right before it.
TEST(TextReaderTest, FirstCtrlZAnywhereInABlockEndsTheData) {
  TempDir dir;
  for (std::size_t at = 0; at < 70; ++at) {
    SCOPED_TRACE(at);
    write_file(dir / "in", std::string(at, 'a') + "\x1a" + std::string(40, 'b') + "\x1a");
    File f = open_file(dir / "in", Access::read);
    TextReader r(f, 256);
    EXPECT_EQ(r.next_block(), std::string(at, 'a'));
    EXPECT_TRUE(r.next_block().empty());
  }
}

TEST(TextReaderTest, ReadFailureIsReported) {
  TempDir dir;
  File f = open_file(dir / "out", Access::write);  // opened for writing: reads fail
  TextReader r(f, 16);
  EXPECT_EQ(r.get(), -1);
  EXPECT_TRUE(r.failed());
}

// A regular file that another program cuts short while it is read fails at
// the end of its data; one that grows, or keeps its size, does not.
TEST(TextReaderTest, AFileCutShortFailsAtTheEndOfItsData) {
  const struct {
    const char* what;
    std::uint64_t size_then;  // after the first block of 1024 bytes was read
    bool failed;
  } cases[] = {
      {"cut ahead of the reader", 3000, true},
      {"cut where the reader stands", 1024, true},
      {"cut to nothing", 0, true},
      {"grown", 5000, false},
      {"left alone", 4096, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file(dir / "in", std::string(4096, 'x'));
    File f = open_file(dir / "in", Access::read);
    TextReader r(f, 1024);
    std::size_t read = r.next_block().size();
    testing::resize_file(dir / "in", c.size_then);
    for (std::string_view b; !(b = r.next_block()).empty();) read += b.size();
    EXPECT_EQ(r.failed(), c.failed);
    EXPECT_EQ(read, std::max<std::uint64_t>(1024, c.size_then));
  }
}

#ifdef __linux__
// A file whose size the system gives as 0 whatever it holds is read to its
// end, as a pipe is.
TEST(TextReaderTest, AFileOfNoReportedSizeIsReadWhole) {
  File f = open_file("/proc/self/status", Access::read);
  TextReader r(f, 64);
  std::size_t read = 0;
  for (std::string_view b; !(b = r.next_block()).empty();) read += b.size();
  EXPECT_FALSE(r.failed());
  EXPECT_GT(read, 64u);
}
#endif

TEST(TextWriterTest, LineFeedsBecomeCrLf) {
  for (std::size_t buffer : {0, 1, 3, 512}) {
    SCOPED_TRACE(buffer);
    TempDir dir;
    File f = open_file(dir / "out", Access::write);
    TextWriter w(f, buffer);
    EXPECT_TRUE(w.put_text("\rRead 1\nx\n\n"));
    EXPECT_TRUE(w.put_file_form("a\r\nb\nc\rd\r\r\n"));
    EXPECT_TRUE(w.put_verbatim("\n"));
    EXPECT_TRUE(w.put_text(std::string(700, 'z')));
    EXPECT_TRUE(w.flush());
    EXPECT_EQ(read_file(dir / "out"), "\rRead 1\r\nx\r\n\r\na\r\nb\r\ncd\r\n\n" + std::string(700, 'z'));
  }
}

TEST(TextWriterTest, UnbufferedWriterWritesAtOnce) {
  TempDir dir;
  File f = open_file(dir / "out", Access::write);
  TextWriter w(f, 0);
  w.put_text("x\n");
  EXPECT_EQ(read_file(dir / "out"), "x\r\n");
}

TEST(TextWriterTest, WriteFailureIsKept) {
  TempDir dir;
  write_file(dir / "in", "");
  File f = open_file(dir / "in", Access::read);  // opened for reading: writes fail
  TextWriter w(f, 4);
  w.put_text("abcdefgh");
  EXPECT_TRUE(w.failed());
  EXPECT_FALSE(w.put_text("x"));
  EXPECT_FALSE(w.flush());
}

}  // namespace
}  // namespace zelstrip::platform
