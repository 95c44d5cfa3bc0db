/*
 * Parses minisign keys and signatures and verifies them over bytes in memory or an open file. Text
 * is split into lines, decoded from Base64 and cut into fixed-size fields, with the sizes checked
 * before any copy. Both verify functions start with check_key, which also readies libsodium, then
 * check the data's signature and last, in finish, the global one. verify_file hashes block by
 * block for a prehashed signature; for the legacy form it collects the file and hands it to
 * verify.
 */
#include "updater/minisign.h"

#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace qy::updater {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

// The static runs sodium_init once, even with several threads arriving together. It returns 1 when
// the library was already initialised, so only a negative result is a failure.
bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// The views point into `text`, which must outlive them. Carriage returns before a line break go,
// as do empty lines at the end, but inner ones stay: "a\r\n\nb\n\n" gives "a", "" and "b".
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    auto at = text.find('\n');
    auto line = text.substr(0, at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (at == std::string_view::npos) break;
    text.remove_prefix(at + 1);
  }
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& out, std::string_view bytes) {
  // Copies N bytes without looking at the view's size; callers must have checked the length.
  std::memcpy(out.data(), bytes.data(), N);
}

// The global signature's message: the signature bytes, then the trusted comment.
bool global_ok(const PublicKey& key, const Signature& sig) {
  // Since the signature bytes are part of the message, a trusted comment taken from another
  // signature does not verify here.
  std::string message(reinterpret_cast<const char*>(sig.signature.data()), sig.signature.size());
  message += sig.trusted_comment;
  return crypto_sign_verify_detached(sig.global_signature.data(),
                                     reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                                     key.key.data()) == 0;
}

// The key id is a label that no signature covers. Comparing it gives a clearer error early; a
// match alone proves nothing about the data.
Result<void> check_key(const PublicKey& key, const Signature& sig) {
  if (!sodium_ready()) return fail("libsodium could not be initialised");
  if (sig.key_id != key.key_id) return fail(kOtherKey);
  return {};
}

// The package is judged first, so altered data is reported as such. Until this succeeds, the
// trusted comment is unverified text.
Result<void> finish(const PublicKey& key, const Signature& sig, bool data_ok) {
  if (!data_ok) return fail(kBadPackage);
  if (!global_ok(key, sig)) return fail(kBadTrustedComment);
  return {};
}

}  // namespace

Result<std::string> decode_base64(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  if (text.empty() || text.size() % 4 != 0) return fail("invalid Base64");
  // Four characters give at most three bytes: 100 characters reserve 75, and with one padding sign
  // 74 are decoded, so the string is cut to `len` afterwards.
  std::string out(text.size() / 4 * 3, '\0');
  size_t len = 0;
  const char* end = nullptr;
  // No characters are set to be ignored, so a blank inside the text stops the decoder. Because
  // `end` is passed, stopping early is not an error by itself, hence the comparison with the end
  // of the text.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                        nullptr, &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return fail("invalid Base64");
  out.resize(len);
  return out;
}

Result<PublicKey> parse_public_key(std::string_view text) {
  auto ls = lines(text);
  if (ls.size() != 2 || !ls[0].starts_with(kUntrusted)) return fail(kMalformedKey);
  auto raw = decode_base64(ls[1]);
  // 2 bytes of algorithm, 8 of key id and 32 of key make 42; the offsets below rely on it.
  if (!raw || raw->size() != 42) return fail(kMalformedKey);
  if (raw->substr(0, 2) != "Ed") return fail(kMalformedKey);
  PublicKey key;
  copy_into(key.key_id, std::string_view(*raw).substr(2, 8));
  copy_into(key.key, std::string_view(*raw).substr(10, 32));
  return key;
}

Result<PublicKey> parse_public_key_base64(std::string_view base64) {
  auto text = decode_base64(base64);
  if (!text) return fail(kMalformedKey);
  return parse_public_key(*text);
}

Result<Signature> parse_signature(std::string_view text) {
  auto ls = lines(text);
  if (ls.size() != 4 || !ls[0].starts_with(kUntrusted) || !ls[2].starts_with(kTrusted))
    return fail(kMalformedSignature);
  auto raw = decode_base64(ls[1]);
  auto global = decode_base64(ls[3]);
  // 2 + 8 + 64 bytes make 74; the global signature is 64 bare bytes.
  if (!raw || raw->size() != 74 || !global || global->size() != 64) return fail(kMalformedSignature);
  Signature sig;
  const std::string_view alg = std::string_view(*raw).substr(0, 2);
  if (alg == "ED")
    sig.prehashed = true;
  else if (alg != "Ed")
    return fail(kUnknownAlgorithm);
  copy_into(sig.key_id, std::string_view(*raw).substr(2, 8));
  copy_into(sig.signature, std::string_view(*raw).substr(10, 64));
  // Kept byte for byte after the prefix, since the global signature covers exactly these bytes;
  // trimming would make it fail.
  sig.trusted_comment = std::string(ls[2].substr(kTrusted.size()));
  copy_into(sig.global_signature, *global);
  return sig;
}

Result<void> verify(const PublicKey& key, const Signature& sig, std::span<const std::uint8_t> data) {
  if (auto k = check_key(key, sig); !k) return k;
  bool ok;
  if (sig.prehashed) {
    // The full 64-byte length is needed: BLAKE2b mixes the output length into the hash, so a
    // shorter one is not a prefix of this. verify_file must use the same length.
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, data.data(), data.size(), nullptr, 0);
    ok = crypto_sign_verify_detached(sig.signature.data(), hash, sizeof hash, key.key.data()) == 0;
  } else {
    ok = crypto_sign_verify_detached(sig.signature.data(), data.data(), data.size(), key.key.data()) == 0;
  }
  return finish(key, sig, ok);
}

Result<void> verify_file(const PublicKey& key, const Signature& sig, int fd) {
  if (auto k = check_key(key, sig); !k) return k;
  // The whole file from its start, block by block.
  auto each_block = [fd](auto&& take) -> Result<void> {
    std::vector<unsigned char> buf(1 << 20);
    for (off_t at = 0;;) {
      // pread leaves the descriptor's own offset alone. Short reads are fine, as `at` moves by
      // what was read: a 2.5 MiB file may come as 1, 1 and 0.5 MiB, then 0 ends the loop.
      ssize_t n = pread(fd, buf.data(), buf.size(), at);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return fail(std::string("cannot read the package: ") + std::strerror(errno));
      if (n == 0) return {};
      take(buf.data(), static_cast<size_t>(n));
      at += n;
    }
  };
  if (sig.prehashed) {
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    if (auto r =
            each_block([&](const unsigned char* d, size_t n) { crypto_generichash_update(&state, d, n); });
        !r)
      return r;
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash_final(&state, hash, sizeof hash);
    return finish(key, sig,
                  crypto_sign_verify_detached(sig.signature.data(), hash, sizeof hash, key.key.data()) == 0);
  }
  // The legacy form signs the file itself: it has to be read whole.
  std::vector<std::uint8_t> all;
  if (auto r = each_block([&](const unsigned char* d, size_t n) { all.insert(all.end(), d, d + n); }); !r)
    return r;
  // Repeats the key check, then tests both signatures, so finish is not called here.
  return verify(key, sig, all);
}

}  // namespace qy::updater
