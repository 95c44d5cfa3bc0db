#include "providers/common.h"

#include <algorithm>

#include "util/settings.h"
#include "util/text.h"

namespace qy {
namespace {

const char kHex[] = "0123456789ABCDEF";

void append_encoded(std::string& out, unsigned char c) {
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 0x0F];
}

}  // namespace

std::string trim_base_url(std::string_view text) {
  auto t = trim_ws(text);
  while (!t.empty() && t.back() == '/') t.remove_suffix(1);
  return std::string(t);
}

// Written here: curl_easy_escape gives the same bytes at three to five times the cost (a handle-less
// call, a malloc and a copy per text) and g_uri_escape_string stops at a NUL (bench_text).
std::string percent_encode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~';
    if (keep) {
      out += static_cast<char>(c);
    } else {
      append_encoded(out, c);
    }
  }
  return out;
}

void copy_parameters_except(json& body, const json& parameters,
                            std::initializer_list<std::string_view> skip) {
  if (!parameters.is_object()) return;
  for (const auto& [key, value] : parameters.items()) {
    if (std::find(skip.begin(), skip.end(), std::string_view(key)) != skip.end()) continue;
    body[key] = value;
  }
}

Result<std::string> safe_model_path(std::string_view path, std::string_view model_id) {
  std::string out;
  out.reserve(path.size());
  size_t segment_start = 0;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      const auto segment = path.substr(segment_start, i - segment_start);
      if (segment == "." || segment == "..") return fail("Invalid model id '" + std::string(model_id) + "'.");
      segment_start = i + 1;
    }
  }
  for (unsigned char c : path) {
    if (c <= 0x20 || c >= 0x7F || c == '?' || c == '#' || c == '%') {
      append_encoded(out, c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string anthropic_base_url() {
  return origin_setting("QUILLORY_ANTHROPIC_ORIGIN", "https://api.anthropic.com") + "/v1";
}

std::string gemini_base_url() {
  return origin_setting("QUILLORY_GOOGLE_ORIGIN", "https://generativelanguage.googleapis.com") + "/v1beta";
}

std::string cohere_chat_base_url() {
  return origin_setting("QUILLORY_COHERE_ORIGIN", "https://api.cohere.com") + "/v2";
}

std::string cohere_models_base_url() {
  return origin_setting("QUILLORY_COHERE_ORIGIN", "https://api.cohere.com") + "/v1";
}

std::string fal_run_base_url() { return origin_setting("QUILLORY_FAL_RUN_ORIGIN", "https://fal.run"); }

std::string fal_api_base_url() { return origin_setting("QUILLORY_FAL_API_ORIGIN", "https://api.fal.ai"); }

const json* member(const json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  const auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

const std::string* string_member(const json& value, std::string_view key) {
  const json* m = member(value, key);
  return m && m->is_string() ? &m->get_ref<const std::string&>() : nullptr;
}

}  // namespace qy
