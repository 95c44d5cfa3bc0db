// The one command registry: each area registers its rows beside its bodies (`register_store_commands`,
// `register_provider_commands`, `register_account_commands`, the shell's plugin rows), with typed argument
// adapters; one argument reader (`Args`) and one answer-once guard (`answer_once`) serve them all.
// It lives in the lowest layer that has commands, so that every area above can register into it.
// Threads: rows are registered once, before the first call; lookups from any thread.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "runtime/runtime.h"
#include "store/app_state.h"
#include "util/json_util.h"
#include "util/result.h"

namespace qy {

// Counts a host's calls from their dispatch until the last copy of their reply is gone, which is when no
// task, request or callback of theirs can still reach the state; so the state can be ended safely.
class CallTracker {
 public:
  // Held by a call: counts it in flight until destroyed.
  class Ticket {
   public:
    explicit Ticket(CallTracker* tracker);
    ~Ticket();
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;

   private:
    CallTracker* tracker_;
  };

  // True once no call is in flight; false when `limit` passes first.
  bool wait_idle(std::chrono::milliseconds limit);
  size_t in_flight();

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  size_t calls_ = 0;
};

// What a command may ask of its host: the state registry, the application handle, the runtime.
struct DispatchHost {
  // The registered AppState, or null before the setup step has handed it over. The state must outlive
  // every call in flight: in the program it is never destroyed; elsewhere its owner waits on `calls`.
  std::function<AppState*()> state;
  AppHandle* app = nullptr;
  TaskRuntime* runtime = nullptr;
  // When set, every call is counted in flight until the last copy of its reply is gone.
  CallTracker* calls = nullptr;
};

using RawBytes = std::vector<uint8_t>;

// Arguments as the JSON text the page sent.
struct JsonArgsText {
  std::string text;
  // One member more, sent as bytes beside the others (the page's upload): its key, and the bytes as they
  // came. A member of the same key in `text` wins, as a later member does.
  std::string bytes_key = {};
  RawBytes bytes = {};
};

struct CommandCall {
  std::string name;
  // The call's body: JSON (parsed, or as text), or raw bytes when the page sent bytes.
  std::variant<json, RawBytes, JsonArgsText> args;
  // Answers the page once: the result's JSON text, or the error text.
  Reply respond;
};

// Takes the arguments of one call by key and kind, with the wrapped error texts
// ("invalid args `key` for command `name`: ..."). The argument text is read once, when the call comes
// in; the values and the bytes are handed over to the row (each key is taken once).
class Args {
 public:
  // Takes over the call's arguments and reads them, unless the row reads none (`read_args` false: every
  // key is then absent); the call keeps its name and responder.
  Args(DispatchHost& host, CommandCall& call, bool read_args = true);

  Result<std::reference_wrapper<AppState>> state() const;
  AppHandle& app() const;
  Result<std::string> text(const char* key) const;
  Result<std::optional<std::string>> optional_text(const char* key) const;
  Result<std::vector<uint8_t>> bytes(const char* key);
  Result<json> value(const char* key);
  Result<std::vector<json>> list(const char* key);
  Result<json> record_value();  // the value under `input`
  // The argument object as a whole, for rows that read it themselves (null when the text does not parse,
  // or for bytes); the member that came as bytes is in it as its array of numbers.
  json object() const;
  std::string wrap(const char* key, const std::string& inner) const;
  const std::string& command() const { return command_; }

 private:
  // The value under `key`, or the error that taking it gives.
  Result<const json*> lookup(const char* key) const;
  // Hands the value under `key` over (the key is then absent).
  Result<json> take(const char* key);
  bool is_bytes_member(std::string_view key) const;
  std::string missing(const char* key) const;

  DispatchHost& host_;
  const std::string& command_;
  bool raw_bytes_ = false;
  // The argument object (null when there is none), or the reader's reason why its text does not parse.
  Result<ArgumentObject> args_;
  // The member that came as bytes beside the text, until it is taken (its key empty when none).
  std::string bytes_key_;
  RawBytes bytes_;
};

// Answers exactly once, from any thread: later calls are dropped, and a call whose body forgot to answer
// is answered when the last copy of its reply goes away. With `calls`, the call counts in flight until then.
Reply answer_once(Reply respond, std::string name, CallTracker* calls = nullptr);

// The typed argument adapters: each names how one parameter of a body is taken, in the order of the
// body's parameters (which is the order the arguments are decoded in, and so which error wins).
namespace arg {
struct State {};
struct App {};
struct Text {
  const char* key;
};
struct OptionalText {
  const char* key;
};
struct Bytes {
  const char* key;
};
struct Value {
  const char* key;
};
struct List {
  const char* key;
};
template <class R>
struct Record {
  Result<R> (*decode)(const json&);
};

inline constexpr State state{};  // the shared state, as `AppState&`
inline constexpr App app{};      // the application handle
inline Text text(const char* key) { return {key}; }
inline OptionalText optional_text(const char* key) { return {key}; }
inline Bytes bytes(const char* key) { return {key}; }
inline Value value(const char* key) { return {key}; }
inline List list(const char* key) { return {key}; }
template <class R>
Record<R> record(Result<R> (*decode)(const json&)) {
  return {decode};
}

inline Result<std::reference_wrapper<AppState>> take(const Args& a, State) { return a.state(); }
inline Result<std::reference_wrapper<AppHandle>> take(const Args& a, App) { return std::ref(a.app()); }
inline Result<std::string> take(const Args& a, Text t) { return a.text(t.key); }
inline Result<std::optional<std::string>> take(const Args& a, OptionalText t) {
  return a.optional_text(t.key);
}
inline Result<std::vector<uint8_t>> take(Args& a, Bytes t) { return a.bytes(t.key); }
inline Result<json> take(Args& a, Value t) { return a.value(t.key); }
inline Result<std::vector<json>> take(Args& a, List t) { return a.list(t.key); }
template <class R>
Result<R> take(Args& a, Record<R> r) {
  auto v = a.record_value();
  if (!v) return fail(v.error());
  auto decoded = r.decode(*v);
  if (!decoded) return fail(a.wrap("input", decoded.error()));
  return decoded;
}

// Takes every argument in order, answering the first error; then calls `done` with all of them.
template <class Done>
void take_all(Args&, const Reply&, Done&& done) {
  done();
}
template <class Done, class Adapter, class... Rest>
void take_all(Args& a, const Reply& reply, Done&& done, const Adapter& adapter, const Rest&... rest) {
  auto taken = take(a, adapter);
  if (!taken) return reply(fail(taken.error()));
  take_all(
      a, reply, [&](auto&&... more) { done(std::move(*taken), std::forward<decltype(more)>(more)...); },
      rest...);
}
}  // namespace arg

class CommandRegistry {
 public:
  using Handler = std::function<void(Args&, const Reply&)>;
  struct Entry {
    bool async;  // run on a runtime task
    Handler run;
    // False for a row that takes only the state and the application handle: its call's arguments are
    // never read, so they may be anything.
    bool reads_args = true;
  };

  // A body that returns its answer: `Result<JsonText> body(params...)`, run on the caller's thread.
  template <class Body, class... Adapters>
  void sync(std::string_view name, Body body, Adapters... adapters) {
    add(name, false,
        [body, adapters...](Args& a, const Reply& reply) {
          arg::take_all(
              a, reply, [&](auto&&... v) { reply(body(std::forward<decltype(v)>(v)...)); }, adapters...);
        },
        keyed<Adapters...>());
  }

  // A body that answers later: `void body(params..., Reply)`, started on a runtime task. An exception
  // that escapes it, or a task it spawns, answers the call ("command NAME failed: WHAT").
  template <class Body, class... Adapters>
  void async(std::string_view name, Body body, Adapters... adapters) {
    add(name, true,
        [body, adapters...](Args& a, const Reply& reply) {
          arg::take_all(
              a, reply, [&](auto&&... v) { body(std::forward<decltype(v)>(v)..., reply); }, adapters...);
        },
        keyed<Adapters...>());
  }

  // A row written by hand, for bodies that read their arguments themselves.
  void add(std::string_view name, bool async, Handler run, bool reads_args = true);

  const Entry* find(std::string_view name) const;
  // Every registered name, sorted.
  std::vector<std::string> names() const;

 private:
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
  };
  std::unordered_map<std::string, Entry, NameHash, std::equal_to<>> rows_;

  // Whether any adapter takes an argument by its key.
  template <class... Adapters>
  static constexpr bool keyed() {
    return (... || !(std::is_same_v<Adapters, arg::State> || std::is_same_v<Adapters, arg::App>));
  }
};

}  // namespace qy
