// Regular files read through memory mappings on POSIX hosts.
//
// A lost page of a mapping (the file cut short behind it, or a page the
// device cannot read) raises SIGBUS at the access. While a guard is open,
// the handler turns such a fault inside the current window into a jump back
// to the guard; every other SIGBUS goes on to the handler or the default
// action that was there before, so it ends the process as it would have.
#include <setjmp.h>  // NOLINT(modernize-deprecated-headers): sigsetjmp is POSIX, not in <csetjmp>
#include <signal.h>  // NOLINT(modernize-deprecated-headers): sigaction and siginfo_t are POSIX
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "platform/platform.h"

namespace zelstrip::platform {

namespace {

int fd_of(NativeHandle handle) { return static_cast<int>(handle); }

// What the SIGBUS handler shares with the MappedFile in use: the one piece
// of global state in the program, as a signal handler reaches nothing else.
// The program has one thread, and the signal is raised by the access
// itself, so plain atomics suffice.
struct FaultState {
  std::atomic<std::uintptr_t> begin{0};  // the current window's pages
  std::atomic<std::uintptr_t> end{0};
  std::atomic<sigjmp_buf*> landing{nullptr};  // the innermost open guard
  std::atomic<std::uintptr_t> address{0};     // the fault that last jumped
  struct sigaction previous {};
  bool in_use = false;  // a MappedFile is usable: the handler is in place
};

FaultState faults;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables): the signal handler's state

extern "C" void on_sigbus(int signal, siginfo_t* info, void* context) {
  const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
  sigjmp_buf* const landing = faults.landing.load(std::memory_order_relaxed);
  // si_code > 0: raised by an access, not sent by another process.
  if (landing != nullptr && info->si_code > 0 && at >= faults.begin.load(std::memory_order_relaxed) &&
      at < faults.end.load(std::memory_order_relaxed)) {
    faults.address.store(at, std::memory_order_relaxed);
    siglongjmp(*landing, 1);
  }
  const struct sigaction& before = faults.previous;
  if ((before.sa_flags & SA_SIGINFO) != 0 && before.sa_sigaction != nullptr) {
    before.sa_sigaction(signal, info, context);
  } else if ((before.sa_flags & SA_SIGINFO) == 0 && before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) {
    before.sa_handler(signal);
  } else {
    // The default action, as if this handler had never been there.
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    ::sigaction(SIGBUS, &plain, nullptr);
    static_cast<void>(::raise(SIGBUS));
  }
}

// Runs fn(context) and tells whether it ran to its end: false when a fault
// in the current window jumped out of it.
bool run_guarded(void (*fn)(void*), void* context) {
  sigjmp_buf landing;
  sigjmp_buf* const outer = faults.landing.load(std::memory_order_relaxed);
  // No signal mask is saved: the handler runs with SIGBUS unblocked
  // (SA_NODEFER), so the jump leaves the mask as it was.
  if (sigsetjmp(landing, 0) != 0) {  // NOLINT(cert-err52-cpp): the way out of a fault; see platform.h
    faults.landing.store(outer, std::memory_order_relaxed);
    return false;
  }
  faults.landing.store(&landing, std::memory_order_relaxed);
  fn(context);
  faults.landing.store(outer, std::memory_order_relaxed);
  return true;
}

// The first read of a view's bytes, with what it needs.
struct FirstRead {
  void (*read)(void*, std::string_view);
  void* context;
  std::string_view bytes;

  static void run(void* first) {
    const auto& self = *static_cast<const FirstRead*>(first);
    self.read(self.context, self.bytes);
  }
};

}  // namespace

MappedFile::MappedFile(const File& file, std::size_t window) {
  struct stat st;
  const long page = ::sysconf(_SC_PAGESIZE);
  if (faults.in_use || !file.is_open() || page <= 0 || ::fstat(fd_of(file.native()), &st) != 0 ||
      !S_ISREG(st.st_mode)) {
    return;
  }
  const off_t at = ::lseek(fd_of(file.native()), 0, SEEK_CUR);
  if (at < 0) return;
  struct sigaction action {};
  action.sa_sigaction = on_sigbus;
  action.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  if (::sigaction(SIGBUS, &action, &faults.previous) != 0) return;
  faults.in_use = true;
  handle_ = file.native();
  page_ = static_cast<std::size_t>(page);
  window_ = std::max(page_, (window + page_ - 1) / page_ * page_);
  size_ = static_cast<std::uint64_t>(st.st_size);
  offset_ = static_cast<std::uint64_t>(at);
  usable_ = true;
}

MappedFile::~MappedFile() {
  if (!usable_) return;
  unmap_window();
  ::sigaction(SIGBUS, &faults.previous, nullptr);
  faults.in_use = false;
}

void MappedFile::unmap_window() {
  if (map_ == nullptr) return;
  faults.begin.store(0, std::memory_order_relaxed);
  faults.end.store(0, std::memory_order_relaxed);
  ::munmap(map_, map_length_);
  map_ = nullptr;
  map_length_ = 0;
}

// Maps the window that holds offset_: from the page it is in, up to the
// window's size or the end of the file.
bool MappedFile::map_window() {
  unmap_window();
  const std::uint64_t from = offset_ - offset_ % page_;
  const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(window_, size_ - from));
  void* p = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd_of(handle_), static_cast<off_t>(from));
  if (p == MAP_FAILED) return false;  // NOLINT(cppcoreguidelines-pro-type-cstyle-cast): the host's constant
  ::posix_madvise(p, length, POSIX_MADV_SEQUENTIAL);
  map_ = static_cast<char*>(p);
  map_length_ = length;
  map_offset_ = from;
  const auto begin = reinterpret_cast<std::uintptr_t>(map_);
  faults.begin.store(begin, std::memory_order_relaxed);
  faults.end.store(begin + (length + page_ - 1) / page_ * page_, std::memory_order_relaxed);
  return true;
}

// Looks at the file's size: a file shorter than it was has lost the bytes
// from its end on. False when the size cannot be had, which loses the rest.
bool MappedFile::look_at_size() {
  struct stat st;
  if (::fstat(fd_of(handle_), &st) != 0) {
    lost_at_ = std::min(lost_at_, offset_);
    return false;
  }
  const auto now = static_cast<std::uint64_t>(st.st_size);
  if (now < size_) lost_at_ = std::min(lost_at_, now);
  size_ = std::max(size_, now);
  return true;
}

std::string_view MappedFile::next(std::size_t max, void (*first_read)(void*, std::string_view), void* context) {
  // At the end the file had: it may have grown since, or lost its end.
  if (usable_ && !failed_ && offset_ >= size_) look_at_size();
  if (usable_ && offset_ >= lost_at_) failed_ = true;
  if (!usable_ || failed_ || max == 0 || offset_ >= size_) {
    unmap_window();
    return {};
  }
  if ((map_ == nullptr || offset_ < map_offset_ || offset_ >= map_offset_ + map_length_) && !map_window()) {
    failed_ = true;
    return {};
  }
  const std::uint64_t end = std::min({offset_ + max, map_offset_ + map_length_, size_, lost_at_});
  FirstRead first{first_read, context, {map_ + (offset_ - map_offset_), static_cast<std::size_t>(end - offset_)}};
  // A lost page met by the first read ends the view before it; what is
  // left is read again, from the start, as the first read may not have
  // read its bytes in order.
  // The bytes of the view before the first lost one.
  auto before_loss = [&] {
    return static_cast<std::size_t>(std::min<std::uint64_t>(first.bytes.size(), std::max(lost_at_, offset_) - offset_));
  };
  while (!first.bytes.empty() && !run_guarded(&FirstRead::run, &first)) {
    const std::uintptr_t at = faults.address.load(std::memory_order_relaxed);
    lost_at_ = std::min(lost_at_, map_offset_ + (at - reinterpret_cast<std::uintptr_t>(map_)) / page_ * page_);
    first.bytes = first.bytes.substr(0, before_loss());
  }
  // Looked at after the first read, so that a cut made before it ended is
  // found, whatever part of its last page the cut left.
  look_at_size();
  const std::size_t kept = before_loss();
  if (kept == 0) {
    failed_ = true;
    return {};
  }
  offset_ += kept;
  return first.bytes.substr(0, kept);
}

bool MappedFile::guard(void (*fn)(void*), void* context) {
  if (!usable_) {
    fn(context);
    return true;
  }
  if (run_guarded(fn, context)) return true;
  failed_ = true;
  return false;
}

}  // namespace zelstrip::platform
