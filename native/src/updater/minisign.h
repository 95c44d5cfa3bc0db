// minisign public keys and signatures, and their verification with libsodium. Pure; any thread.
//
// A public key is the two-line text of a minisign ".pub" file: an untrusted comment, then Base64 of
// "Ed" + 8-byte key id + 32-byte Ed25519 key. A signature is the four-line text of a ".minisig" file: an
// untrusted comment; Base64 of the algorithm ("ED": Ed25519 over the BLAKE2b-512 hash of the file;
// legacy "Ed": Ed25519 over the file itself) + the key id + the 64-byte signature; the trusted comment;
// Base64 of the global signature, Ed25519 over the signature bytes followed by the trusted comment.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "util/result.h"

namespace qy::updater {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = false;  // "ED"; false for the legacy "Ed"
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // without its "trusted comment: " prefix
  std::array<std::uint8_t, 64> global_signature{};
};

// Reasons, as the updater's error texts end.
inline constexpr const char* kMalformedKey = "the built-in public key is malformed";
inline constexpr const char* kMalformedSignature = "the signature is malformed";
inline constexpr const char* kUnknownAlgorithm = "the signature uses an unknown algorithm";
inline constexpr const char* kOtherKey = "the package was signed with another key";
inline constexpr const char* kBadPackage = "the package does not match its signature";
inline constexpr const char* kBadTrustedComment = "the trusted comment does not match its signature";

// Strict standard Base64 with padding; nothing but the encoded bytes (surrounding blanks allowed).
Result<std::string> decode_base64(std::string_view text);

Result<PublicKey> parse_public_key(std::string_view text);
// The built-in form: Base64 of the two-line ".pub" text.
Result<PublicKey> parse_public_key_base64(std::string_view base64);
Result<Signature> parse_signature(std::string_view text);

// Checks the key id, the signature of `data` and the global signature; the error is one of the reasons.
Result<void> verify(const PublicKey& key, const Signature& sig, std::span<const std::uint8_t> data);

// Same over the whole file open at `fd` (read with pread from offset 0; a prehashed signature is checked
// without holding the file in memory).
Result<void> verify_file(const PublicKey& key, const Signature& sig, int fd);

}  // namespace qy::updater
