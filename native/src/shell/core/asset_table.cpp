/*
 * Finds embedded files by path, unpacks them and names their content type. A request path is first
 * reduced to an asset path, which must then match an entry byte for byte; the entry's recorded
 * plain size serves as both the output buffer's size and a check on the decoded length. The
 * functions keep no state, and lookups return pointers into the caller's table.
 */
#include "shell/core/asset_table.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace qy::shell {

const EmbeddedAsset* find_asset(const EmbeddedAssetTable& table, std::string_view path) {
  const EmbeddedAsset* end = table.entries + table.count;
  // Gives the first entry not below `path`, perhaps a neighbour or the end: "/b" among "/a" and
  // "/c" lands on "/c", hence the equality test after it.
  const EmbeddedAsset* e = std::lower_bound(
      table.entries, end, path, [](const EmbeddedAsset& a, std::string_view p) { return a.path < p; });
  return e != end && e->path == path ? e : nullptr;
}

std::string asset_path_for_request(std::string_view request_path) {
  // Cutting comes before the empty test, so "/?v=1" becomes "/" and then "/index.html", while
  // "a.js#x" becomes "/a.js".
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
  // Goes in as the buffer's capacity and comes back as the bytes written; a longer stream fails in
  // the decoder, a shorter one at the comparison below.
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
  // Looks for the dot in the last segment only, so "/v1.2/LICENSE" has no extension.
  auto slash = path.rfind('/');
  auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  std::string ext(name.substr(dot + 1));
  // tolower is undefined for negative values, which a plain char above 0x7F may hold.
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& [e, type] : kTypes)
    if (e == ext) return type;
  return "application/octet-stream";
}

}  // namespace qy::shell
