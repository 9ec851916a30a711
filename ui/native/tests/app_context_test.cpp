// The application context against what it points at: the compiled-in page, the icon files
// and the permission layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "context/app_context.h"

namespace qv::ui {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes unchanged on Windows. A file that cannot be opened gives an empty
// string, which the caller's size check catches.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(AppContext, TheWindowOpensAnEntryPageThatIsCompiledIn) {
  const AppContext c = build_app_context();
  ASSERT_EQ(c.windows.size(), 1u);
  EXPECT_EQ(c.windows[0].label, "main");
  ASSERT_NE(c.assets, nullptr);
  // The window stores "index.html" while asset keys start with a slash, so the lookup uses
  // "/index.html".
  auto entry = c.assets->read("/" + std::string(c.windows[0].entry_page));
  ASSERT_TRUE(entry);
  EXPECT_NE(entry->find("<title>Quorvale Launcher</title>"), std::string::npos);
  EXPECT_NE(entry->find("<div id=\"root\"></div>"), std::string::npos);
  EXPECT_FALSE(c.content_security_policy.has_value());
}

TEST(AppContext, TheInstallerIconsExistAndTheIconGroupHoldsTheSixSizes) {
  const AppContext c = build_app_context();
  for (auto path : c.installer_icons)
    EXPECT_TRUE(fs::is_regular_file(fs::path(QV_UI_SOURCE_DIR) / path)) << path;

  const std::string ico = read_file(fs::path(QV_UI_SOURCE_DIR) / "icons/icon.ico");
  ASSERT_GE(ico.size(), 6u);
  const auto u8 = [&](std::size_t at) { return static_cast<unsigned char>(ico.at(at)); };
  // Reads a little-endian number. The top byte is widened to unsigned before the shift, because
  // shifting it by 24 as an int could reach the sign bit.
  const auto u32 = [&](std::size_t at) {
    return u8(at) | (u8(at + 1) << 8) | (u8(at + 2) << 16) | (std::uint32_t(u8(at + 3)) << 24);
  };
  // The icon header keeps its image count at offset 4; the low byte is enough for six.
  ASSERT_EQ(u8(4), c.executable_icon_sizes.size());
  for (std::size_t i = 0; i < c.executable_icon_sizes.size(); ++i) {
    // Directory entries of 16 bytes follow the 6-byte header, so the third (i = 2) starts at 38.
    const std::size_t entry = 6 + 16 * i;
    // The width is a single byte, which cannot hold 256; the format writes 0 for it.
    const int size = u8(entry) == 0 ? 256 : u8(entry);
    EXPECT_EQ(size, c.executable_icon_sizes[i]);
    EXPECT_EQ(u8(entry + 6), 32);  // bits per pixel
    // Offset 12 of an entry holds the position of its image data, which must begin with the
    // eight-byte PNG signature.
    EXPECT_EQ(ico.substr(u32(entry + 12), 8), "\x89PNG\r\n\x1a\n") << "image " << i;
  }
}

TEST(AppContext, TheWindowIconIsTheDrawnEmblem) {
  const RgbaImage icon = build_app_context().window_icon;
  ASSERT_EQ(icon.width, 32);
  ASSERT_EQ(icon.height, 32);
  ASSERT_EQ(icon.rgba.size(), 4096u);
  // Rows are 32 pixels of 4 bytes with alpha last: (16, 2) reads byte (2 * 32 + 16) * 4 + 3 = 323.
  const auto alpha = [&](int x, int y) { return icon.rgba[(y * 32 + x) * 4 + 3]; };
  const auto red = [&](int x, int y) { return icon.rgba[(y * 32 + x) * 4]; };
  EXPECT_EQ(alpha(0, 0), 0);  // rounded corner
  EXPECT_EQ(alpha(31, 31), 0);
  EXPECT_EQ(alpha(16, 2), 255);  // the night-blue ground
  EXPECT_EQ(red(16, 2), 0x1b);
  EXPECT_EQ(red(16, 16), 0xd8);  // the gold disc in the middle
}

TEST(Permissions, GrantTheDefaultSetsToTheMainWindowsLocalPageOnly) {
  const Permissions p = build_app_context().permissions;
  struct Case {
    std::string_view window;
    bool local;
    std::string_view op;
    bool allowed;
  };
  // Beyond the granted operations, the cases cover ungranted ones, a bare prefix, the empty name
  // that unused table slots could let in, a non-local origin and another window. Each of the last
  // two changes one condition of a call that is otherwise allowed.
  const Case cases[] = {
      {"main", true, "dialog|open", true},
      {"main", true, "dialog|message", true},
      {"main", true, "opener|open_url", true},
      {"main", true, "app|version", true},
      {"main", true, "notification|is_permission_granted", true},
      {"main", true, "window|internal_toggle_maximize", true},
      {"main", true, "window|set_title", false},
      {"main", true, "window|close", false},
      {"main", true, "shell|execute", false},
      {"main", true, "dialog", false},
      {"main", true, "", false},
      {"main", false, "dialog|open", false},
      {"other", true, "dialog|open", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(p.allows(c.window, c.local, c.op), c.allowed) << c.window << " " << c.op;
}

TEST(Permissions, TheOpenerOpensOnlyWebMailAndPhoneAddresses) {
  const Permissions p = build_app_context().permissions;
  for (std::string_view url :
       {"https://quorvale.example/rules", "http://a.example/", "HTTPS://A.EXAMPLE",
        "mailto:team@quorvale.example", "tel:+15551234"})
    EXPECT_TRUE(p.allows_url(url)) << url;
  // Besides schemes outside the list, this covers inputs with no colon at all: "https", the empty
  // string and "//quorvale.example".
  for (std::string_view url :
       {"file:///etc/passwd", "javascript:alert(1)", "qv://app/", "ftp://a/", "https", "",
        "//quorvale.example", "smb://server/share", "data:text/html,hi"})
    EXPECT_FALSE(p.allows_url(url)) << url;
}

TEST(EmbeddedAssets, DamagedOrMissingFilesAreReportedNotServed) {
  static const char kHello[] = "\x0b\x02\x80hello\x03";  // "hello", brotli
  // The same stream decodes to five bytes, so only the recorded size differs in the first three
  // entries. With 4 the buffer is too small and the decoder fails; with 6 it succeeds but reports
  // 5 bytes, and the size comparison rejects it. `sizeof` minus 1 drops the literal's terminating
  // zero.
  const EmbeddedFile files[] = {
      {"/a.txt", {kHello, sizeof(kHello) - 1}, 5},
      {"/short.txt", {kHello, sizeof(kHello) - 1}, 4},
      {"/long.txt", {kHello, sizeof(kHello) - 1}, 6},
      {"/junk.txt", {"not brotli at all", 17}, 5},
  };
  std::vector<EmbeddedFile> sorted(std::begin(files), std::end(files));
  // `EmbeddedAssets` searches by bisection and the entries above are not in key order. It also
  // keeps only a view, so `sorted` must outlive `assets`.
  std::sort(sorted.begin(), sorted.end(), [](auto& a, auto& b) { return a.key < b.key; });
  const EmbeddedAssets assets(sorted);
  auto ok = assets.read("/a.txt");
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, "hello");
  for (std::string_view key : {"/short.txt", "/long.txt", "/junk.txt"}) {
    auto r = assets.read(key);
    ASSERT_FALSE(r) << key;
    EXPECT_EQ(r.error(), AssetError::Corrupt) << key;
  }
  // This key falls between "/a.txt" and "/junk.txt", so the search stops at a real entry with a
  // different key and must still report it missing.
  auto missing = assets.read("/b.txt");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), AssetError::NotFound);
}

}  // namespace
}  // namespace qv::ui
