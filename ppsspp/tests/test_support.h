// Test helpers of the emulator module: the launcher's shared helpers, and fake Windows console
// programs first on PATH.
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

#include "testing/test_support.h"

namespace qv::ppsspp::testing {

namespace fs = std::filesystem;

using qv::testing::read_file;
using qv::testing::ScopedEnv;
using qv::testing::TempDir;
using qv::testing::write_file;

// "reg", "tasklist", "netstat" and "powershell" first on PATH, each answering from a table of
// replies and logging its calls (ppsspp/tests/fake_console_tool.sh).
class FakeTools {
 public:
  FakeTools(const fs::path& dir, ScopedEnv& env) : dir_(dir) {
    const fs::path bin = dir / "bin";
    fs::create_directories(bin);
    const fs::path tool = fs::path(QV_TESTS_DIR) / "fake_console_tool.sh";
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

}  // namespace qv::ppsspp::testing
