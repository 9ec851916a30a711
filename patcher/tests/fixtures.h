// Test fixtures for the image library: a scratch folder per test, small files, and disc
// images made by the real mastering tools (genisoimage, xorriso's mkisofs emulation).
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace qv::patcher::testing {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A fresh folder below the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "qv-patcher-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  fs::path operator/(const fs::path& rel) const { return path_ / rel; }

 private:
  fs::path path_;
};

inline void write_file(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

inline void write_bytes(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

inline Bytes read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Single-quoted for the shell.
inline std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs a shell command line; fails the test when it does not exit with 0.
inline void run(const std::string& command) {
  int status = std::system((command + " >/dev/null 2>&1").c_str());
  ASSERT_EQ(status, 0) << command;
}

enum class Tool { Genisoimage, Xorriso };

// Masters the folder `tree` into `image` with `options` added to the mkisofs-style command.
inline void make_iso(Tool tool, const fs::path& tree, const fs::path& image,
                     const std::string& options = "") {
  const std::string program = tool == Tool::Genisoimage ? "genisoimage" : "xorriso -as mkisofs";
  run(program + " -quiet -V QV_TEST " + options + " -o " + quoted(image.string()) + " " +
      quoted(tree.string()));
}

// A minimal game tree: PSP_GAME/PARAM.SFO and UMD_DATA.BIN holding `umd_data`.
inline void make_game_tree(const fs::path& tree, const std::string& umd_data) {
  write_file(tree / "PSP_GAME" / "PARAM.SFO", "PSF");
  write_file(tree / "UMD_DATA.BIN", umd_data);
}

inline std::uint32_t le32(const Bytes& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

inline void put_le32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Byte offset, inside the image, of the root directory record whose name starts with
// `name`; fails the test when there is none.
inline std::size_t root_record_offset(const Bytes& image, const std::string& name) {
  const std::size_t root = std::size_t{le32(image, 32768 + 158)} * 2048;
  const std::size_t len = le32(image, 32768 + 166);
  for (std::size_t p = root; p < root + len;) {
    const std::size_t record_len = image[p];
    if (record_len == 0) {
      p = (p / 2048 + 1) * 2048;
      continue;
    }
    const std::string record_name(reinterpret_cast<const char*>(&image[p + 33]), image[p + 32]);
    if (record_name.rfind(name, 0) == 0) return p;
    p += record_len;
  }
  ADD_FAILURE() << "no root record " << name;
  return 0;
}

// The address space the calling process holds now, from /proc/self/status.
inline std::size_t address_space_bytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
  }
  return 0;
}

// Runs `work` in a child process that may grow its address space by at most `headroom` bytes,
// and gives back the text `work` returned, or what ended it (an allocation beyond the limit
// throws).
inline std::string run_with_memory_headroom(std::size_t headroom,
                                            const std::function<std::string()>& work) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return "pipe failed";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    const rlimit limit{address_space_bytes() + headroom, address_space_bytes() + headroom};
    ::setrlimit(RLIMIT_AS, &limit);
    std::string text;
    try {
      text = work();
    } catch (const std::exception& e) {  // never back into the test's own frames
      text = std::string("child threw: ") + e.what();
    }
    const ssize_t written = ::write(pipe_fds[1], text.data(), text.size());
    ::_exit(written == static_cast<ssize_t>(text.size()) ? 0 : 1);
  }
  ::close(pipe_fds[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t got; (got = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, got);
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (WIFSIGNALED(status)) return "child killed by signal " + std::to_string(WTERMSIG(status));
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed";
  return text;
}

}  // namespace qv::patcher::testing
