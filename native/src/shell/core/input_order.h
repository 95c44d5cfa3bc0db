// Keys and clicks reach the page in the order they were typed and pressed. WebKit hands a view's key events
// and its pointer events to the web process on two queues of their own, each sending its next event once
// the page has handled the one before: while the page is busy with keys (a loaded machine, a heavy field),
// a click or a move of the pointer after them goes ahead of the keys still waiting, and those keys land in
// the field or on the button the click chose (or on the list row a move took the focus to). So the shell
// holds a pointer event while keys it handed to the view are not yet in the page, and everything that comes
// after it, until the page has seen those keys; then it hands them over in their order. This is the bookkeeping of that, without GTK: `Event` is the window system's event. Main
// thread only.
#pragma once
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

namespace qy::shell {

enum class InputKind {
  KeyPress,
  Pointer,  // a press of a pointer button, a move, a scroll: each acts where the pointer is
  Other,    // a key or button release
};

template <class Event>
class InputOrder {
 public:
  // An event arrived for the view: true when it must wait (the caller then passes it to hold()); false
  // when it goes to the view now.
  bool must_wait(InputKind kind) {
    if (!held_.empty()) return true;
    if (kind == InputKind::Pointer && sent_ > seen_) return true;
    if (kind == InputKind::KeyPress) ++sent_;
    return false;
  }
  void hold(InputKind kind, Event event) { held_.push_back({kind, std::move(event)}); }

  // The keys to ask the page for, when an ask is due: the held pointer event waits for every key handed
  // over before it. At most one ask is open; `ask` is its number, for its answer and its time-out.
  bool ask_due() const { return !asking_ && !held_.empty() && held_.front().kind == InputKind::Pointer; }
  std::uint64_t start_ask() {
    asking_ = true;
    return ++ask_;
  }
  std::uint64_t keys_sent() const { return sent_; }

  // The page's answer to ask `ask`: it has seen `seen` keys in all. Its count is the truth from then on: it
  // may be more than were handed over here (keys a test driver typed), or fewer when the page stopped
  // waiting for keys that never reached it. Gives the events that may go now, in their order.
  std::vector<Event> answered(std::uint64_t ask, std::uint64_t seen) {
    if (!asking_ || ask != ask_) return {};
    asking_ = false;
    sent_ = seen_ = seen;
    return release();
  }
  // Ask `ask` went unanswered (a page that hangs or has gone): what waits goes now.
  std::vector<Event> gave_up(std::uint64_t ask) {
    if (!asking_ || ask != ask_) return {};
    asking_ = false;
    seen_ = sent_;
    return release();
  }
  // A new page counts its keys from nought; whatever waits goes to it.
  std::vector<Event> page_changed() {
    asking_ = false;
    ++ask_;
    sent_ = seen_ = 0;
    return release();
  }

 private:
  struct Held {
    InputKind kind;
    Event event;
  };
  // Hands over what is held up to the next pointer event that must wait for keys handed over before it.
  std::vector<Event> release() {
    std::vector<Event> out;
    while (!held_.empty()) {
      Held& next = held_.front();
      if (next.kind == InputKind::Pointer && sent_ > seen_) break;
      if (next.kind == InputKind::KeyPress) ++sent_;
      out.push_back(std::move(next.event));
      held_.pop_front();
    }
    return out;
  }

  std::deque<Held> held_;
  std::uint64_t sent_ = 0;  // key presses handed to the view
  std::uint64_t seen_ = 0;  // of those, the ones the page has reported
  std::uint64_t ask_ = 0;
  bool asking_ = false;
};

}  // namespace qy::shell
