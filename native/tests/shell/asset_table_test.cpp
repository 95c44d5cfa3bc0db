// The embedded asset table: the exact-path lookup, the Brotli streams and the content types.
#include "shell/core/asset_table.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "brotli_stream.h"

using namespace qy::shell;

namespace {

// A table built the way the generator builds one: the entries in byte order of their paths.
struct Fixture {
  // The three vectors run in parallel: index i is the same file in each. They must stay unchanged
  // after construction, since the entries point into packed.
  std::vector<std::string> paths, plain, packed;
  std::vector<EmbeddedAsset> entries;
  // Points into entries, so a copied Fixture would still refer to the vector of the one it was
  // copied from.
  EmbeddedAssetTable table;

  explicit Fixture(std::vector<std::string> p) : paths(std::move(p)) {
    // The lookup relies on this order; unsorted entries could make it miss a path that is there.
    std::ranges::sort(paths);
    for (const auto& path : paths) {
      // The path is part of the content, so an entry that returned another file's bytes would be
      // noticed.
      plain.push_back("content of " + path + std::string(200, 'x'));
      packed.push_back(brotli(plain.back()));
    }
    // A separate loop, because packed must have stopped growing first: a reallocation moves its
    // strings and would leave earlier data pointers dangling.
    for (std::size_t i = 0; i < paths.size(); ++i)
      entries.push_back({paths[i], reinterpret_cast<const std::uint8_t*>(packed[i].data()), packed[i].size(),
                         plain[i].size()});
    table = {entries.data(), entries.size()};
  }
};

// Deliberately usable in any order, as the Fixture sorts its own copy.
const std::vector<std::string> kPagePaths = {
    "/index.html",
    "/assets/index-B147ONaW.js",
    "/assets/index-DYLG2WIN.css",
    "/assets/theme-B_xMMaEu.css",
    "/assets/theme-Dp43AnFi.css",
    "/assets/primeicons-Dr5RGzOO.svg",
    "/assets/primeicons-MpK4pl85.ttf",
    "/assets/primeicons-WjwUDZjB.woff",
    "/assets/primeicons-C6QP2o4f.woff2",
    "/assets/primeicons-DMOk5skT.eot",
    "/assets/color-OBgXniE1.png",
    "/assets/hollowmere-logo-icon-trans-RcFjYRWU.png",
    "/assets/ombrisk-logo-complete-C_Hd8gAs.png",
};

TEST(AssetTable, EveryPathIsFoundAndDecompresses) {
  Fixture f(kPagePaths);
  // Goes through the Fixture's sorted paths, because plain[i] matches that order and not the order
  // of kPagePaths.
  for (std::size_t i = 0; i < f.paths.size(); ++i) {
    SCOPED_TRACE(f.paths[i]);
    const EmbeddedAsset* a = find_asset(f.table, f.paths[i]);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->path, f.paths[i]);
    auto bytes = decompress_asset(*a);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(*bytes, f.plain[i]);
  }
}

TEST(AssetTable, OtherPathsAreNotFound) {
  // The match is exact: case counts, a trailing blank is not trimmed, ".." is not resolved and a
  // missing leading slash is not added.
  Fixture f(kPagePaths);
  // Among them those a search by order lands next to: before the first path, after the last, a prefix that
  // several paths share, one path's prefix and the path with a slash after it.
  for (const char* p : {"/", "", "/index.htm", "/INDEX.HTML", "/assets/", "/assets/index-B147ONaW.js ",
                        "index.html", "/assets/../index.html", "/assets/index-B147ONaW.js.map", "/zzz",
                        "/assets/primeicons", "/assets/primeicons-Dr5RGzOO.sv", "/index.html/"})
    EXPECT_EQ(find_asset(f.table, p), nullptr) << p;
}

TEST(AssetTable, IndexScalesToManyPaths) {
  std::vector<std::string> many;
  for (int i = 0; i < 3000; ++i) many.push_back("/assets/chunk-" + std::to_string(i) + ".js");
  Fixture f(many);
  // The names are asked for in numeric order while the table is in byte order, where chunk-10.js
  // comes before chunk-2.js.
  for (std::size_t i = 0; i < many.size(); ++i) {
    const EmbeddedAsset* a = find_asset(f.table, many[i]);
    ASSERT_NE(a, nullptr) << many[i];
    EXPECT_EQ(a->path, many[i]);
  }
  // In byte order this name falls between chunk-300.js and chunk-301.js, so the miss happens
  // inside the table and not at its end.
  EXPECT_EQ(find_asset(f.table, "/assets/chunk-3000.js"), nullptr);
}

TEST(AssetTable, OneEntryAndEmptyTables) {
  Fixture one({"/index.html"});
  EXPECT_NE(find_asset(one.table, "/index.html"), nullptr);
  EXPECT_EQ(find_asset(one.table, "/other.html"), nullptr);
  // A default table has no entries, and the lookup must return null without reading one.
  EXPECT_EQ(find_asset(EmbeddedAssetTable{}, "/index.html"), nullptr);
}

TEST(AssetTable, CorruptStreamFails) {
  const std::string junk = "definitely not brotli";
  // The 100 is the stated plain size; the stream fails to decode, and the error names the path.
  EmbeddedAsset a{"/x.js", reinterpret_cast<const std::uint8_t*>(junk.data()), junk.size(), 100};
  auto r = decompress_asset(a);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "corrupt embedded asset /x.js");
}

TEST(AssetTable, RequestPaths) {
  // The root and an empty request both mean the page itself. Query and fragment are cut off, and a
  // missing leading slash is added, which find_asset does not do.
  EXPECT_EQ(asset_path_for_request("/"), "/index.html");
  EXPECT_EQ(asset_path_for_request(""), "/index.html");
  EXPECT_EQ(asset_path_for_request("/assets/a.js?v=1#x"), "/assets/a.js");
  EXPECT_EQ(asset_path_for_request("assets/a.js"), "/assets/a.js");
}

TEST(AssetTable, ContentTypes) {
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html"},
      {"/assets/index-B147ONaW.js", "text/javascript"},
      {"/assets/index.CSS", "text/css"},
      {"/assets/primeicons-Dr5RGzOO.svg", "image/svg+xml"},
      {"/assets/a.ttf", "font/ttf"},
      {"/assets/a.woff", "font/woff"},
      {"/assets/a.woff2", "font/woff2"},
      {"/assets/a.eot", "application/vnd.ms-fontobject"},
      {"/assets/a.png", "image/png"},
      {"/out/clip.mp4", "video/mp4"},
      {"/out/song.mp3", "audio/mpeg"},
      {"/out/a.jpeg", "image/jpeg"},
      {"/out/noext", "application/octet-stream"},
      {"/out.d/noext", "application/octet-stream"},
  };
  // The extension is matched without regard to case, so ".CSS" works. In "/out.d/noext" the dot
  // belongs to a folder, so the path has no extension and gets the general binary type.
  for (const auto& [path, type] : cases) EXPECT_EQ(mime_type_for_path(path), type) << path;
}

}  // namespace
