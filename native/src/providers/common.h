// Pieces every provider kind shares: the request value and the small text, map and reply-part helpers.
// Pure; callable from any thread.
#pragma once
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/result.h"

namespace qy {

// One provider request before it is sent: the address, the headers besides Content-Type, the body.
struct ProviderRequest {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  json body;  // an object for POST requests; null for GET
};

// White space trimmed at both ends, then every trailing "/" removed.
std::string trim_base_url(std::string_view text);

// Every UTF-8 byte but A-Z a-z 0-9 - . _ ~ becomes %XX (upper-case hex).
std::string percent_encode(std::string_view text);

// The editor's fields write their keys once for every model, and a service answers 400 or 422 to a
// member it does not know. The Reasoning effort control writes one choice in three forms
// (`reasoningEffort`, `reasoning_effort`, `reasoning`.`effort`): the forms a kind's service reads.
enum class EffortForms {
  none,             // none of the three
  flat,             // `reasoning_effort`
  flat_and_object,  // `reasoning_effort` and the `reasoning` object
};

// How a kind's service reads the editor's keys.
struct ParameterForms {
  EffortForms effort = EffortForms::none;
  std::string_view seed = "seed";  // its name for the Seed field's `seed`
  bool input = false;              // fal.ai's `input` object (with the media inputs the page adds)
};

// Copies each member of `parameters` (when it is an object) into `body` unless its key is one of `skip`,
// in the forms the kind reads: of the effort forms `reasoningEffort` never, `reasoning_effort` unless
// `effort` is none, and a `reasoning` object's `effort` only for flat_and_object (its other members
// stay; an object left empty is left out); `seed` under the kind's name for it, unless the user gave
// that member too (then it travels as typed); `input` only when the kind reads it.
void copy_request_parameters(json& body, const json& parameters, std::initializer_list<std::string_view> skip,
                             const ParameterForms& reads);

// A model id used as (part of) a request path: characters that would change the address ("?", "#",
// "%", blanks, control characters, non-ASCII bytes) are percent-encoded; "." and ".." segments are
// refused with "Invalid model id '<id>'.". Real ids come back unchanged.
Result<std::string> safe_model_path(std::string_view path, std::string_view model_id);

// The member `key` of `value` when `value` is an object that has it, else null.
const json* member(const json& value, std::string_view key);
// The member when it is a string, else null.
const std::string* string_member(const json& value, std::string_view key);

// The string members "text" of the elements of `parts` (when it is an array) whose "type" is "text", or
// of every element when `typed` is false.
std::vector<std::string> part_texts(const json& parts, bool typed);
std::string join_texts(const std::vector<std::string>& texts, std::string_view separator);
// The first element of `array` when it is a non-empty array, else null.
const json* first_element(const json* array);

}  // namespace qy
