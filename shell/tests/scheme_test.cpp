// The page's origin as WebKit asks it for files: every file of the page's build comes back
// byte for byte with its content type; anything else is 404.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "context/embedded_assets.h"
#include "shell/scheme.h"

namespace qv::shell {
namespace {

namespace fs = std::filesystem;

// Holds the embedded copy of the page against its build folder, QV_PAGE_DIST, and pins down how
// request paths and addresses are matched. The expected bytes come from read_file, which opens in
// binary so that nothing is translated and yields an empty string for a file it cannot open. The
// other side is serve_asset, which looks a path up in the embedded table.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Scheme, ServesEveryFileOfThePageByteForByte) {
  const fs::path dist = QV_PAGE_DIST;
  std::set<std::string> on_disk;
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    // Keys start with a slash and use forward slashes: assets/x.js below the folder becomes
    // /assets/x.js.
    const std::string key = "/" + entry.path().lexically_relative(dist).generic_string();
    on_disk.insert(key);
    const AssetResponse response = serve_asset(ui::embedded_assets(), key);
    EXPECT_EQ(response.status, 200) << key;
    EXPECT_EQ(response.content_type, content_type_for(key)) << key;
    // A plain truth check, so that a mismatch does not print two whole files.
    EXPECT_TRUE(response.body == read_file(entry.path())) << key << " differs from the build";
  }
  std::set<std::string> embedded;
  for (const auto& file : ui::embedded_assets().files()) embedded.insert(std::string(file.key));
  // The loop finds build files that were not embedded; comparing the sets also finds embedded
  // files that the build no longer has.
  EXPECT_EQ(embedded, on_disk);
  // Two empty sets would be equal too, so one known file must be present.
  EXPECT_TRUE(on_disk.contains("/index.html"));
}

TEST(Scheme, TheEntryPageAnswersTheRootPath) {
  const std::string index = read_file(fs::path(QV_PAGE_DIST) / "index.html");
  // %69 is the letter i, so escapes are decoded before the lookup.
  for (std::string_view path : {"", "/", "/index.html", "/%69ndex.html"}) {
    const AssetResponse response = serve_asset(ui::embedded_assets(), path);
    EXPECT_EQ(response.status, 200) << path;
    EXPECT_EQ(response.content_type, "text/html") << path;
    EXPECT_EQ(response.body, index) << path;
  }
}

TEST(Scheme, UnknownPathsAre404) {
  // Matching is exact: folders, doubled or trailing slashes, dot-dot steps, broken escapes and
  // other letter case all miss. A query is not cut off here.
  for (std::string_view path :
       {"/nope.js", "index.html", "/assets", "/assets/", "//index.html", "/index.html/",
        "/../index.html", "/%2e%2e/index.html", "/index.html%00", "/%zz", "/%4", "/INDEX.HTML",
        "/index.html?x=1"}) {
    EXPECT_EQ(serve_asset(ui::embedded_assets(), path).status, 404) << path;
  }
}

TEST(Scheme, ContentTypeFollowsTheExtension) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/index.html", "text/html"},
      {"/assets/index-a1.js", "text/javascript"},
      {"/assets/index-a1.css", "text/css"},
      {"/assets/qv-wordmark-x.png", "image/png"},
      {"/assets/image1-C1.webp", "image/webp"},
      {"/qv-icon.svg", "image/svg+xml"},
      {"/A.PNG", "image/png"},
      {"/assets.d/file", "application/octet-stream"},
      {"/noext", "application/octet-stream"},
  };
  // The extension is read from the last path part and in any case: /A.PNG is an image, while the
  // dot in /assets.d/file does not count.
  for (const auto& [path, type] : cases) EXPECT_EQ(content_type_for(path), type) << path;
}

TEST(Scheme, OnlyTheAppHostOfTheOwnSchemeIsTheApp) {
  EXPECT_TRUE(is_app_uri("qv://app/"));
  EXPECT_TRUE(is_app_uri("qv://app/assets/x.js?v=1#top"));
  EXPECT_TRUE(is_app_uri("QV://APP/"));
  for (std::string_view uri : {"qv://other/", "qv://app:8080/", "qv://user@app/", "https://app/",
                               "file:///index.html", "about:blank", "qv:app", "not a uri"}) {
    EXPECT_FALSE(is_app_uri(uri)) << uri;
  }
}

}  // namespace
}  // namespace qv::shell
