/*
 * Maps command names to handlers, gives a handler typed access to its arguments, and sees that a
 * call is answered once. Args takes over the call's arguments, which arrive as text, parsed JSON
 * or raw bytes, and its readers share lookup, so their errors name both key and command. Some
 * readers move the value out, after which that key is gone for later reads and for object().
 * answer_once ties the reply to a CallTracker ticket, which is how wait_idle learns that calls
 * have ended.
 */
#include "store/command_registry.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>

#include "util/json_util.h"

namespace qy {

namespace {

// The arguments of a call that came parsed, or as bytes (whose every key fails).
Result<ArgumentObject> parsed_args(json value) {
  ArgumentObject out;
  out.value = std::move(value);
  return out;
}

// Reads a JSON array of integers 0..255; the reader's error for anything else.
Result<std::vector<uint8_t>> byte_array(const json& arr) {
  if (!arr.is_array()) return fail(invalid_type(arr, "a sequence"));
  std::vector<uint8_t> out;
  out.reserve(arr.size());
  for (const auto& e : arr) {
    if (!e.is_number_unsigned() && !e.is_number_integer()) return fail(invalid_type(e, "u8"));
    // A number built in code from a signed int is stored signed even when it is not negative, so
    // the signed branch checks both ends.
    const bool in_range = e.is_number_unsigned() ? e.get<uint64_t>() <= 255
                                                 : (e.get<int64_t>() >= 0 && e.get<int64_t>() <= 255);
    if (!in_range) return fail("invalid value: " + describe_json_value(e) + ", expected u8");
    out.push_back(static_cast<uint8_t>(e.get<int64_t>()));
  }
  return out;
}

}  // namespace

Args::Args(DispatchHost& host, CommandCall& call, bool read_args)
    : host_(host), command_(call.name), args_(parsed_args(json())) {
  // The call's arguments then stay unmoved and args_ holds a null value, so a required key reads
  // as missing.
  if (!read_args) return;
  if (auto* text = std::get_if<JsonArgsText>(&call.args)) {
    args_ = parse_argument_object(text->text);
    // A member of the same key in the text wins; so does a text that does not parse, which says why.
    if (!text->bytes_key.empty() && args_ && !(args_->value.is_object() && args_->value.contains(text->bytes_key))) {
      bytes_key_ = std::move(text->bytes_key);
      bytes_ = std::move(text->bytes);
    }
  } else if (auto* parsed = std::get_if<json>(&call.args)) {
    args_ = parsed_args(std::move(*parsed));
  } else {
    raw_bytes_ = true;
  }
}

// An empty bytes_key_ means that no member came as separate bytes, or that it was already taken.
// Clearing the key marks the move, so a second read falls through to the parsed object and reports
// the key missing.
bool Args::is_bytes_member(std::string_view key) const { return !bytes_key_.empty() && key == bytes_key_; }

Result<std::reference_wrapper<AppState>> Args::state() const {
  AppState* s = host_.state ? host_.state() : nullptr;
  if (!s)
    return fail("state not registered for key `state` on command `" + command_ +
                "`: the shared state is not registered");
  return std::ref(*s);
}

AppHandle& Args::app() const {
  static DesktopAppHandle fallback;  // holds nothing: one serves every call without a host handle
  return host_.app ? *host_.app : fallback;
}

Result<std::string> Args::text(const char* key) const {
  // The separate bytes are not in the parsed object, so lookup would call the key missing. An
  // empty array is enough to report the wrong type without converting the bytes.
  if (is_bytes_member(key)) return fail(wrap(key, invalid_type(json::array(), "a string")));
  auto v = lookup(key);
  if (!v) return fail(v.error());
  if (!*v) return fail(missing(key));
  if (!(*v)->is_string()) return fail(wrap(key, invalid_type(**v, "a string")));
  return (*v)->get<std::string>();
}

Result<std::optional<std::string>> Args::optional_text(const char* key) const {
  if (is_bytes_member(key)) return fail(wrap(key, invalid_type(json::array(), "a string")));
  auto found = lookup(key);
  if (!found) return fail(found.error());
  const json* v = *found;
  // An absent key and an explicit null both give an empty optional; a value of another type is
  // still an error.
  if (!v || v->is_null()) return std::optional<std::string>();
  if (!v->is_string()) return fail(wrap(key, invalid_type(*v, "a string")));
  return std::optional<std::string>(v->get<std::string>());
}

// Separate bytes are moved out and can be read once. An array in the parsed object is converted
// into a new vector and stays there for later reads.
Result<std::vector<uint8_t>> Args::bytes(const char* key) {
  if (is_bytes_member(key)) {
    bytes_key_.clear();
    return std::move(bytes_);
  }
  auto v = lookup(key);
  if (!v) return fail(v.error());
  if (!*v) return fail(missing(key));
  auto out = byte_array(**v);
  if (!out) return fail(wrap(key, out.error()));
  return out;
}

Result<json> Args::value(const char* key) { return take(key); }

// The member is taken before its type is checked, so it is gone even when this fails.
Result<std::vector<json>> Args::list(const char* key) {
  auto v = take(key);
  if (!v) return fail(v.error());
  if (!v->is_array()) return fail(wrap(key, invalid_type(*v, "a sequence")));
  return std::move(v->get_ref<json::array_t&>());
}

Result<json> Args::record_value() { return value("input"); }

// Builds a copy with the separate bytes put back as an array of numbers, so a large byte member is
// costly here. Arguments that failed to parse give null, without the error.
json Args::object() const {
  if (!args_) return json();
  json whole = args_->value;
  if (!bytes_key_.empty() && whole.is_object()) whole[bytes_key_] = json(bytes_);
  return whole;
}

// Gives an error, nullptr for an absent key, or a pointer into args_ that holds until take removes
// that member. Raw bytes are tested first because args_ is then just a null value, which would
// pass for a missing key.
Result<const json*> Args::lookup(const char* key) const {
  if (raw_bytes_)
    return fail(wrap(key, "command " + command_ + " expected a value for key " + key +
                              " but the IPC call used a bytes payload"));
  if (!args_) return fail(wrap(key, args_.error()));
  // Only the keys listed here fail; the other members stay readable.
  if (std::find(args_->too_deep.begin(), args_->too_deep.end(), key) != args_->too_deep.end())
    return fail(wrap(key, json_depth_text()));
  const json& obj = args_->value;
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

Result<json> Args::take(const char* key) {
  if (is_bytes_member(key)) {
    bytes_key_.clear();
    return json(std::move(bytes_));
  }
  auto v = lookup(key);
  if (!v) return fail(v.error());
  if (!*v) return fail(missing(key));
  // Unlinks the member and moves its value out, which avoids copying a large one. The checks above
  // prove that the key exists, without which the extracted node would be empty.
  return std::move(args_->value.get_ref<json::object_t&>().extract(key).mapped());
}

std::string Args::missing(const char* key) const {
  return wrap(key, "command " + command_ + " missing required key " + key);
}

std::string Args::wrap(const char* key, const std::string& inner) const {
  return std::string("invalid args `") + key + "` for command `" + command_ + "`: " + inner;
}

CallTracker::Ticket::Ticket(CallTracker* tracker) : tracker_(tracker) {
  if (!tracker_) return;
  std::lock_guard lock(tracker_->mutex_);
  ++tracker_->calls_;
}

CallTracker::Ticket::~Ticket() {
  if (!tracker_) return;
  std::lock_guard lock(tracker_->mutex_);
  // Notifying under the mutex keeps a waiter from seeing zero and going on, perhaps to destroy the
  // tracker, before notify_all has finished.
  if (--tracker_->calls_ == 0) tracker_->idle_.notify_all();
}

// False means the limit passed with calls still counted. True says only that the count was zero at
// that moment; a later ticket can raise it again.
bool CallTracker::wait_idle(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return idle_.wait_for(lock, limit, [this] { return calls_ == 0; });
}

size_t CallTracker::in_flight() {
  std::lock_guard lock(mutex_);
  return calls_;
}

// Copies of the returned reply share one State. The first answer goes through and later ones are
// dropped; if the last copy goes away unanswered, the destructor sends a failure. The ticket
// counts the call until that last copy is gone, even when the answer went out long before.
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
    // The exchange is atomic, so of two threads answering together just one sees false and
    // responds.
    if (!st->done.exchange(true) && st->respond) st->respond(std::move(r));
  };
}

void CommandRegistry::add(std::string_view name, bool async, Handler run, bool reads_args) {
  // emplace keeps the existing row when the name is taken, so a duplicate throws and never
  // replaces the first handler.
  if (!rows_.emplace(std::string(name), Entry{async, std::move(run), reads_args}).second)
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
  // Sorted so that the result does not depend on the order in which rows_ is walked.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace qy
