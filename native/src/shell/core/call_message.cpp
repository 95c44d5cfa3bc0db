/*
 * Splits a call's text from front to back: token, kind digit, command name, then what the kind
 * calls for. Each literal is decoded and cut off the front of the same view, so the order of the
 * reads is the format itself. Whatever JSON text remains is copied without being checked.
 */
#include "shell/core/call_message.h"

#include "util/json_util.h"

namespace qy::shell {
namespace {

// Writes one to four bytes by the size of the code point: U+20AC takes the three-byte branch and
// gives E2 82 AC. Surrogates must be replaced before the call, as nothing here rejects them.
void put_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Takes one JSON string literal off the front of `text`. A lone surrogate (which JSON.stringify writes as
// an escape) becomes U+FFFD, as it does wherever the shell turns page text into UTF-8.
std::optional<std::string> take_literal(std::string_view& text) {
  if (text.empty() || text.front() != '"') return std::nullopt;
  std::string out;
  for (std::size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      // The view moves past the closing quote only on success; a failed read leaves it unchanged.
      text.remove_prefix(i + 1);
      return out;
    }
    if (c != '\\') {
      // Bytes outside escapes are copied as they are, so UTF-8 sequences pass through whole.
      out += c;
      continue;
    }
    if (++i == text.size()) return std::nullopt;
    switch (text[i]) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        auto unit = hex4(text, i + 1);
        if (!unit) return std::nullopt;
        // Stops on the last hex digit; the loop's own increment steps past it.
        i += 4;
        char32_t code = *unit;
        if (code >= 0xD800 && code < 0xDC00) {
          auto low = i + 2 < text.size() && text[i + 1] == '\\' && text[i + 2] == 'u' ? hex4(text, i + 3)
                                                                                       : std::nullopt;
          if (low && *low >= 0xDC00 && *low < 0xE000) {
            // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            code = 0x10000 + ((code - 0xD800) << 10) + (*low - 0xDC00);
            i += 6;
          } else {
            // Only the high half is consumed, so an escape after it is decoded on its own in the
            // next round.
            code = 0xFFFD;
          }
        } else if (code >= 0xDC00 && code < 0xE000) {
          code = 0xFFFD;
        }
        put_utf8(out, code);
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<CallMessage> parse_call_message(std::string_view text, std::string_view token) {
  // Every text starts with an empty token, so without the first test an unset token would let any
  // message through.
  if (token.empty() || !text.starts_with(token)) return std::nullopt;
  text.remove_prefix(token.size());
  if (text.empty()) return std::nullopt;
  CallMessage m;
  const char kind = text.front();
  text.remove_prefix(1);
  auto cmd = take_literal(text);
  if (!cmd) return std::nullopt;
  m.cmd = std::move(*cmd);
  switch (kind) {
    case '0':
      m.kind = CallMessage::Kind::args;
      m.json = std::string(text);
      return m;
    case '1': {
      auto upload = take_literal(text);
      // Nothing may follow the id in this kind, unlike the other two, whose tail is JSON.
      if (!upload || !text.empty()) return std::nullopt;
      m.kind = CallMessage::Kind::bytes;
      m.upload = std::move(*upload);
      return m;
    }
    case '2': {
      auto key = take_literal(text);
      if (!key) return std::nullopt;
      auto upload = take_literal(text);
      if (!upload) return std::nullopt;
      m.kind = CallMessage::Kind::bytes_member;
      m.bytes_key = std::move(*key);
      m.upload = std::move(*upload);
      m.json = std::string(text);
      return m;
    }
    default:
      return std::nullopt;
  }
}

}  // namespace qy::shell
