// libFuzzer target over the updater's readers: the release manifest, semantic versions, minisign keys and
// signatures. Each must answer (a value or an error) without a crash; a signature that parses is verified
// against a fixed key and must not pass for data it was not made for.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "updater/manifest.h"
#include "updater/minisign.h"
#include "updater/semver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto release = qy::updater::read_manifest(text, "linux-x86_64"); release) {
    if (!qy::updater::parse_semver(release->version)) std::abort();
    (void)qy::updater::decode_base64(release->signature);
  }
  if (auto v = qy::updater::parse_semver(text); v && qy::updater::compare(*v, *v) != 0) std::abort();
  (void)qy::updater::parse_public_key(text);
  (void)qy::updater::parse_public_key_base64(text);
  if (auto sig = qy::updater::parse_signature(text)) {
    qy::updater::PublicKey key;  // an all-zero key id and key: nothing verifies under it
    sig->key_id = key.key_id;
    const std::uint8_t payload[] = {'q', 'y'};
    if (qy::updater::verify(key, *sig, payload)) std::abort();
  }
  return 0;
}
