/*
 * Pulls the readable answer out of a provider's JSON reply. chat_reply_text picks a reader by
 * kind, and each reader walks a fixed path and returns an empty string when it finds no text.
 * fal_answer_text has no fixed path: it collects lines recursively, then sorts, deduplicates and
 * joins them, falling back to the JSON itself. No state is kept between calls.
 */
#include "providers/answer_text.h"

#include <algorithm>

#include "providers/common.h"
#include "util/text.h"

namespace qy {
namespace {

// Counted in bytes; the ellipsis comes on top of it.
constexpr size_t kMaxFalText = 4000;
// The start value has depth 0, so values at depth 12 are still read and deeper ones dropped, which
// bounds the recursion.
constexpr int kMaxFalDepth = 12;

// The string members "text" of the elements whose "type" is "text" (any type when `typed` is false).
std::vector<std::string> part_texts(const json& parts, bool typed) {
  std::vector<std::string> out;
  if (!parts.is_array()) return out;
  for (const auto& part : parts) {
    if (typed) {
      const std::string* type = string_member(part, "type");
      if (!type || *type != "text") continue;
    }
    if (const std::string* text = string_member(part, "text")) out.push_back(*text);
  }
  return out;
}

std::string join(const std::vector<std::string>& texts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i) out += sep;
    out += texts[i];
  }
  return out;
}

// The result points into the caller's JSON and must not outlive it.
const json* first_element(const json* array) {
  return array && array->is_array() && !array->empty() ? &(*array)[0] : nullptr;
}

}  // namespace

std::string openai_reply_text(const json& reply) {
  const json* first = first_element(member(reply, "choices"));
  if (!first) return "";
  if (const json* message = member(*first, "message")) {
    if (const json* content = member(*message, "content")) {
      // A string ends the search even when empty; an array without texts falls through to the
      // choice's own "text".
      if (content->is_string()) return content->get<std::string>();
      if (content->is_array()) {
        const auto texts = part_texts(*content, false);
        if (!texts.empty()) return join(texts, "");
      }
    }
  }
  if (const std::string* text = string_member(*first, "text")) return *text;
  return "";
}

std::string anthropic_reply_text(const json& reply) {
  const json* content = member(reply, "content");
  return content ? join(part_texts(*content, true), "\n") : "";
}

std::string gemini_reply_text(const json& reply) {
  const json* first = first_element(member(reply, "candidates"));
  if (!first) return "";
  const json* content = member(*first, "content");
  const json* parts = content ? member(*content, "parts") : nullptr;
  return parts ? join(part_texts(*parts, false), "\n") : "";
}

std::string cohere_reply_text(const json& reply) {
  const json* message = member(reply, "message");
  const json* content = message ? member(*message, "content") : nullptr;
  return content ? join(part_texts(*content, true), "") : "";
}

void collect_fal_texts(const json& value, std::vector<std::string>& lines, int depth) {
  if (depth > kMaxFalDepth) return;
  if (value.is_string()) {
    const auto& s = value.get_ref<const std::string&>();
    // With a three-byte character at bytes 3999 to 4001, s[4000] is a continuation byte, so the
    // cut moves back to 3999 and drops the character whole.
    if (s.size() > kMaxFalText) {
      // Cut before a character that the limit would split.
      size_t cut = kMaxFalText;
      while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
      lines.push_back(s.substr(0, cut) + "\u2026");
    } else if (!is_blank(s)) {
      lines.push_back(s);
    }
    return;
  }
  if (value.is_array()) {
    for (const auto& element : value) collect_fal_texts(element, lines, depth + 1);
    return;
  }
  if (!value.is_object()) return;
  for (const char* key : {"text", "content", "message", "caption", "description"})
    if (const json* v = member(value, key)) collect_fal_texts(*v, lines, depth + 1);
  for (const char* key : {"url", "uri", "href", "image_url", "video_url", "audio_url", "file_url"}) {
    const std::string* s = string_member(value, key);
    if (s && (s->starts_with("http://") || s->starts_with("https://") || s->starts_with("data:")))
      lines.push_back(std::string(key) + ": " + *s);
  }
  for (const char* key : {"files", "images", "videos", "audios", "outputs"}) {
    const json* v = member(value, key);
    if (v && v->is_array())
      for (const auto& element : *v) collect_fal_texts(element, lines, depth + 1);
  }
}

std::string fal_answer_text(const json& reply) {
  const json* start = nullptr;
  for (const char* key : {"data", "output", "result"})
    if (!start) start = member(reply, key);
  // The first key found wins, even if its value yields no lines.
  if (!start) start = &reply;
  std::vector<std::string> lines;
  collect_fal_texts(*start, lines, 0);
  // Dumps the whole reply, not just the chosen start; the replace handler keeps invalid UTF-8 from
  // making dump throw.
  if (lines.empty()) return reply.dump(2, ' ', false, json::error_handler_t::replace);
  // std::unique drops only adjacent duplicates, hence the sort, which gives up reply order: "b",
  // "a", "b" becomes "a", "b".
  std::sort(lines.begin(), lines.end());
  lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
  return join(lines, "\n");
}

std::string chat_reply_text(std::string_view kind, const json& reply) {
  if (kind == "anthropic") return anthropic_reply_text(reply);
  if (kind == "google") return gemini_reply_text(reply);
  if (kind == "cohere") return cohere_reply_text(reply);
  // Any other kind is read in the OpenAI shape.
  return openai_reply_text(reply);
}

}  // namespace qy
