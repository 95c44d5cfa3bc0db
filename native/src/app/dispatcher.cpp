#include "app/dispatcher.h"

#include <algorithm>
#include <atomic>
#include <unordered_map>

#include "app/args_text.h"
#include "app/commands.h"
#include "util/json_util.h"

namespace qy {
namespace {

// Takes the arguments of one call by key and kind, with the wrapped error texts.
class Args {
 public:
  Args(DispatchHost& host, const CommandCall& call) : host_(host), call_(call) {
    if (const auto* text = std::get_if<JsonArgsText>(&call.args)) {
      members_ = split_top_level_members(text->text);
      // Not an object the scanner can split: read it whole (a non-object means every key is absent).
      if (!members_) {
        auto parsed = parse_json(text->text);
        whole_ = parsed ? std::move(*parsed) : json();
        has_whole_ = true;
      }
    }
  }

  Result<std::shared_ptr<AppState>> state() const {
    auto s = host_.state ? host_.state() : nullptr;
    if (!s)
      return fail("state not registered for key `state` on command `" + call_.name +
                  "`: the shared state is not registered");
    return s;
  }

  Result<std::string> text(const char* key) const {
    auto v = lookup(key);
    if (!v) return fail(v.error());
    if (!(*v)->is_string()) return fail(wrap(key, invalid_type(**v, "a string")));
    return (*v)->get<std::string>();
  }

  Result<std::optional<std::string>> optional_text(const char* key) const {
    if (std::holds_alternative<RawBytes>(call_.args)) return fail(wrap(key, bytes_payload(key)));
    const auto* v = find(key);
    if (!v || v->is_null()) return std::optional<std::string>();
    if (!v->is_string()) return fail(wrap(key, invalid_type(*v, "a string")));
    return std::optional<std::string>(v->get<std::string>());
  }

  Result<std::vector<uint8_t>> bytes(const char* key) const {
    if (members_) {
      auto it = members_->find(key);
      if (it != members_->end()) {
        if (auto fast = parse_byte_array_fast(it->second)) return std::move(*fast);
      }
    }
    auto v = lookup(key);
    if (!v) return fail(v.error());
    const json& arr = **v;
    if (!arr.is_array()) return fail(wrap(key, invalid_type(arr, "a sequence")));
    std::vector<uint8_t> out;
    out.reserve(arr.size());
    for (const auto& e : arr) {
      if (e.is_number_unsigned() || e.is_number_integer()) {
        const bool in_range = e.is_number_unsigned() ? e.get<uint64_t>() <= 255
                                                     : (e.get<int64_t>() >= 0 && e.get<int64_t>() <= 255);
        if (!in_range) return fail(wrap(key, "invalid value: " + describe_json_value(e) + ", expected u8"));
        out.push_back(static_cast<uint8_t>(e.get<int64_t>()));
      } else {
        return fail(wrap(key, invalid_type(e, "u8")));
      }
    }
    return out;
  }

  Result<json> value(const char* key) const {
    auto v = lookup(key);
    if (!v) return fail(v.error());
    return **v;
  }

  Result<std::vector<json>> list(const char* key) const {
    auto v = lookup(key);
    if (!v) return fail(v.error());
    if (!(*v)->is_array()) return fail(wrap(key, invalid_type(**v, "a sequence")));
    return (*v)->get<std::vector<json>>();
  }

  template <class R>
  Result<R> record(Result<R> (*decode)(const json&)) const {
    auto v = lookup("input");
    if (!v) return fail(v.error());
    auto r = decode(**v);
    if (!r) return fail(wrap("input", r.error()));
    return r;
  }

 private:
  const json* find(const char* key) const {
    if (members_) {
      auto it = members_->find(key);
      if (it == members_->end()) return nullptr;
      auto cached = parsed_.find(key);
      if (cached == parsed_.end()) {
        auto v = parse_json(it->second);
        cached = parsed_.emplace(key, v ? std::move(*v) : json()).first;
      }
      return &cached->second;
    }
    const auto* obj = has_whole_ ? &whole_ : std::get_if<json>(&call_.args);
    if (!obj || !obj->is_object()) return nullptr;
    auto it = obj->find(key);
    return it == obj->end() ? nullptr : &*it;
  }

  Result<const json*> lookup(const char* key) const {
    if (std::holds_alternative<RawBytes>(call_.args)) return fail(wrap(key, bytes_payload(key)));
    const auto* v = find(key);
    if (!v) return fail(wrap(key, "command " + call_.name + " missing required key " + key));
    return v;
  }

  std::string bytes_payload(const char* key) const {
    return "command " + call_.name + " expected a value for key " + key + " but the IPC call used a bytes payload";
  }

  std::string wrap(const char* key, const std::string& inner) const {
    return std::string("invalid args `") + key + "` for command `" + call_.name + "`: " + inner;
  }

  DispatchHost& host_;
  const CommandCall& call_;
  // Arguments sent as text: the raw members, and each value once parsed.
  std::optional<std::map<std::string, std::string_view>> members_;
  mutable std::map<std::string, json, std::less<>> parsed_;
  json whole_;
  bool has_whole_ = false;
};

// Unwraps one taken argument or ends the handler with its error.
#define QY_TAKE(var, expr)             \
  auto var##_taken = (expr);           \
  if (!var##_taken) return reply(fail(var##_taken.error())); \
  auto var = std::move(*var##_taken)

using Handler = void (*)(DispatchHost&, const CommandCall&, Args&, const Reply&);

struct Entry {
  bool async;
  Handler run;
};

// Sync handlers compute inline; the macro keeps every row one line of argument taking.
const std::unordered_map<std::string_view, Entry>& table() {
  static const std::unordered_map<std::string_view, Entry> t = {
      {"providers_list", {false, [](DispatchHost&, const CommandCall&, Args& a, const Reply& reply) {
         QY_TAKE(st, a.state());
         reply(providers_list(*st));
       }}},
      {"providers_upsert", {false, [](DispatchHost&, const CommandCall&, Args& a, const Reply& reply) {
         QY_TAKE(st, a.state());
         QY_TAKE(input, a.record(&decode_provider_upsert_input));
         reply(providers_upsert(*st, std::move(input)));
       }}},
      {"providers_remove", {false, [](DispatchHost&, const CommandCall&, Args& a, const Reply& reply) {
         QY_TAKE(st, a.state());
         QY_TAKE(id, a.text("id"));
         reply(providers_remove(*st, std::move(id)));
       }}},
      {"provider_kinds_list", {false, [](DispatchHost&, const CommandCall&, Args&, const Reply& reply) {
         reply(provider_kinds_list());
       }}},
      {"saved_models_list", {false, [](DispatchHost&, const CommandCall&, Args& a, const Reply& reply) {
         QY_TAKE(st, a.state());
         reply(saved_models_list(*st));
       }}},
      {"saved_models_add", {false, [](DispatchHost&, const CommandCall&, Args& a, const Reply& reply) {
         QY_TAKE(st, a.state());
         QY_TAKE(input, a.record(&decode_saved_model_add_input));
         reply(saved_models_add(*st, std::move(input)));
       }}},
      {"saved_models_update", {false, [](DispatchHost&, const CommandCall&, Args& a, const Reply& reply) {
         QY_TAKE(st, a.state());
         QY_TAKE(input, a.record(&decode_saved_model_update_input));
         reply(saved_models_update(*st, std::move(input)));
       }}},
      {"saved_models_remove", {false, [](DispatchHost&, const CommandCall&, Args& a, const Reply& reply) {
         QY_TAKE(st, a.state());
         QY_TAKE(id, a.text("id"));
         reply(saved_models_remove(*st, std::move(id)));
       }}},
      {"scenarios_list", {false, [](DispatchHost&, const CommandCall&, Args& a, const Reply& reply) {
         QY_TAKE(st, a.state());
         reply(scenarios_list(*st));
       }}},
      {"scenarios_save", {false, [](DispatchHost&, const CommandCall&, Args& a, const Reply& reply) {
         QY_TAKE(st, a.state());
         QY_TAKE(input, a.record(&decode_scenario_save_input));
         reply(scenarios_save(*st, std::move(input)));
       }}},
      {"scenarios_delete", {false, [](DispatchHost&, const CommandCall&, Args& a, const Reply& reply) {
         QY_TAKE(st, a.state());
         QY_TAKE(id, a.text("scenarioId"));
         reply(scenarios_delete(*st, std::move(id)));
       }}},
      {"recent_session_load", {false, [](DispatchHost&, const CommandCall&, Args& a, const Reply& reply) {
         QY_TAKE(st, a.state());
         reply(recent_session_load(*st));
       }}},
      {"recent_session_save", {false, [](DispatchHost&, const CommandCall&, Args& a, const Reply& reply) {
         QY_TAKE(st, a.state());
         QY_TAKE(payload, a.value("payload"));
         reply(recent_session_save(*st, std::move(payload)));
       }}},
      {"drafts_list", {false, [](DispatchHost&, const CommandCall&, Args& a, const Reply& reply) {
         QY_TAKE(st, a.state());
         reply(drafts_list(*st));
       }}},
      {"drafts_save", {false, [](DispatchHost&, const CommandCall&, Args& a, const Reply& reply) {
         QY_TAKE(st, a.state());
         QY_TAKE(input, a.record(&decode_draft_save_input));
         reply(drafts_save(*st, std::move(input)));
       }}},
      {"drafts_delete", {false, [](DispatchHost&, const CommandCall&, Args& a, const Reply& reply) {
         QY_TAKE(st, a.state());
         QY_TAKE(id, a.text("id"));
         reply(drafts_delete(*st, std::move(id)));
       }}},
      {"prompt_cache_get", {false, [](DispatchHost&, const CommandCall&, Args& a, const Reply& reply) {
         QY_TAKE(st, a.state());
         QY_TAKE(hash, a.text("promptHash"));
         reply(prompt_cache_get(*st, std::move(hash)));
       }}},
      {"prompt_cache_put", {false, [](DispatchHost&, const CommandCall&, Args& a, const Reply& reply) {
         QY_TAKE(st, a.state());
         QY_TAKE(hash, a.text("promptHash"));
         QY_TAKE(content, a.text("content"));
         reply(prompt_cache_put(*st, std::move(hash), std::move(content)));
       }}},
      {"open_data_folder", {false, [](DispatchHost& host, const CommandCall&, Args&, const Reply& reply) {
         DesktopAppHandle fallback;
         reply(open_data_folder(host.app ? *host.app : fallback));
       }}},
      {"read_file_bytes", {false, [](DispatchHost&, const CommandCall&, Args& a, const Reply& reply) {
         QY_TAKE(path, a.text("path"));
         reply(read_file_bytes(std::move(path)));
       }}},
      {"write_bytes_to_downloads", {false, [](DispatchHost&, const CommandCall&, Args& a, const Reply& reply) {
         QY_TAKE(rel, a.text("relativePath"));
         QY_TAKE(bytes, a.bytes("bytes"));
         reply(write_bytes_to_downloads(std::move(rel), std::move(bytes)));
       }}},
      {"resolve_downloads_path", {false, [](DispatchHost&, const CommandCall&, Args& a, const Reply& reply) {
         QY_TAKE(rel, a.text("relativePath"));
         reply(resolve_downloads_path(std::move(rel)));
       }}},
      {"telemetry_install_id", {false, [](DispatchHost&, const CommandCall&, Args&, const Reply& reply) {
         reply(telemetry_install_id());
       }}},
      {"download_url_to_downloads", {true, [](DispatchHost&, const CommandCall&, Args& a, const Reply& reply) {
         QY_TAKE(st, a.state());
         QY_TAKE(url, a.text("url"));
         QY_TAKE(rel, a.text("relativePath"));
         download_url_to_downloads(std::move(st), std::move(url), std::move(rel), reply);
       }}},
      {"chat_completion_invoke", {true, [](DispatchHost&, const CommandCall&, Args& a, const Reply& reply) {
         QY_TAKE(st, a.state());
         QY_TAKE(input, a.record(&decode_chat_invoke_input));
         chat_completion_invoke(std::move(st), std::move(input), reply);
       }}},
      {"provider_list_models", {true, [](DispatchHost&, const CommandCall&, Args& a, const Reply& reply) {
         QY_TAKE(st, a.state());
         QY_TAKE(id, a.text("providerId"));
         provider_list_models(std::move(st), std::move(id), reply);
       }}},
      {"start_desktop_auth", {true, [](DispatchHost&, const CommandCall&, Args& a, const Reply& reply) {
         QY_TAKE(st, a.state());
         QY_TAKE(mode, a.text("mode"));
         start_desktop_auth(std::move(st), std::move(mode), reply);
       }}},
      {"poll_desktop_auth", {true, [](DispatchHost&, const CommandCall&, Args& a, const Reply& reply) {
         QY_TAKE(st, a.state());
         QY_TAKE(id, a.text("sessionId"));
         poll_desktop_auth(std::move(st), std::move(id), reply);
       }}},
      {"open_auth_in_browser", {true, [](DispatchHost&, const CommandCall&, Args& a, const Reply& reply) {
         QY_TAKE(url, a.text("url"));
         open_auth_in_browser(std::move(url), reply);
       }}},
      {"refresh_auth_token", {true, [](DispatchHost&, const CommandCall&, Args& a, const Reply& reply) {
         QY_TAKE(st, a.state());
         QY_TAKE(token, a.text("refreshToken"));
         refresh_auth_token(std::move(st), std::move(token), reply);
       }}},
      {"verify_auth_session", {true, [](DispatchHost&, const CommandCall&, Args& a, const Reply& reply) {
         QY_TAKE(st, a.state());
         QY_TAKE(token, a.text("accessToken"));
         verify_auth_session(std::move(st), std::move(token), reply);
       }}},
      {"logout_auth_session", {true, [](DispatchHost&, const CommandCall&, Args& a, const Reply& reply) {
         QY_TAKE(st, a.state());
         QY_TAKE(access, a.optional_text("accessToken"));
         QY_TAKE(refresh, a.optional_text("refreshToken"));
         logout_auth_session(std::move(st), std::move(access), std::move(refresh), reply);
       }}},
      {"fetch_credits_balance", {true, [](DispatchHost&, const CommandCall&, Args& a, const Reply& reply) {
         QY_TAKE(st, a.state());
         QY_TAKE(token, a.text("accessToken"));
         fetch_credits_balance(std::move(st), std::move(token), reply);
       }}},
      {"quill_assistant_invoke", {true, [](DispatchHost&, const CommandCall&, Args& a, const Reply& reply) {
         QY_TAKE(st, a.state());
         QY_TAKE(token, a.text("accessToken"));
         QY_TAKE(operation, a.text("operation"));
         QY_TAKE(body, a.value("body"));
         quill_assistant_invoke(std::move(st), std::move(token), std::move(operation), std::move(body), reply);
       }}},
      {"telemetry_send_batch", {true, [](DispatchHost&, const CommandCall&, Args& a, const Reply& reply) {
         QY_TAKE(st, a.state());
         QY_TAKE(events, a.list("events"));
         telemetry_send_batch(std::move(st), std::move(events), reply);
       }}},
      // Account tokens between runs (Secret Service).
      {"account_tokens_load", {true, [](DispatchHost&, const CommandCall&, Args&, const Reply& reply) {
         account_tokens_load(reply);
       }}},
      {"account_tokens_save", {true, [](DispatchHost&, const CommandCall&, Args& a, const Reply& reply) {
         QY_TAKE(access, a.text("accessToken"));
         QY_TAKE(refresh, a.text("refreshToken"));
         account_tokens_save(std::move(access), std::move(refresh), reply);
       }}},
      {"account_tokens_clear", {true, [](DispatchHost&, const CommandCall&, Args&, const Reply& reply) {
         account_tokens_clear(reply);
       }}},
  };
  return t;
}

// Answers exactly once: later calls are dropped, and a call whose body forgot to answer is answered
// when the last copy of its reply goes away.
Reply answer_once(Reply respond, std::string name) {
  struct State {
    Reply respond;
    std::string name;
    std::atomic<bool> done{false};
    ~State() {
      if (!done.exchange(true) && respond) respond(fail("command " + name + " ended without an answer"));
    }
  };
  auto st = std::make_shared<State>();
  st->respond = std::move(respond);
  st->name = std::move(name);
  return [st](Result<JsonText> r) {
    if (!st->done.exchange(true) && st->respond) st->respond(std::move(r));
  };
}

void run_entry(DispatchHost& host, const CommandCall& call, const Entry& entry, const Reply& reply) {
  try {
    Args args(host, call);
    entry.run(host, call, args, reply);
  } catch (const std::exception& e) {
    reply(fail(std::string("command ") + call.name + " failed: " + e.what()));
  } catch (...) {
    reply(fail(std::string("command ") + call.name + " failed"));
  }
}

}  // namespace

bool dispatch_command(DispatchHost& host, CommandCall call) {
  const auto& t = table();
  auto it = t.find(call.name);
  if (it == t.end()) return false;
  const Entry entry = it->second;
  Reply reply = answer_once(std::move(call.respond), call.name);
  if (!entry.async) {
    run_entry(host, call, entry, reply);
    return true;
  }
  TaskRuntime* runtime = host.runtime ? host.runtime : &TaskRuntime::shared();
  // The task takes every argument itself, the state lookup included.
  runtime->spawn([&host, call = std::move(call), entry, reply = std::move(reply)]() mutable {
    run_entry(host, call, entry, reply);
  });
  return true;
}

std::string command_not_found_text(const std::string& name) { return "Command " + name + " not found"; }

const std::vector<std::string>& command_names() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (const auto& [name, entry] : table()) out.emplace_back(name);
    std::sort(out.begin(), out.end());
    return out;
  }();
  return names;
}

}  // namespace qy
