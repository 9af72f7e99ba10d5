// Shared pieces of the fuzz targets: a check that stops the run with a
// message, and an in-memory file for the readers and writers to work on.
#pragma once

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/file.h"

namespace zelstrip::fuzz {

// Stops the run when `ok` is false: the fuzzer keeps the input as a crash.
inline void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "zelstrip fuzz: %s\n", what);
  std::abort();
}

// The input bytes read in order; 0 once they run out.
class ByteSource {
 public:
  ByteSource(const unsigned char* data, std::size_t size) : p_(data), end_(data + size) {}
  unsigned char take() { return p_ < end_ ? *p_++ : 0; }
  std::uint16_t take16() { return static_cast<std::uint16_t>(take() << 8 | take()); }
  std::string_view rest() const { return {reinterpret_cast<const char*>(p_), static_cast<std::size_t>(end_ - p_)}; }

 private:
  const unsigned char* p_;
  const unsigned char* end_;
};

// A memfd that lives for the whole fuzzing run and is emptied for each
// input, so that no run pays for creating files.
class MemFile {
 public:
  explicit MemFile(const char* name) : fd_(::memfd_create(name, MFD_CLOEXEC)) {
    check(fd_ >= 0, "memfd_create failed");
  }
  MemFile(const MemFile&) = delete;
  MemFile& operator=(const MemFile&) = delete;
  ~MemFile() { ::close(fd_); }

  // Makes the file hold exactly `bytes`, positioned at its start.
  void reset(std::string_view bytes = {}) {
    check(::ftruncate(fd_, 0) == 0, "ftruncate failed");
    for (std::size_t done = 0; done < bytes.size();) {
      ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
      check(n > 0, "pwrite failed");
      done += static_cast<std::size_t>(n);
    }
    check(::lseek(fd_, 0, SEEK_SET) == 0, "lseek failed");
  }

  std::string contents() const {
    struct stat st;
    check(::fstat(fd_, &st) == 0, "fstat failed");
    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    for (std::size_t done = 0; done < bytes.size();) {
      ssize_t n = ::pread(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
      check(n > 0, "pread failed");
      done += static_cast<std::size_t>(n);
    }
    return bytes;
  }

  // The file for the production code, which must not close it.
  platform::File borrow() const { return platform::File::borrow(fd_); }
  int fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace zelstrip::fuzz
