/*
 * Turns a manifest's JSON text into a Release for one platform. Fields are checked in a fixed
 * order and the first failure ends the read with its own error, so a partly filled Release is not
 * returned. The signature is only carried along here, not decoded or verified.
 */
#include "updater/manifest.h"

#include "util/json_util.h"

namespace qy::updater {
namespace {

// Absent and null both give nullopt; an empty string counts as present.
Result<std::optional<std::string>> optional_text(const json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::optional<std::string>{};
  if (!it->is_string()) return fail(std::string("Invalid release manifest: \"") + key + "\" is not a string");
  return std::optional<std::string>(it->get<std::string>());
}

// An empty string is refused like a missing one. `where` goes before the key: "the linux-x86_64
// entry's " with "url" reads: the linux-x86_64 entry's "url" is missing or not a string.
Result<std::string> required_text(const json& obj, const std::string& where, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string() || it->get_ref<const std::string&>().empty())
    return fail("Invalid release manifest: " + where + "\"" + key + "\" is missing or not a string");
  return it->get<std::string>();
}

}  // namespace

std::string_view platform_key() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#else
  return "linux-unknown";
#endif
}

Result<Release> read_manifest(std::string_view text, std::string_view platform) {
  auto doc = parse_json(text);
  if (!doc) return fail("Invalid release manifest: " + doc.error());
  if (!doc->is_object()) return fail("Invalid release manifest: not a JSON object");
  Release r;
  auto version = required_text(*doc, "", "version");
  if (!version) return fail(version.error());
  r.version = *version;
  auto semver = parse_semver(r.version);
  if (!semver) return fail("Invalid release manifest: \"" + r.version + "\" is not a semantic version");
  r.semver = *semver;
  auto notes = optional_text(*doc, "notes");
  if (!notes) return fail(notes.error());
  r.notes = *notes;
  auto date = optional_text(*doc, "pub_date");
  if (!date) return fail(date.error());
  r.pub_date = *date;
  auto platforms = doc->find("platforms");
  if (platforms == doc->end() || !platforms->is_object())
    return fail("Invalid release manifest: \"platforms\" is missing or not an object");
  auto entry = platforms->find(std::string(platform));
  // No entry or a null one means no package for this platform, which is reported apart from a
  // malformed manifest.
  if (entry == platforms->end() || entry->is_null())
    return fail("The release has no package for " + std::string(platform));
  if (!entry->is_object())
    return fail("Invalid release manifest: the " + std::string(platform) + " entry is not an object");
  const std::string where = "the " + std::string(platform) + " entry's ";
  auto url = required_text(*entry, where, "url");
  if (!url) return fail(url.error());
  auto signature = required_text(*entry, where, "signature");
  if (!signature) return fail(signature.error());
  r.url = *url;
  r.signature = *signature;
  // Must stay last: `platforms` and `entry` point into the document, which is moved from here.
  r.raw = std::move(*doc);
  return r;
}

}  // namespace qy::updater
