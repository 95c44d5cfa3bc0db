#include "shell/core/asset_table.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace qy::shell {

std::uint32_t asset_path_hash(std::string_view path, std::uint32_t seed) {
  std::uint32_t h = 2166136261u ^ (seed * 16777619u);
  for (unsigned char c : path) {
    h ^= c;
    h *= 16777619u;
  }
  h ^= h >> 15;
  h *= 0x2c1b3c6du;
  h ^= h >> 12;
  return h;
}

namespace {

std::size_t slot_count_for(std::size_t n) {
  std::size_t slots = 4;
  while (slots < 2 * n) slots *= 2;
  return slots;
}

}  // namespace

std::optional<PerfectHash> build_perfect_hash(const std::vector<std::string>& paths) {
  const std::size_t slot_count = slot_count_for(paths.size());
  const std::size_t bucket_count = std::max<std::size_t>(1, (paths.size() + 1) / 2);
  std::vector<std::vector<std::size_t>> buckets(bucket_count);
  for (std::size_t i = 0; i < paths.size(); ++i)
    buckets[asset_path_hash(paths[i], 0) % bucket_count].push_back(i);
  // The fullest buckets first, while most slots are free.
  std::vector<std::size_t> order(bucket_count);
  for (std::size_t b = 0; b < bucket_count; ++b) order[b] = b;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return buckets[a].size() > buckets[b].size(); });
  PerfectHash out{std::vector<std::int32_t>(slot_count, -1), std::vector<std::uint32_t>(bucket_count, 0)};
  std::vector<std::size_t> picked;
  for (std::size_t b : order) {
    const auto& members = buckets[b];
    if (members.empty()) continue;
    bool placed = false;
    for (std::uint32_t seed = 1; seed < 1'000'000 && !placed; ++seed) {
      picked.clear();
      placed = true;
      for (std::size_t i : members) {
        auto slot = asset_path_hash(paths[i], seed) & (slot_count - 1);
        if (out.slots[slot] != -1 || std::find(picked.begin(), picked.end(), slot) != picked.end()) {
          placed = false;
          break;
        }
        picked.push_back(slot);
      }
      if (placed) {
        out.bucket_seeds[b] = seed;
        for (std::size_t k = 0; k < members.size(); ++k)
          out.slots[picked[k]] = static_cast<std::int32_t>(members[k]);
      }
    }
    if (!placed) return std::nullopt;
  }
  return out;
}

const EmbeddedAsset* find_asset(const EmbeddedAssetTable& table, std::string_view path) {
  if (table.slot_count == 0 || table.bucket_count == 0) return nullptr;
  const auto seed = table.bucket_seeds[asset_path_hash(path, 0) % table.bucket_count];
  const auto index = table.slots[asset_path_hash(path, seed) & (table.slot_count - 1)];
  if (index < 0 || static_cast<std::size_t>(index) >= table.count) return nullptr;
  const EmbeddedAsset& e = table.entries[index];
  return e.path == path ? &e : nullptr;
}

std::string asset_path_for_request(std::string_view request_path) {
  auto cut = request_path.find_first_of("?#");
  if (cut != std::string_view::npos) request_path = request_path.substr(0, cut);
  if (request_path.empty() || request_path == "/") return "/index.html";
  std::string out;
  if (request_path.front() != '/') out.push_back('/');
  out.append(request_path);
  return out;
}

Result<std::string> decompress_asset(const EmbeddedAsset& asset) {
  std::string out(asset.plain_size, '\0');
  std::size_t decoded = out.size();
  auto rc =
      BrotliDecoderDecompress(asset.size, asset.data, &decoded, reinterpret_cast<std::uint8_t*>(out.data()));
  if (rc != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.plain_size)
    return fail("corrupt embedded asset " + std::string(asset.path));
  return out;
}

std::string_view mime_type_for_path(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 31> kTypes = {{
      {"html", "text/html"},
      {"htm", "text/html"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"css", "text/css"},
      {"json", "application/json"},
      {"map", "application/json"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"ico", "image/x-icon"},
      {"ttf", "font/ttf"},
      {"otf", "font/otf"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"eot", "application/vnd.ms-fontobject"},
      {"wasm", "application/wasm"},
      {"txt", "text/plain"},
      {"mp4", "video/mp4"},
      {"webm", "video/webm"},
      {"mp3", "audio/mpeg"},
      {"wav", "audio/wav"},
      {"ogg", "audio/ogg"},
      {"m4a", "audio/mp4"},
      {"flac", "audio/flac"},
      {"aac", "audio/aac"},
      {"mov", "video/quicktime"},
      {"pdf", "application/pdf"},
  }};
  auto slash = path.rfind('/');
  auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  std::string ext(name.substr(dot + 1));
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& [e, type] : kTypes)
    if (e == ext) return type;
  return "application/octet-stream";
}

}  // namespace qy::shell
