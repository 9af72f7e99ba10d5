// The test support on POSIX hosts: folders, plain files, runs of the
// binary with fork and exec, and tmux screens.
#include "support/test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace zelstrip::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zelstrip-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) setup_failed("mkdtemp failed");
  path_ = pattern;
}

platform::File open_file(const std::string& path, Access access) {
  int fd = access == Access::read     ? ::open(path.c_str(), O_RDONLY | O_CLOEXEC)
           : access == Access::update ? ::open(path.c_str(), O_RDWR | O_CLOEXEC)
                                      : ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) setup_failed("cannot open " + path);
  return platform::File::own(fd);
}

void resize_file(const std::string& path, std::uint64_t size) {
  if (::truncate(path.c_str(), static_cast<off_t>(size)) != 0) setup_failed("cannot resize " + path);
}

bool file_exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

std::string full_device() { return "/dev/full"; }

namespace {

// Puts the test's file on standard stream `fd`, where the options name one.
void open_stream_file(const StreamFile& file, int fd) {
  if (file.path.empty()) return;
  const int flags[] = {O_RDONLY, O_WRONLY | O_CREAT | O_TRUNC, O_WRONLY | O_CREAT | O_APPEND, O_RDWR | O_CREAT};
  const int opened = ::open(file.path.c_str(), flags[static_cast<int>(file.how)], 0644);
  if (opened < 0) ::_exit(125);
  ::dup2(opened, fd);
  ::close(opened);
}

}  // namespace

RunResult run_zelstrip(const std::vector<std::string>& args, const RunOptions& options) {
  TempDir io;
  const std::string in_path = io / "stdin", out_path = io / "stdout", err_path = io / "stderr";
  write_file(in_path, options.stdin_data);

  std::vector<std::string> argv_strings = zelstrip_command();
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_strings) argv.push_back(a.data());
  argv.push_back(nullptr);

  int broken[2] = {-1, -1};
  if (options.stdout_to == Stdout::broken_pipe) {
    if (::pipe(broken) != 0) setup_failed("pipe failed");
    ::close(broken[0]);  // the reader is gone before the run starts
  }
  pid_t pid = ::fork();
  if (pid < 0) setup_failed("fork failed");
  if (pid == 0) {
    if (!options.faults.empty()) {
#ifdef ZELSTRIP_EMULATOR
      // The emulator is a host program, whose own loader would refuse the
      // target's shim, and say so on standard error: qemu hands the
      // variable to the program it runs alone.
      ::setenv("QEMU_SET_ENV", "LD_PRELOAD=" ZELSTRIP_FAULT_SHIM, 1);
#else
      ::setenv("LD_PRELOAD", ZELSTRIP_FAULT_SHIM, 1);
#endif
      ::setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
      for (const auto& [name, value] : options.faults) ::setenv(name.c_str(), value.c_str(), 1);
    }
    // Detach from any controlling terminal, as under CI.
    ::setsid();
    if (options.stdin_closed) {
      ::close(0);
    } else {
      int in = ::open(in_path.c_str(), O_RDONLY);
      ::dup2(in, 0);
      ::close(in);
    }
    int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out, 1);
    ::close(out);
    switch (options.stdout_to) {
      case Stdout::file:
        break;
      case Stdout::closed:
        ::close(1);
        break;
      case Stdout::full:
        out = ::open("/dev/full", O_WRONLY);
        ::dup2(out, 1);
        ::close(out);
        break;
      case Stdout::broken_pipe:
        ::dup2(broken[1], 1);
        ::close(broken[1]);
        break;
    }
    open_stream_file(options.stdin_file, 0);
    open_stream_file(options.stdout_file, 1);
    if (options.merge_stderr) {
      ::dup2(1, 2);
    } else {
      int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(err, 2);
      ::close(err);
    }
    open_stream_file(options.stderr_file, 2);
    if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(126);
    if (options.max_file_size != 0) {
      const rlimit limit{options.max_file_size, options.max_file_size};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(124);
    }
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  if (broken[1] >= 0) ::close(broken[1]);
  int wstatus = 0;
  while (::waitpid(pid, &wstatus, 0) < 0) {
  }
  RunResult result;
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  result.out = read_file(out_path);
  if (!options.merge_stderr) result.err = read_file(err_path);
  return result;
}

void remove_tree(const std::string& dir) {
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

std::set<std::string> files_under(const std::string& dir) {
  std::set<std::string> files;
  const std::filesystem::path root(dir);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_directory()) files.insert(entry.path().lexically_relative(root).generic_string());
  }
  return files;
}

}  // namespace zelstrip::testing

namespace zelstrip::testing {

namespace {

std::string shell_quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string run_capture(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  ::pclose(p);
  return out;
}

// The bound of each wait: a program started behind an emulator may take a few
// seconds to show anything, and a busy machine more.
std::chrono::steady_clock::time_point wait_deadline() {
  return std::chrono::steady_clock::now() + std::chrono::minutes(1);
}

// The exit status written in `text`, or -1 when it holds none.
int parse_status(const std::string& text) {
  int status = -1;
  std::from_chars(text.data(), text.data() + text.size(), status);
  return status;
}

// Starts tmux with `args` on the server at `socket`, its standard input the
// read end of `*to_child` (when given) and its standard output the write end
// of `*from_child`; returns its process id, or -1.
pid_t spawn_tmux(const std::string& socket, const std::vector<std::string>& args, int* to_child, int* from_child) {
  int in[2] = {-1, -1}, out[2] = {-1, -1};
  if ((to_child != nullptr && ::pipe2(in, O_CLOEXEC) != 0) || ::pipe2(out, O_CLOEXEC) != 0) return -1;
  std::vector<std::string> words = {"env", "TERM=xterm", "LC_ALL=C.UTF-8", "tmux", "-S", socket};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(to_child != nullptr ? in[0] : null, 0);
    ::dup2(out[1], 1);
    ::dup2(null, 2);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  if (to_child != nullptr) {
    ::close(in[0]);
    *to_child = in[1];
  }
  ::close(out[1]);
  *from_child = out[0];
  return pid;
}

// Reads what `fd` holds now; false at its end or on an error.
bool drain(int fd, std::string* into = nullptr) {
  char buf[4096];
  const ssize_t n = ::read(fd, buf, sizeof buf);
  if (n > 0 && into != nullptr) into->append(buf, static_cast<std::size_t>(n));
  return n > 0 || (n < 0 && errno == EINTR);
}

}  // namespace

bool TmuxScreen::available() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

TmuxScreen::TmuxScreen(int columns, int rows, const std::string& cwd, const std::string& command) {
  // The server's socket lies in the screen's own folder, and goes with it.
  socket_ = dir_ / "tmux";
  // The command runs in sh whatever the user's login shell is (nologin, say).
  // A "$ " stands for the shell's prompt, where the shell would put it; then
  // the shell names the pane "exited STATUS", which tmux takes in order with
  // all the command wrote, and the hook signals the channel `ended`. The
  // shell then stays, as tmux 3.3 drops what a pane wrote last when its
  // process ends before tmux has read it (and at times misses the end of a
  // pane's process), so the pane and its screen stay until the server goes.
  write_file(dir_ / "tmux.conf",
             "set -g status off\nset -g default-shell /bin/sh\n"
             "set-hook -g pane-title-changed \"if -F '#{m:exited *,#{pane_title}}' 'wait-for -S ended'\"\n");
  std::string script =
      "cd " + shell_quote(cwd) + " && " + command + "; printf '$ \\033]2;exited %d\\033\\\\' $?; exec sleep infinity";
  tmux("-f " + shell_quote(dir_ / "tmux.conf") + " new-session -d -s s -x " + std::to_string(columns) + " -y " +
       std::to_string(rows) + " " + shell_quote(script));
  started_ = tmux("has-session -t s && echo yes") == "yes\n";
  if (!started_) return;
  // A client waiting on the channel ends, closing its output, once the
  // command has ended and all it wrote is on the screen (at once when that
  // was before the client started).
  ended_pid_ = spawn_tmux(socket_, {"wait-for", "ended"}, nullptr, &ended_fd_);
  // A control client writes a line for each output of the pane, from the
  // moment it is attached: its answer to the attach ends with "%end".
  control_pid_ = spawn_tmux(socket_, {"-C", "attach-session", "-t", "s"}, &control_in_, &control_out_);
  std::string answer;
  const auto deadline = wait_deadline();
  const auto attached = [&] { return answer.find("\n%end ") != std::string::npos || answer.starts_with("%error"); };
  while (started_ && !attached()) started_ = wait_for_event(deadline, false, &answer) && control_out_ >= 0;
}

TmuxScreen::~TmuxScreen() {
  // The control client goes first: tmux 3.3 can hold a server that is told
  // to end until its control clients have had all output of the panes, which
  // never comes of a dead pane's last output.
  if (control_pid_ > 0) {
    ::kill(control_pid_, SIGTERM);
    ::waitpid(control_pid_, nullptr, 0);
  }
  tmux("kill-server");
  if (ended_pid_ > 0) ::waitpid(ended_pid_, nullptr, 0);
  for (int fd : {ended_fd_, control_in_, control_out_}) {
    if (fd >= 0) ::close(fd);
  }
}

// tmux is given a terminal type and a UTF-8 locale of its own, so that what
// the screen shows does not depend on the caller's environment.
std::string TmuxScreen::tmux(const std::string& args) {
  return run_capture("TERM=xterm LC_ALL=C.UTF-8 tmux -S " + shell_quote(socket_) + " " + args + " 2>/dev/null");
}

// Waits, up to `deadline`, for the pane's command to end or, unless
// `ended_only`, for the control client to write (appended to `*written` when
// given); false on time-out.
bool TmuxScreen::wait_for_event(std::chrono::steady_clock::time_point deadline, bool ended_only, std::string* written) {
  while (!(ended_only && ended_)) {
    pollfd fds[2] = {{ended_ ? -1 : ended_fd_, POLLIN, 0}, {ended_only ? -1 : control_out_, POLLIN, 0}};
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    const int n = ::poll(fds, 2, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    if (fds[0].revents != 0 && !drain(ended_fd_)) {
      ended_ = true;
      return true;
    }
    if (fds[1].revents != 0) {
      if (drain(control_out_, written)) return true;
      ::close(control_out_);  // the client is gone: no more to wait for there
      control_out_ = -1;
    }
  }
  return true;
}

int TmuxScreen::wait_for_exit() {
  if (!started_ || !wait_for_event(wait_deadline(), true, nullptr)) return -1;
  const std::string title = tmux("display-message -p -t s '#{pane_title}'");
  return title.starts_with("exited ") ? parse_status(title.substr(7)) : -1;
}

bool TmuxScreen::wait_for_text(const std::string& text) {
  const auto deadline = wait_deadline();
  while (started_) {
    if (tmux("capture-pane -p -t s").find(text) != std::string::npos) return true;
    // A pane whose command has ended shows no more.
    if (ended_ || !wait_for_event(deadline, false, nullptr)) return false;
  }
  return false;
}

void TmuxScreen::send_keys(const std::vector<std::string>& keys) {
  std::string args = "send-keys -t s";
  for (const std::string& k : keys) {
    args += ' ';
    args += shell_quote(k);
  }
  tmux(args);
}

std::vector<std::string> TmuxScreen::rows() {
  std::vector<std::string> lines;
  std::string screen = tmux("capture-pane -p -t s");
  for (std::size_t pos = 0; pos < screen.size();) {
    std::size_t lf = screen.find('\n', pos);
    if (lf == std::string::npos) lf = screen.size();
    std::string line = screen.substr(pos, lf - pos);
    std::size_t end = line.find_last_not_of(' ');
    line.resize(end == std::string::npos ? 0 : end + 1);
    lines.push_back(std::move(line));
    pos = lf + 1;
  }
  return lines;
}

}  // namespace zelstrip::testing
