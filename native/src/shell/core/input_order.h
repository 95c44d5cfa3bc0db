// Keys and the pointer reach the page in the order they were typed and pressed. WebKit hands a view's key
// events and its pointer events to the web process on two queues of their own, each sending its next event
// once the page has handled the one before: while the page is busy (a loaded machine, a heavy field), an
// event of one queue goes ahead of events of the other still waiting. A click or a move of the pointer after
// keys then goes first, and those keys land in the field or on the button the click chose (or on the list
// row a move took the focus to); keys after a click go ahead of it, into the field it was to leave. So the
// shell holds an event while events of the other kind it handed to the view are not yet in the page, and
// everything that comes after it, until the page has seen them; then it hands them over in their order.
// This is the bookkeeping of that, without GTK: `Event` is the window system's event. Main thread only.
#pragma once
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

namespace qy::shell {

enum class InputKind {
  KeyPress,    // counted: the page counts its key downs
  KeyRelease,
  Button,      // a press or release of the primary button alone, counted: the page counts its pointer downs and ups
  PointerMove  // a move, a scroll, a double press as such: each acts where the pointer is
};

template <class Event>
class InputOrder {
 public:
  // An event arrived for the view: true when it must wait (the caller then passes it to hold()); false
  // when it goes to the view now.
  bool must_wait(InputKind kind) {
    if (!held_.empty() || waits(kind)) return true;
    count(kind);
    return false;
  }
  void hold(InputKind kind, Event event) { held_.push_back({kind, std::move(event)}); }

  // A button event counted here that never reached the page (the window took it: a resize from its edge).
  void withdrawn_button() {
    if (buttons_sent_ > buttons_seen_) --buttons_sent_;
  }

  // Whether to ask the page what it has seen: the held event waits for events handed over before it. At
  // most one ask is open; `ask` is its number, for its answer and its time-out.
  bool ask_due() const { return !asking_ && !held_.empty(); }
  std::uint64_t start_ask() {
    asking_ = true;
    return ++ask_;
  }
  // The open ask's number, 0 when none is open.
  std::uint64_t open_ask() const { return asking_ ? ask_ : 0; }
  std::uint64_t keys_sent() const { return keys_sent_; }
  std::uint64_t buttons_sent() const { return buttons_sent_; }

  // The page's answer to ask `ask`: it has seen `keys` keys and `buttons` button events in all. Its counts
  // are the truth from then on: they may be more than were handed over here (a test driver's input), or
  // fewer when the page stopped waiting for events that never reached it. Gives the events that may go now,
  // in their order.
  std::vector<Event> answered(std::uint64_t ask, std::uint64_t keys, std::uint64_t buttons) {
    if (!asking_ || ask != ask_) return {};
    asking_ = false;
    keys_sent_ = keys_seen_ = keys;
    buttons_sent_ = buttons_seen_ = buttons;
    return release();
  }
  // Ask `ask` went unanswered (a page that hangs or has gone): what waits goes now.
  std::vector<Event> gave_up(std::uint64_t ask) {
    if (!asking_ || ask != ask_) return {};
    asking_ = false;
    keys_seen_ = keys_sent_;
    buttons_seen_ = buttons_sent_;
    return release();
  }
  // A new page counts from nought; whatever waits goes to it.
  std::vector<Event> page_changed() {
    asking_ = false;
    ++ask_;
    keys_sent_ = keys_seen_ = buttons_sent_ = buttons_seen_ = 0;
    return release();
  }

 private:
  struct Held {
    InputKind kind;
    Event event;
  };
  static bool is_key(InputKind kind) { return kind == InputKind::KeyPress || kind == InputKind::KeyRelease; }
  // A key waits for the button events before it, a pointer event for the keys before it.
  bool waits(InputKind kind) const {
    return is_key(kind) ? buttons_sent_ > buttons_seen_ : keys_sent_ > keys_seen_;
  }
  void count(InputKind kind) {
    if (kind == InputKind::KeyPress) ++keys_sent_;
    if (kind == InputKind::Button) ++buttons_sent_;
  }
  // Hands over what is held up to the next event that must wait for events handed over before it.
  std::vector<Event> release() {
    std::vector<Event> out;
    while (!held_.empty() && !waits(held_.front().kind)) {
      count(held_.front().kind);
      out.push_back(std::move(held_.front().event));
      held_.pop_front();
    }
    return out;
  }

  std::deque<Held> held_;
  std::uint64_t keys_sent_ = 0;  // key presses handed to the view
  std::uint64_t keys_seen_ = 0;  // of those, the ones the page has reported
  std::uint64_t buttons_sent_ = 0;
  std::uint64_t buttons_seen_ = 0;
  std::uint64_t ask_ = 0;
  bool asking_ = false;
};

}  // namespace qy::shell
