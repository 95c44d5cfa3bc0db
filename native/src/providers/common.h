// Pieces every provider request form shares: the request value, the base addresses (settings), and the
// small text and map helpers. Pure; callable from any thread.
#pragma once
#include <exception>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/http_client.h"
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

// Copies each member of `parameters` (when it is an object) into `body` unless its key is one of `skip`.
void copy_parameters_except(json& body, const json& parameters, std::initializer_list<std::string_view> skip);

// A model id used as (part of) a request path: characters that would change the address ("?", "#",
// "%", blanks, control characters, non-ASCII bytes) are percent-encoded; "." and ".." segments are
// refused with "Invalid model id '<id>'.". Real ids come back unchanged.
Result<std::string> safe_model_path(std::string_view path, std::string_view model_id);

// Base addresses with their fixed paths; the origins are settings (QUILLORY_*_ORIGIN).
std::string anthropic_base_url();      // .../v1
std::string gemini_base_url();         // .../v1beta
std::string cohere_chat_base_url();    // .../v2
std::string cohere_models_base_url();  // .../v1
std::string fal_run_base_url();        // the run service, no path
std::string fal_api_base_url();        // the catalogue API, no path

// The member `key` of `value` when `value` is an object that has it, else null.
const json* member(const json& value, std::string_view key);
// The member when it is a string, else null.
const std::string* string_member(const json& value, std::string_view key);

// Wraps a reply reader so that whatever it does, `done` is answered once.
template <class T, class Read>
std::function<void(Result<net::HttpResponse>)> answer_once_with(Read read, std::function<void(Result<T>)> done) {
  return [read = std::move(read), done = std::move(done)](Result<net::HttpResponse> r) mutable {
    Result<T> out = fail("");
    try {
      out = read(std::move(r));
    } catch (const std::exception& e) {
      out = fail(e.what());
    } catch (...) {
      out = fail("unexpected failure while reading the reply");
    }
    done(std::move(out));
  };
}

}  // namespace qy
