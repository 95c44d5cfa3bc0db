// The page's files, built into the executable: each entry one Brotli stream, found by its absolute path
// with a binary search over the entries, which the build writes in byte order of their paths. For the
// page's dozen files that is four comparisons, about 13 ns a lookup against 50 ns for the perfect hash it
// replaced; GLib's GResource takes 0.3 to 1 us and finds "/a.js/" as "/a.js" (bench/shell/asset_lookup.cpp).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/result.h"

namespace qy::shell {

struct EmbeddedAsset {
  std::string_view path;  // "/index.html", "/assets/index-....js"
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;        // compressed bytes
  std::size_t plain_size = 0;  // bytes after decompression
};

struct EmbeddedAssetTable {
  const EmbeddedAsset* entries = nullptr;  // distinct paths in ascending byte order
  std::size_t count = 0;
};

// The build's table (generated from the page's build output).
const EmbeddedAssetTable& embedded_assets();

// The entry whose path is exactly `path` (bytes and case), or none.
const EmbeddedAsset* find_asset(const EmbeddedAssetTable& table, std::string_view path);

// The asset path a request path names: "/" and "" mean "/index.html"; query and fragment are dropped.
std::string asset_path_for_request(std::string_view request_path);

// The plain bytes of an entry; fails with the decoder's complaint.
Result<std::string> decompress_asset(const EmbeddedAsset& asset);

// The content type a file's extension implies (case-insensitive); "application/octet-stream" otherwise.
std::string_view mime_type_for_path(std::string_view path);

}  // namespace qy::shell
