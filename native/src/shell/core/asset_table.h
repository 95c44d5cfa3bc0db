// The page's files, built into the executable: each entry one Brotli stream, found by its absolute path
// through a perfect-hash index fixed at build time (hash and displace: a first hash picks a bucket, the
// bucket's seed sends each of its paths to a slot of its own; a lookup hashes twice and compares one path).
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace qy::shell {

struct EmbeddedAsset {
  std::string_view path;  // "/index.html", "/assets/index-....js"
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;        // compressed bytes
  std::size_t plain_size = 0;  // bytes after decompression
};

struct EmbeddedAssetTable {
  const EmbeddedAsset* entries = nullptr;
  std::size_t count = 0;
  const std::int32_t* slots = nullptr;  // slot -> entry index, or -1
  std::size_t slot_count = 0;           // a power of two
  const std::uint32_t* bucket_seeds = nullptr;
  std::size_t bucket_count = 0;
};

// The index the generator writes: slot -> path index (or -1), and one seed per bucket.
struct PerfectHash {
  std::vector<std::int32_t> slots;
  std::vector<std::uint32_t> bucket_seeds;
};

// The build's table (generated from the page's build output).
const EmbeddedAssetTable& embedded_assets();

// Seeded FNV-1a, shared by the generator and the lookup.
std::uint32_t asset_path_hash(std::string_view path, std::uint32_t seed);

// Builds the index for distinct paths; none when the seed search gives up (it does not for real tables).
std::optional<PerfectHash> build_perfect_hash(const std::vector<std::string>& paths);

const EmbeddedAsset* find_asset(const EmbeddedAssetTable& table, std::string_view path);

// The asset path a request path names: "/" and "" mean "/index.html"; query and fragment are dropped.
std::string asset_path_for_request(std::string_view request_path);

// The plain bytes of an entry; fails with the decoder's complaint.
Result<std::string> decompress_asset(const EmbeddedAsset& asset);

// The content type a file's extension implies (case-insensitive); "application/octet-stream" otherwise.
std::string_view mime_type_for_path(std::string_view path);

}  // namespace qy::shell
