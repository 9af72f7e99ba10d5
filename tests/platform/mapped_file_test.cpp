// A regular file read through mappings on POSIX hosts: its views, what a
// file cut short does to them, and that the SIGBUS handler acts only on the
// faults it is there for.
#include <fcntl.h>
#include <signal.h>  // NOLINT(modernize-deprecated-headers): sigaction is POSIX
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/platform.h"
#include "support/test_support.h"

namespace zelstrip::platform {
namespace {

using testing::Access;
using testing::open_file;
using testing::TempDir;
using testing::write_file;

const std::size_t kPage = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));

// `pages` pages of the letters a, b, c... one letter a page.
std::string paged(std::size_t pages) {
  std::string s;
  for (std::size_t i = 0; i < pages; ++i) s.append(kPage, static_cast<char>('a' + i % 26));
  return s;
}

// The next view of at most max bytes, whose first read is a search, as
// the text reader's.
std::string_view next(MappedFile& mapped, std::size_t max) {
  auto search = [](void* found, std::string_view bytes) {
    *static_cast<const void**>(found) = std::memchr(bytes.data(), '\x1a', bytes.size());
  };
  const void* found = nullptr;
  return mapped.next(max, search, &found);
}

// A file of the given bytes in a folder of its own, open for reading.
struct TestFile {
  explicit TestFile(const std::string& bytes) : path(dir / "f") {
    write_file(path, bytes);
    file = open_file(path, Access::read);
  }
  TempDir dir;
  std::string path;
  File file;
};

TEST(MappedFileTest, ViewsStayInsideOneWindowAndReachTheEnd) {
  const std::string bytes = paged(5) + "tail";
  TestFile t(bytes);
  MappedFile mapped(t.file, 2 * kPage);
  ASSERT_TRUE(mapped.usable());
  std::string all;
  for (std::string_view v = next(mapped, 3 * kPage); !v.empty(); v = next(mapped, 3 * kPage)) {
    // A window begins at a multiple of two pages; no view runs past one.
    EXPECT_EQ(all.size() / (2 * kPage), (all.size() + v.size() - 1) / (2 * kPage));
    all += v;
  }
  EXPECT_EQ(all, bytes);
  EXPECT_FALSE(mapped.failed());
}

TEST(MappedFileTest, OnlyRegularFilesAreMappedAndOneAtATime) {
  TestFile t("x");
  File null = File::own(::open("/dev/null", O_RDONLY));
  EXPECT_FALSE(MappedFile(null, kPage).usable());
  EXPECT_FALSE(MappedFile(File(), kPage).usable());
  {
    MappedFile first(t.file, kPage);
    EXPECT_TRUE(first.usable());
    EXPECT_FALSE(MappedFile(t.file, kPage).usable());
  }
  EXPECT_TRUE(MappedFile(t.file, kPage).usable());
}

// As read() does, the file is read to the end it has when the reader gets
// there, not the one it had when it was opened.
TEST(MappedFileTest, AFileThatGrowsIsReadToItsNewEnd) {
  TestFile t(paged(1) + "12");
  File appender = open_file(t.path, Access::update);
  MappedFile mapped(t.file, 4 * kPage);
  EXPECT_EQ(next(mapped, 10 * kPage).size(), kPage + 2);
  ASSERT_EQ(::pwrite(static_cast<int>(appender.native()), "345", 3, static_cast<off_t>(kPage + 2)), 3);
  EXPECT_EQ(next(mapped, 10 * kPage), "345");
  EXPECT_TRUE(next(mapped, 10 * kPage).empty());
  EXPECT_FALSE(mapped.failed());
}

// A file cut short behind the reader's back: the views end where it now
// ends, then the file fails.
TEST(MappedFileTest, ACutEndsTheViewsAndThenFailsTheFile) {
  TestFile t(paged(8));
  MappedFile mapped(t.file, 8 * kPage);
  ASSERT_EQ(next(mapped, 2 * kPage).size(), 2 * kPage);
  ASSERT_EQ(::truncate(t.path.c_str(), static_cast<off_t>(3 * kPage + 10)), 0);
  EXPECT_EQ(next(mapped, 4 * kPage), paged(4).substr(2 * kPage, kPage + 10));
  EXPECT_FALSE(mapped.failed());
  EXPECT_TRUE(next(mapped, 4 * kPage).empty());
  EXPECT_TRUE(mapped.failed());
}

// The pages of a view that go while it is read fail the work reading them,
// inside the guard, and the file; the process goes on.
TEST(MappedFileTest, PagesLostUnderTheGuardFailTheWorkAndTheFile) {
  TestFile t(paged(8));
  MappedFile mapped(t.file, 8 * kPage);
  struct Sum {
    std::string_view bytes;
    std::size_t sum = 0;
  } sum{next(mapped, 4 * kPage)};
  auto add = [](void* s) {
    auto& self = *static_cast<Sum*>(s);
    for (char c : self.bytes) self.sum += static_cast<unsigned char>(c);
  };
  ASSERT_TRUE(mapped.guard(add, &sum));
  EXPECT_EQ(sum.sum, kPage * ('a' + 'b' + 'c' + 'd'));
  ASSERT_EQ(::truncate(t.path.c_str(), static_cast<off_t>(2 * kPage)), 0);
  EXPECT_FALSE(mapped.guard(add, &sum));
  EXPECT_TRUE(mapped.failed());
  EXPECT_TRUE(next(mapped, kPage).empty());
}

TEST(MappedFileTest, APageThatCannotBeReadEndsTheViewsBeforeIt) {
  TestFile t(paged(6));
  MappedFile mapped(t.file, 8 * kPage);
  ASSERT_EQ(next(mapped, kPage), paged(1));
  // The fourth page made unreadable in place, as a page the device fails
  // to read: a page of an empty file mapped over it.
  const std::string_view probe = next(mapped, kPage);
  ASSERT_EQ(probe.size(), kPage);
  const int empty = ::memfd_create("empty", MFD_CLOEXEC);
  ASSERT_GE(empty, 0);
  void* fourth = const_cast<char*>(probe.data()) + 2 * kPage;
  ASSERT_NE(::mmap(fourth, kPage, PROT_READ, MAP_SHARED | MAP_FIXED, empty, 0), MAP_FAILED);
  ::close(empty);
  EXPECT_EQ(next(mapped, 4 * kPage), paged(3).substr(2 * kPage));
  EXPECT_TRUE(next(mapped, 4 * kPage).empty());
  EXPECT_TRUE(mapped.failed());
}

// The handler acts on a fault inside the current window while a guard is
// open, and on nothing else: any other SIGBUS ends the process as it would
// without it (with the sanitizers' handler, where one was there before).
TEST(MappedFileDeathTest, EveryOtherSigbusStaysFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TestFile t(paged(2));
  TestFile other(paged(2));
  auto dies = [](int status) { return !WIFEXITED(status) || WEXITSTATUS(status) != 0; };
  auto cut = [](const TestFile& f) { static_cast<void>(::truncate(f.path.c_str(), 0)); };

  // A lost page of another mapping, inside a guard.
  EXPECT_EXIT(
      {
        MappedFile mapped(t.file, 2 * kPage);
        static_cast<void>(next(mapped, kPage));
        void* p = ::mmap(nullptr, 2 * kPage, PROT_READ, MAP_SHARED, static_cast<int>(other.file.native()), 0);
        cut(other);
        auto touch = [](void* q) { static_cast<void>(*static_cast<volatile char*>(q)); };
        mapped.guard(touch, p);
        std::exit(0);
      },
      dies, "");

  // The signal sent by another process, inside a guard.
  EXPECT_EXIT(
      {
        MappedFile mapped(t.file, 2 * kPage);
        static_cast<void>(next(mapped, kPage));
        auto send = [](void*) { ::kill(::getpid(), SIGBUS); };
        mapped.guard(send, nullptr);
        std::exit(0);
      },
      dies, "");

  // A lost page of the window itself, outside any guard.
  EXPECT_EXIT(
      {
        MappedFile mapped(t.file, 2 * kPage);
        const std::string_view v = next(mapped, 2 * kPage);
        cut(t);
        static_cast<void>(*static_cast<const volatile char*>(v.data() + kPage));
        std::exit(0);
      },
      dies, "");
}

TEST(MappedFileTest, TheHandlerBeforeIsPutBack) {
  struct sigaction before {};
  ASSERT_EQ(::sigaction(SIGBUS, nullptr, &before), 0);
  TestFile t("x");
  {
    MappedFile mapped(t.file, kPage);
    struct sigaction during {};
    ::sigaction(SIGBUS, nullptr, &during);
    EXPECT_NE(during.sa_sigaction, before.sa_sigaction);
  }
  struct sigaction after {};
  ::sigaction(SIGBUS, nullptr, &after);
  EXPECT_EQ(after.sa_sigaction, before.sa_sigaction);
  EXPECT_EQ(after.sa_flags & SA_SIGINFO, before.sa_flags & SA_SIGINFO);
}

}  // namespace
}  // namespace zelstrip::platform
