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

TEST(MappedFileTest, ViewsStayInsideOneWindowAndReachTheEnd) {
  TempDir dir;
  const std::string bytes = paged(5) + "tail";
  write_file(dir / "f", bytes);
  File f = open_file(dir / "f", Access::read);
  MappedFile mapped(f, 2 * kPage);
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
  TempDir dir;
  write_file(dir / "f", "x");
  File f = open_file(dir / "f", Access::read);
  File null = File::own(::open("/dev/null", O_RDONLY));
  EXPECT_FALSE(MappedFile(null, kPage).usable());
  EXPECT_FALSE(MappedFile(File(), kPage).usable());
  {
    MappedFile first(f, kPage);
    EXPECT_TRUE(first.usable());
    EXPECT_FALSE(MappedFile(f, kPage).usable());
  }
  EXPECT_TRUE(MappedFile(f, kPage).usable());
}

// As read() does, the file is read to the end it has when the reader gets
// there, not the one it had when it was opened.
TEST(MappedFileTest, AFileThatGrowsIsReadToItsNewEnd) {
  TempDir dir;
  write_file(dir / "f", paged(1) + "12");
  File f = open_file(dir / "f", Access::read);
  File appender = open_file(dir / "f", Access::update);
  MappedFile mapped(f, 4 * kPage);
  EXPECT_EQ(next(mapped, 10 * kPage).size(), kPage + 2);
  ASSERT_EQ(::pwrite(static_cast<int>(appender.native()), "345", 3, static_cast<off_t>(kPage + 2)), 3);
  EXPECT_EQ(next(mapped, 10 * kPage), "345");
  EXPECT_TRUE(next(mapped, 10 * kPage).empty());
  EXPECT_FALSE(mapped.failed());
}

// A file cut short behind the reader's back: the views end where it now
// ends, then the file fails.
TEST(MappedFileTest, ACutEndsTheViewsAndThenFailsTheFile) {
  TempDir dir;
  write_file(dir / "f", paged(8));
  File f = open_file(dir / "f", Access::read);
  MappedFile mapped(f, 8 * kPage);
  ASSERT_EQ(next(mapped, 2 * kPage).size(), 2 * kPage);
  ASSERT_EQ(::truncate((dir / "f").c_str(), static_cast<off_t>(3 * kPage + 10)), 0);
  EXPECT_EQ(next(mapped, 4 * kPage), paged(4).substr(2 * kPage, kPage + 10));
  EXPECT_FALSE(mapped.failed());
  EXPECT_TRUE(next(mapped, 4 * kPage).empty());
  EXPECT_TRUE(mapped.failed());
}

// The pages of a view that go while it is read fail the work reading them,
// inside the guard, and the file; the process goes on.
TEST(MappedFileTest, PagesLostUnderTheGuardFailTheWorkAndTheFile) {
  TempDir dir;
  write_file(dir / "f", paged(8));
  File f = open_file(dir / "f", Access::read);
  MappedFile mapped(f, 8 * kPage);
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
  ASSERT_EQ(::truncate((dir / "f").c_str(), static_cast<off_t>(2 * kPage)), 0);
  EXPECT_FALSE(mapped.guard(add, &sum));
  EXPECT_TRUE(mapped.failed());
  EXPECT_TRUE(next(mapped, kPage).empty());
}

TEST(MappedFileTest, APageThatCannotBeReadEndsTheViewsBeforeIt) {
  TempDir dir;
  write_file(dir / "f", paged(6));
  File f = open_file(dir / "f", Access::read);
  MappedFile mapped(f, 8 * kPage);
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
  TempDir dir;
  write_file(dir / "f", paged(2));
  write_file(dir / "other", paged(2));
  auto dies = [](int status) { return !WIFEXITED(status) || WEXITSTATUS(status) != 0; };

  // A lost page of another mapping, inside a guard.
  EXPECT_EXIT(
      {
        File f = open_file(dir / "f", Access::read);
        File other = open_file(dir / "other", Access::read);
        MappedFile mapped(f, 2 * kPage);
        static_cast<void>(next(mapped, kPage));
        void* p = ::mmap(nullptr, 2 * kPage, PROT_READ, MAP_SHARED, static_cast<int>(other.native()), 0);
        static_cast<void>(::ftruncate(static_cast<int>(open_file(dir / "other", Access::update).native()), 0));
        auto touch = [](void* q) { static_cast<void>(*static_cast<volatile char*>(q)); };
        mapped.guard(touch, p);
        std::exit(0);
      },
      dies, "");

  // The signal sent by another process, inside a guard.
  EXPECT_EXIT(
      {
        File f = open_file(dir / "f", Access::read);
        MappedFile mapped(f, 2 * kPage);
        static_cast<void>(next(mapped, kPage));
        auto send = [](void*) { ::kill(::getpid(), SIGBUS); };
        mapped.guard(send, nullptr);
        std::exit(0);
      },
      dies, "");

  // A lost page of the window itself, outside any guard.
  EXPECT_EXIT(
      {
        File f = open_file(dir / "f", Access::read);
        MappedFile mapped(f, 2 * kPage);
        const std::string_view v = next(mapped, 2 * kPage);
        static_cast<void>(::ftruncate(static_cast<int>(open_file(dir / "f", Access::update).native()), 0));
        static_cast<void>(*static_cast<const volatile char*>(v.data() + kPage));
        std::exit(0);
      },
      dies, "");
}

TEST(MappedFileTest, TheHandlerBeforeIsPutBack) {
  struct sigaction before {};
  ASSERT_EQ(::sigaction(SIGBUS, nullptr, &before), 0);
  TempDir dir;
  write_file(dir / "f", "x");
  File f = open_file(dir / "f", Access::read);
  {
    MappedFile mapped(f, kPage);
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
