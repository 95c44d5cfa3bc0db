/*
 * Turns bytes into base64 text and back, each with one bit accumulator and no shared state beyond
 * two constant tables. The decoding table is computed from the encoding alphabet, so the two
 * directions cannot disagree.
 */
#include "store/base64.h"

#include <array>

namespace qy {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Indexed by the unsigned byte value. The mark for a foreign character is -1, since 0 is the value
// of 'A'.
constexpr std::array<int8_t, 256> kDecode = [] {
  std::array<int8_t, 256> t{};
  for (auto& v : t) v = -1;
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  return t;
}();

}  // namespace

std::string base64_encode(const uint8_t* data, size_t size) {
  std::string out;
  // Rounds up to whole groups of three: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((size + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    uint32_t v = uint32_t(data[i]) << 16 | uint32_t(data[i + 1]) << 8 | data[i + 2];
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (size - i == 1) {
    uint32_t v = uint32_t(data[i]) << 16;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (size - i == 2) {
    uint32_t v = uint32_t(data[i]) << 16 | uint32_t(data[i + 1]) << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

Result<std::vector<uint8_t>> base64_decode(std::string_view text) {
  const size_t n = text.size();
  if (n % 4 != 0) return fail("invalid length " + std::to_string(n) + ", not a multiple of 4");
  size_t pad = 0;
  // At most two trailing '=' count as padding; one before them reaches the loop and fails there,
  // so "====" is refused at offset 0.
  if (n > 0 && text[n - 1] == '=') pad = (n > 1 && text[n - 2] == '=') ? 2 : 1;
  std::vector<uint8_t> out;
  out.reserve(n / 4 * 3);
  const size_t data_end = n - pad;
  uint32_t acc = 0;
  int bits = 0;
  for (size_t i = 0; i < data_end; ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    int v = kDecode[c];
    if (v < 0) {
      if (c == '=') return fail("invalid padding at offset " + std::to_string(i));
      return fail("invalid byte " + std::to_string(c) + " at offset " + std::to_string(i));
    }
    // For "TQ==", 19 and 16 give 1232 with 12 bits: the byte is 1232 >> 4 = 77 and the 4 bits left
    // are zero. "TR==" leaves 1 and is refused below.
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<uint8_t>(acc >> bits));
      acc &= (1u << bits) - 1;
    }
  }
  // Canonical form: the bits of the last symbol that carry no byte are zero.
  if (acc != 0) {
    size_t last = data_end - 1;
    return fail("invalid last symbol " + std::to_string(static_cast<unsigned char>(text[last])) + " at offset " +
                std::to_string(last));
  }
  return out;
}

}  // namespace qy
