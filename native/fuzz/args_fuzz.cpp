// libFuzzer target over the argument reader as a page call reaches it: the arguments' JSON text (then,
// after a NUL byte, a member's key and, after another NUL, its bytes, as the page's upload brings them).
// Read as text, every key must read exactly as it does from the parsed object (the bytes member as its
// array of numbers, unless the text has that key itself), answer or error text alike; text that does not
// parse must still be read without a crash.
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "store/command_registry.h"
#include "util/json_util.h"

namespace {

using qy::Args;
using qy::CommandCall;
using qy::json;

const char* const kCommand = "fuzz_command";

// Each reader the commands use, its result as one comparable text.
template <class T>
std::string shown(const qy::Result<T>& r, const std::function<std::string(const T&)>& show) {
  return r ? "ok " + show(*r) : "error " + r.error();
}

// Every reader on `key`, as one text: an argument reader takes its call's arguments over and hands each
// key over once, so every reader gets a fresh copy of the call.
std::string read_all(const CommandCall& call, const char* key) {
  qy::DispatchHost host;
  std::string out;
  auto with_args = [&](auto&& read) {
    CommandCall copy = call;
    Args a(host, copy);
    out += read(a);
  };
  with_args([&](Args& a) {
    return shown<std::string>(a.text(key), [](const std::string& s) { return qy::json_quote(s); });
  });
  with_args([&](Args& a) {
    return shown<std::optional<std::string>>(a.optional_text(key), [](const std::optional<std::string>& s) {
      return s ? qy::json_quote(*s) : std::string("none");
    });
  });
  with_args([&](Args& a) { return shown<json>(a.value(key), [](const json& v) { return qy::to_json_text(v); }); });
  with_args([&](Args& a) {
    return shown<std::vector<json>>(a.list(key),
                                    [](const std::vector<json>& v) { return qy::to_json_text(json(v)); });
  });
  with_args([&](Args& a) { return qy::to_json_text(a.object()); });
  with_args([&](Args& a) {
    return shown<std::vector<uint8_t>>(a.bytes(key),
                                       [](const std::vector<uint8_t>& b) { return qy::to_json_text(json(b)); });
  });
  return out;
}

CommandCall text_call(std::string_view text, std::string_view key, std::string_view bytes, bool with_bytes) {
  CommandCall call;
  call.name = kCommand;
  qy::JsonArgsText args{std::string(text)};
  if (with_bytes) {
    args.bytes_key = std::string(key);
    args.bytes.assign(bytes.begin(), bytes.end());
  }
  call.args = std::move(args);
  return call;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto first = input.find('\0');
  const std::string_view text = input.substr(0, first);
  std::string_view key, bytes;
  bool with_bytes = false;
  if (first != std::string_view::npos) {
    const auto rest = input.substr(first + 1);
    const auto second = rest.find('\0');
    key = rest.substr(0, second);
    bytes = second == std::string_view::npos ? std::string_view() : rest.substr(second + 1);
    // The bridge hands bytes beside a member's key only with the other members as an object's text.
    with_bytes = !key.empty() && text.size() >= 2 && text.front() == '{' && text.back() == '}';
  }

  std::set<std::string> keys = {"input", "bytes", "relativePath", "payload", "missing"};
  if (with_bytes) keys.insert(std::string(key));
  auto parsed = qy::parse_json(text);
  if (parsed && parsed->is_object())
    for (const auto& [k, v] : parsed->items()) keys.insert(k);

  // What the page meant, read from the parsed value.
  std::optional<CommandCall> reference;
  if (parsed) {
    json whole = *parsed;
    if (with_bytes && whole.is_object() && !whole.contains(key))
      whole[std::string(key)] = json(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    reference.emplace();
    reference->name = kCommand;
    reference->args = std::move(whole);
  }

  for (const auto& k : keys) {
    // A fresh call each time: the bytes member is handed over to the first reader that takes it.
    const CommandCall call = text_call(text, key, bytes, with_bytes);
    const std::string got = read_all(call, k.c_str());
    if (reference && got != read_all(*reference, k.c_str())) std::abort();
  }
  return 0;
}
