// The prefetch of the page's first files: what the page names is ready once, anything else is left to the
// request's own decoding.
#include "shell/core/asset_prefetch.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "brotli_stream.h"

using namespace qy::shell;

namespace {

const std::string kPage =
    "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"UTF-8\" /><title>Quillory Desktop</title>"
    "<script type=\"module\" crossorigin src=\"/assets/index-B147ONaW.js\"></script>"
    "<link rel=\"stylesheet\" crossorigin href=\"/assets/index-DYLG2WIN.css?v=1\">"
    "<link rel=\"icon\" href=\"/assets/logo.png\"><a href=\"https://example.com/x.js\"></a>"
    "</head><body><div id=\"root\"></div></body></html>";

// A table as the generator writes one (entries in byte order of their paths).
struct Fixture {
  std::vector<std::pair<std::string, std::string>> files;  // path, plain
  std::vector<std::string> packed;
  std::vector<EmbeddedAsset> entries;
  EmbeddedAssetTable table;

  explicit Fixture(bool with_page = true) {
    if (with_page) files.emplace_back("/index.html", kPage);
    files.emplace_back("/assets/index-B147ONaW.js", "console.log('page');" + std::string(5000, ';'));
    files.emplace_back("/assets/index-DYLG2WIN.css", "body{margin:0}");
    files.emplace_back("/assets/logo.png", std::string(300, '\x01'));
    files.emplace_back("/assets/theme-B_xMMaEu.css", "html{color:red}");
    std::ranges::sort(files);
    for (const auto& [path, plain] : files) packed.push_back(brotli(plain));
    for (std::size_t i = 0; i < files.size(); ++i)
      entries.push_back({files[i].first, reinterpret_cast<const std::uint8_t*>(packed[i].data()),
                         packed[i].size(), files[i].second.size()});
    table = {entries.data(), entries.size()};
  }
  std::string plain(const std::string& path) const {
    return std::ranges::find(files, path, &std::pair<std::string, std::string>::first)->second;
  }
};

TEST(AssetPrefetch, ThePageAndTheScriptsAndSheetsItNamesAreReadyOnceEachOthersAreLeft) {
  Fixture f;
  AssetPrefetch prefetch(f.table);
  // Asked in any order, also before the thread has got to them.
  for (const std::string path : {"/assets/index-DYLG2WIN.css", "/index.html", "/assets/index-B147ONaW.js"}) {
    auto got = prefetch.take(path);
    ASSERT_TRUE(got) << path;
    EXPECT_EQ(*got, f.plain(path)) << path;
    EXPECT_FALSE(prefetch.take(path)) << path << " is handed out once";
  }
  // Named but no script or sheet, not named, not in the table.
  for (const std::string path : {"/assets/logo.png", "/assets/theme-B_xMMaEu.css", "/assets/none.js"})
    EXPECT_FALSE(prefetch.take(path)) << path;
}

TEST(AssetPrefetch, WithoutAPageNothingIsPrefetched) {
  Fixture f(false);
  AssetPrefetch prefetch(f.table);
  for (const std::string path : {"/index.html", "/assets/index-B147ONaW.js"}) EXPECT_FALSE(prefetch.take(path));
}

TEST(AssetPrefetch, PageAssetPathsAreTheOwnAbsoluteSourcesThenLinks) {
  EXPECT_EQ(page_asset_paths(kPage), (std::vector<std::string>{"/assets/index-B147ONaW.js",
                                                               "/assets/index-DYLG2WIN.css", "/assets/logo.png"}));
  EXPECT_EQ(page_asset_paths("<img src=\"//cdn.example/a.js\"><img src=\"a.js\"><img src=\"/b.js#x\">"),
            (std::vector<std::string>{"/b.js"}));
  EXPECT_TRUE(page_asset_paths("<script src=\"/cut").empty());
}

}  // namespace
