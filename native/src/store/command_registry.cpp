#include "store/command_registry.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>

#include "store/args_text.h"
#include "store/fast_json.h"
#include "util/json_util.h"

namespace qy {

namespace {

// The arguments as one object text, the bytes member first, as an array of numbers.
std::string joined_text(const JsonArgsText& args) {
  std::string out;
  out.reserve(args.bytes_key.size() + args.bytes.size() * 4 + args.text.size() + 8);
  out += '{';
  out += json_quote(args.bytes_key);
  out += ':';
  append_byte_array(out, args.bytes.data(), args.bytes.size());
  if (args.text.size() > 2) {
    out += ',';
    out.append(args.text, 1, std::string::npos);
  } else {
    out += '}';
  }
  return out;
}

}  // namespace

Args::Args(DispatchHost& host, const CommandCall& call) : host_(host), call_(call) {
  const auto* args = std::get_if<JsonArgsText>(&call.args);
  if (!args) return;
  members_ = split_top_level_members(args->text);
  if (!args->bytes_key.empty()) {
    if (members_) {
      if (!members_->contains(args->bytes_key)) bytes_member_ = args;
    } else {
      // Text the scanner cannot split is read as one with the bytes, the way any other text is.
      joined_ = joined_text(*args);
      members_ = split_top_level_members(joined_);
    }
  }
  // Not an object the scanner can split: read it whole (a non-object means every key is absent).
  if (!members_) {
    auto parsed = parse_json(joined_.empty() ? args->text : joined_);
    whole_ = parsed ? std::move(*parsed) : json();
    has_whole_ = true;
  }
}

bool Args::is_bytes_member(std::string_view key) const {
  return bytes_member_ && key == bytes_member_->bytes_key;
}

Result<std::reference_wrapper<AppState>> Args::state() const {
  AppState* s = host_.state ? host_.state() : nullptr;
  if (!s)
    return fail("state not registered for key `state` on command `" + call_.name +
                "`: the shared state is not registered");
  return std::ref(*s);
}

AppHandle& Args::app() const {
  static DesktopAppHandle fallback;  // holds nothing: one serves every call without a host handle
  return host_.app ? *host_.app : fallback;
}

Result<std::string> Args::text(const char* key) const {
  auto v = lookup(key);
  if (!v) return fail(v.error());
  if (!(*v)->is_string()) return fail(wrap(key, invalid_type(**v, "a string")));
  return (*v)->get<std::string>();
}

Result<std::optional<std::string>> Args::optional_text(const char* key) const {
  if (std::holds_alternative<RawBytes>(call_.args)) return fail(wrap(key, bytes_payload(key)));
  auto found = find(key);
  if (!found) return fail(found.error());
  const json* v = *found;
  if (!v || v->is_null()) return std::optional<std::string>();
  if (!v->is_string()) return fail(wrap(key, invalid_type(*v, "a string")));
  return std::optional<std::string>(v->get<std::string>());
}

Result<std::vector<uint8_t>> Args::bytes(const char* key) const {
  if (is_bytes_member(key) && !bytes_taken_ && !parsed_.contains(key)) {
    bytes_taken_ = true;
    return std::move(bytes_member_->bytes);
  }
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

Result<json> Args::value(const char* key) const {
  auto v = lookup(key);
  if (!v) return fail(v.error());
  return **v;
}

Result<std::vector<json>> Args::list(const char* key) const {
  auto v = lookup(key);
  if (!v) return fail(v.error());
  if (!(*v)->is_array()) return fail(wrap(key, invalid_type(**v, "a sequence")));
  return (*v)->get<std::vector<json>>();
}

Result<json> Args::record_value() const { return value("input"); }

const json& Args::object() const {
  static const json null_value;
  if (const auto* text = std::get_if<JsonArgsText>(&call_.args); text && !has_whole_) {
    auto parsed = parse_json(joined_.empty() ? text->text : joined_);
    whole_ = parsed ? std::move(*parsed) : json();
    has_whole_ = true;
    if (bytes_member_ && whole_.is_object()) whole_[bytes_member_->bytes_key] = json(bytes_member_->bytes);
  }
  if (has_whole_) return whole_;
  const auto* parsed = std::get_if<json>(&call_.args);
  return parsed ? *parsed : null_value;
}

Result<const json*> Args::find(const char* key) const {
  if (members_) {
    if (is_bytes_member(key)) {
      auto cached = parsed_.find(key);
      if (cached == parsed_.end()) cached = parsed_.emplace(key, json(bytes_member_->bytes)).first;
      return &*cached->second;
    }
    auto it = members_->find(key);
    if (it == members_->end()) return nullptr;
    auto cached = parsed_.find(key);
    if (cached == parsed_.end()) {
      auto v = parse_json(it->second);
      // Too deep is said as such; the scanner's other oddities read as null, as they always have.
      if (!v && exceeds_json_depth(it->second)) v = fail(wrap(key, json_depth_text()));
      else if (!v) v = json();
      cached = parsed_.emplace(key, std::move(v)).first;
    }
    if (!cached->second) return fail(cached->second.error());
    return &*cached->second;
  }
  const auto* obj = has_whole_ ? &whole_ : std::get_if<json>(&call_.args);
  if (!obj || !obj->is_object()) return nullptr;
  auto it = obj->find(key);
  return it == obj->end() ? nullptr : &*it;
}

Result<const json*> Args::lookup(const char* key) const {
  if (std::holds_alternative<RawBytes>(call_.args)) return fail(wrap(key, bytes_payload(key)));
  auto v = find(key);
  if (!v) return fail(v.error());
  if (!*v) return fail(wrap(key, "command " + call_.name + " missing required key " + key));
  return *v;
}

std::string Args::bytes_payload(const char* key) const {
  return "command " + call_.name + " expected a value for key " + key +
         " but the IPC call used a bytes payload";
}

std::string Args::wrap(const char* key, const std::string& inner) const {
  return std::string("invalid args `") + key + "` for command `" + call_.name + "`: " + inner;
}

CallTracker::Ticket::Ticket(CallTracker* tracker) : tracker_(tracker) {
  if (!tracker_) return;
  std::lock_guard lock(tracker_->mutex_);
  ++tracker_->calls_;
}

CallTracker::Ticket::~Ticket() {
  if (!tracker_) return;
  std::lock_guard lock(tracker_->mutex_);
  if (--tracker_->calls_ == 0) tracker_->idle_.notify_all();
}

bool CallTracker::wait_idle(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return idle_.wait_for(lock, limit, [this] { return calls_ == 0; });
}

size_t CallTracker::in_flight() {
  std::lock_guard lock(mutex_);
  return calls_;
}

Reply answer_once(Reply respond, std::string name, CallTracker* calls) {
  struct State {
    explicit State(CallTracker* calls) : ticket(calls) {}
    // Declared first, so it is released last: after the answer below, once nothing of the call is left.
    CallTracker::Ticket ticket;
    Reply respond;
    std::string name;
    std::atomic<bool> done{false};
    ~State() {
      if (!done.exchange(true) && respond) respond(fail("command " + name + " ended without an answer"));
    }
  };
  auto st = std::make_shared<State>(calls);
  st->respond = std::move(respond);
  st->name = std::move(name);
  return [st](Result<JsonText> r) {
    if (!st->done.exchange(true) && st->respond) st->respond(std::move(r));
  };
}

void CommandRegistry::add(std::string_view name, bool async, Handler run) {
  if (!rows_.emplace(std::string(name), Entry{async, std::move(run)}).second)
    throw std::logic_error("command registered twice: " + std::string(name));
}

const CommandRegistry::Entry* CommandRegistry::find(std::string_view name) const {
  auto it = rows_.find(name);
  return it == rows_.end() ? nullptr : &it->second;
}

std::vector<std::string> CommandRegistry::names() const {
  std::vector<std::string> out;
  out.reserve(rows_.size());
  for (const auto& [name, entry] : rows_) out.push_back(name);
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace qy
