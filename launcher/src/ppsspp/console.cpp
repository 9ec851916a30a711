#include "ppsspp/console.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <thread>

#include "common/utf8.h"
#include "ppsspp/emulator.h"
#include "ppsspp/text.h"

extern char** environ;

namespace qv::launcher::ppsspp {
namespace {

constexpr size_t kMaxOutput = 64u << 20;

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

void wait_for(pid_t pid) {
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// Reads standard output and standard error together until both end, so that a child filling
// one pipe never blocks while the other is being read. False on a read failure or when the
// output passes the cap (the rest is still drained so that the child can finish).
bool collect(int out_fd, int err_fd, std::string& out) {
  std::array<pollfd, 2> fds{{{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}}};
  bool ok = true;
  char buffer[64 * 1024];
  int open_count = 2;
  while (open_count > 0) {
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    for (auto& p : fds) {
      if (p.fd < 0 || p.revents == 0) continue;
      const ssize_t n = ::read(p.fd, buffer, sizeof buffer);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) {
        if (n < 0) ok = false;
        p.fd = -1;
        --open_count;
        continue;
      }
      if (p.fd != out_fd) continue;  // standard error is drained, not kept
      if (out.size() + static_cast<size_t>(n) > kMaxOutput) {
        ok = false;
      } else if (ok) {
        out.append(buffer, static_cast<size_t>(n));
      }
    }
  }
  return ok;
}

std::string_view after_type_word(std::string_view line, std::string_view word) {
  const size_t at = line.find(word);
  if (at == std::string_view::npos) return {};
  return common::trim_white_space(line.substr(at + word.size()));
}

}  // namespace

std::optional<std::string> run_hidden(std::string_view program, std::span<const std::string> args) {
  Pipe out;
  Pipe err;
  if (!out.open() || !err.open()) return std::nullopt;

  FileActions actions;
  ::posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_adddup2(actions.get(), out.write_end(), 1);
  ::posix_spawn_file_actions_adddup2(actions.get(), err.write_end(), 2);
  ::posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);

  const std::string name(program);
  auto argv = make_argv(name, args);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, name.c_str(), actions.get(), nullptr, argv.data(), environ) != 0)
    return std::nullopt;
  // Our copies of the write ends must go, or the reads below would never see the end.
  out.close_write();
  err.close_write();

  std::string captured;
  const bool collected = collect(out.read_end(), err.read_end(), captured);
  out.close_read();
  err.close_read();
  wait_for(pid);
  if (!collected) return std::nullopt;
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
  if (rc != 0) return common::SystemError{rc};
  std::thread([pid] { wait_for(pid); }).detach();
  return Ok{};
}

}  // namespace qv::launcher::ppsspp
