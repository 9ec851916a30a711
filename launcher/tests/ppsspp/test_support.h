// Test helpers of the emulator module: a temporary folder, environment variables set for one
// test, files written in one call, and fake Windows console programs first on PATH.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qv::launcher::ppsspp::testing {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "qv-ppsspp-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

// Sets or clears environment variables and puts the old values back at the end of the test.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  }
  void set(const std::string& name, const std::string& value) {
    remember(name);
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  void unset(const std::string& name) {
    remember(name);
    ::unsetenv(name.c_str());
  }

 private:
  void remember(const std::string& name) {
    if (saved_.count(name)) return;
    const char* old = ::getenv(name.c_str());
    saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

inline void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// "reg", "tasklist", "netstat" and "powershell" first on PATH, each answering from a table of
// replies and logging its calls (launcher/tests/ppsspp/fake_console_tool.sh).
class FakeTools {
 public:
  FakeTools(const fs::path& dir, ScopedEnv& env) : dir_(dir) {
    const fs::path bin = dir / "bin";
    fs::create_directories(bin);
    const fs::path tool = fs::path(QV_LAUNCHER_TESTS_DIR) / "ppsspp" / "fake_console_tool.sh";
    for (const char* name : {"reg", "tasklist", "netstat", "powershell"})
      fs::create_symlink(tool, bin / name);
    const char* path = ::getenv("PATH");
    env.set("PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin"));
    env.set("QV_FAKE_TOOLS", dir.string());
  }

  // The program answers exactly `args` with `stdout_text` and `exit_code`.
  void reply(const std::string& program, const std::vector<std::string>& args,
             const std::string& stdout_text, int exit_code = 0) {
    const fs::path reply = add_reply(program, stdout_text, exit_code);
    std::string joined;
    for (const auto& a : args) joined += a + '\037';
    write_file(reply / "args", joined);
  }

  // The program answers any arguments with `stdout_text`.
  void reply_any(const std::string& program, const std::string& stdout_text) {
    add_reply(program, stdout_text, 0);
  }

  // Every call so far: the program's name, then its arguments.
  std::vector<std::vector<std::string>> calls() const {
    std::vector<std::vector<std::string>> out;
    std::ifstream in(dir_ / "calls.log", std::ios::binary);
    for (std::string line; std::getline(in, line);) {
      std::vector<std::string> call;
      size_t start = 0;
      for (size_t sep; (sep = line.find('\037', start)) != std::string::npos; start = sep + 1)
        call.push_back(line.substr(start, sep - start));
      out.push_back(std::move(call));
    }
    return out;
  }

  std::vector<std::string> programs_called() const {
    std::vector<std::string> out;
    for (const auto& call : calls()) out.push_back(call.front());
    return out;
  }

 private:
  fs::path add_reply(const std::string& program, const std::string& stdout_text, int exit_code) {
    char index[8];
    std::snprintf(index, sizeof index, "%03d", count_[program]++);
    const fs::path reply = dir_ / "replies" / program / index;
    write_file(reply / "stdout", stdout_text);
    write_file(reply / "exit", std::to_string(exit_code));
    return reply;
  }

  fs::path dir_;
  std::map<std::string, int> count_;
};

// Windows-shaped printouts.
inline std::string crlf(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

}  // namespace qv::launcher::ppsspp::testing
