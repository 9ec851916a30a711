#include "ppsspp/console.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <functional>

#include "common/background.h"
#include "common/utf8.h"
#include "ppsspp/emulator.h"
#include "ppsspp/text.h"

extern char** environ;

namespace qv::ppsspp {
namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kMaxOutput = 64u << 20;
// Without a process descriptor to wait on, how often the end of the program is looked for.
constexpr std::chrono::milliseconds kExitPollTick{10};

// Both ends of a pipe whose descriptors are closed on exec, so that no other child started
// meanwhile inherits them; each end is closed once.
class Pipe {
 public:
  Pipe() = default;
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  ~Pipe() {
    close_read();
    close_write();
  }
  bool open() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    read_ = fds[0];
    write_ = fds[1];
    return true;
  }
  int read_end() const { return read_; }
  int write_end() const { return write_; }
  void close_read() { close_fd(read_); }
  void close_write() { close_fd(write_); }

 private:
  static void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  int read_ = -1;
  int write_ = -1;
};

// argv for posix_spawn: the strings stay owned by the caller.
std::vector<char*> make_argv(const std::string& program, std::span<const std::string> args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

class FileActions {
 public:
  FileActions() { ::posix_spawn_file_actions_init(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  ~FileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
 public:
  SpawnAttributes() { ::posix_spawnattr_init(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes_); }
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

void wait_for(pid_t pid) {
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// Whether the child has ended, without reaping it: until it is reaped its id (and so its
// process group's) cannot be given to another process.
bool has_ended(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// Ends the child and everything it started that stayed in its process group.
void end_process_group(pid_t pid) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);  // in case it left its group
}

enum class Collected { Complete, Failed, TimedOut };

// Reads standard output and standard error together until both end and the child has ended,
// so that a child filling one pipe never blocks while the other is being read. Failed on a
// read failure or when the output passes the cap (the rest is still drained so that the
// child can finish); TimedOut when `deadline` passes first.
Collected collect(int out_fd, int err_fd, pid_t pid, Clock::time_point deadline, std::string& out) {
  // Readable once the child has ended. Called directly: glibc 2.36's wrapper is not declared
  // for C++. Kernels before 5.3 lack it, and the end is then looked for every tick.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  std::array<pollfd, 3> fds{{{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}, {pidfd, POLLIN, 0}}};
  bool ok = true;
  bool ended = false;
  int open_pipes = 2;
  char buffer[64 * 1024];
  Collected result = Collected::TimedOut;
  for (;;) {
    if (!ended && pidfd < 0) ended = has_ended(pid);
    if (open_pipes == 0 && ended) {
      result = ok ? Collected::Complete : Collected::Failed;
      break;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    auto wait = left;
    if (pidfd < 0 && !ended) wait = std::min(wait, kExitPollTick);
    fds[2].fd = ended ? -1 : pidfd;
    if (::poll(fds.data(), fds.size(), static_cast<int>(wait.count())) < 0) {
      if (errno == EINTR) continue;
      break;  // the child cannot be watched any more: end it as if its time were up
    }
    if (fds[2].fd >= 0 && fds[2].revents != 0) ended = true;
    for (size_t i = 0; i < 2; ++i) {
      pollfd& p = fds[i];
      if (p.fd < 0 || p.revents == 0) continue;
      const ssize_t n = ::read(p.fd, buffer, sizeof buffer);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) {
        if (n < 0) ok = false;
        p.fd = -1;
        --open_pipes;
        continue;
      }
      if (i != 0) continue;  // standard error is drained, not kept
      if (out.size() + static_cast<size_t>(n) > kMaxOutput) {
        ok = false;
      } else if (ok) {
        out.append(buffer, static_cast<size_t>(n));
      }
    }
  }
  if (pidfd >= 0) ::close(pidfd);
  return result;
}

std::string_view after_type_word(std::string_view line, std::string_view word) {
  const size_t at = line.find(word);
  if (at == std::string_view::npos) return {};
  return common::trim_white_space(line.substr(at + word.size()));
}

}  // namespace

std::optional<std::string> run_hidden(std::string_view program, std::span<const std::string> args,
                                      std::chrono::milliseconds limit) {
  Pipe out;
  Pipe err;
  if (!out.open() || !err.open()) return std::nullopt;

  FileActions actions;
  ::posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_adddup2(actions.get(), out.write_end(), 1);
  ::posix_spawn_file_actions_adddup2(actions.get(), err.write_end(), 2);
  ::posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
  // A group of its own, so that what it starts can be ended with it.
  SpawnAttributes attributes;
  ::posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETPGROUP);
  ::posix_spawnattr_setpgroup(attributes.get(), 0);

  const std::string name(program);
  auto argv = make_argv(name, args);
  pid_t pid = 0;
  const auto deadline = Clock::now() + limit;
  if (::posix_spawnp(&pid, name.c_str(), actions.get(), attributes.get(), argv.data(), environ) !=
      0)
    return std::nullopt;
  // Our copies of the write ends must go, or the reads below would never see the end.
  out.close_write();
  err.close_write();

  std::string captured;
  const Collected collected = collect(out.read_end(), err.read_end(), pid, deadline, captured);
  if (collected == Collected::TimedOut) end_process_group(pid);
  out.close_read();
  err.close_read();
  wait_for(pid);
  if (collected != Collected::Complete) return std::nullopt;
  return common::utf8_lossy(captured);
}

std::optional<std::string> reg_value_from_output(std::string_view output,
                                                 std::string_view value_name) {
  for (auto raw : split_lines(output)) {
    const std::string_view line = common::trim_white_space(raw);
    // The header line names the key, not the value, and so never matches here.
    if (line.size() < value_name.size() ||
        !common::equals_ascii_ci(line.substr(0, value_name.size()), value_name))
      continue;
    if (auto data = after_type_word(line, "REG_EXPAND_SZ"); !data.empty()) return std::string(data);
    if (auto data = after_type_word(line, "REG_SZ"); !data.empty()) return std::string(data);
  }
  return std::nullopt;
}

std::optional<std::string> reg_query_value(std::string_view key, std::string_view value_name) {
  const std::array<std::string, 4> args{"query", std::string(key), "/v", std::string(value_name)};
  auto output = run_hidden("reg", args);
  if (!output) return std::nullopt;
  return reg_value_from_output(*output, value_name);
}

std::vector<std::string> pids_from_tasklist(std::string_view output, std::string_view exe_name) {
  std::vector<std::string> pids;
  for (auto line : split_lines(output)) {
    const auto words = split_words(line);
    if (words.size() >= 2 && common::equals_ascii_ci(words[0], exe_name))
      pids.emplace_back(words[1]);
  }
  return pids;
}

std::vector<std::string> ppsspp_pids() {
  std::vector<std::string> pids;
  for (auto exe : kExecutableNames) {
    const std::array<std::string, 3> args{"/FI", "IMAGENAME eq " + std::string(exe), "/NH"};
    auto output = run_hidden("tasklist", args);
    if (!output) continue;
    auto found = pids_from_tasklist(*output, exe);
    pids.insert(pids.end(), found.begin(), found.end());
  }
  return pids;
}

Status<common::SystemError> start_detached(const std::filesystem::path& executable,
                                           std::span<const std::string> args) {
  FileActions actions;
  ::posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
  const std::string program = executable.native();
  auto argv = make_argv(program, args);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, program.c_str(), actions.get(), nullptr, argv.data(), environ);
  if (rc != 0) return Err{common::SystemError{rc}};
  // The wait lasts as long as the program runs (an emulator session, hours). Without a
  // thread to wait on, the ended child stays in the process table until the launcher ends;
  // it was started all the same.
  std::function<void()> reap = [pid] { wait_for(pid); };
  (void)common::run_in_background(std::move(reap));
  return Ok{};
}

}  // namespace qv::ppsspp
