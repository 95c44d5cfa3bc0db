// Keys and the pointer reach the page in their order (shell/core/input_order.h): the view's input events pass
// here first; one that must wait for events of the other kind, and everything after it, is held and handed
// to the view once the page (the bridge's world, bridge_world.js) says it has seen them.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <tuple>
#include <utility>
#include <vector>

#include "shell/shell.h"

namespace qy::shell {
namespace {

// How long a held event waits for the page's answer before the window looks again. The page itself stops
// waiting once two seconds pass with no event coming in (bridge_world.js), and waits for as long as a busy
// page is still taking its events in: the window goes on waiting while the web process answers WebKit, and
// gives up on one that hangs, or after kAnswerWaitMaxMs in all.
constexpr guint kAnswerWaitMs = 4000;
constexpr gint64 kAnswerWaitMaxMs = 30000;

bool is_input(const GdkEvent* event) {
  switch (event->type) {
    case GDK_KEY_PRESS:
    case GDK_KEY_RELEASE:
    case GDK_BUTTON_PRESS:
    case GDK_2BUTTON_PRESS:
    case GDK_3BUTTON_PRESS:
    case GDK_BUTTON_RELEASE:
    case GDK_MOTION_NOTIFY:
    case GDK_SCROLL:
      return true;
    default:
      return false;
  }
}

// The page counts a pointer down and up of the primary button alone (bridge_world.js): the other buttons' do
// not all reach it (a right press's release goes to its menu, a middle press gives no pointer down), and
// while another button is held the primary's press and release are pointer moves to the page.
bool is_lone_primary(const GdkEventButton& button) {
  constexpr guint kOthers = GDK_BUTTON2_MASK | GDK_BUTTON3_MASK | GDK_BUTTON4_MASK | GDK_BUTTON5_MASK;
  return button.button == GDK_BUTTON_PRIMARY && (button.state & kOthers) == 0;
}

InputKind kind_of(const GdkEvent* event) {
  switch (event->type) {
    case GDK_KEY_PRESS:
      return InputKind::KeyPress;
    case GDK_KEY_RELEASE:
      return InputKind::KeyRelease;
    case GDK_BUTTON_PRESS:
    case GDK_BUTTON_RELEASE:
      return is_lone_primary(event->button) ? InputKind::Button : InputKind::PointerMove;
    default:
      // A move, a scroll, and the double and triple presses GTK adds (WebKit counts clicks itself).
      return InputKind::PointerMove;
  }
}

// A key event WebKit gives back to GTK (one the page did not take, a lone Shift say) comes through the view
// once more, the same event: it is neither counted again nor held, or WebKit would take it for a new key.
using KeySignature = std::tuple<GdkEventType, guint32, guint16, guint, guint>;
KeySignature signature(const GdkEventKey& key) {
  return {key.type, key.time, key.hardware_keycode, key.keyval, key.state};
}
bool came_before(const GdkEvent* event) {
  static std::deque<KeySignature> recent;
  if (event->type != GDK_KEY_PRESS && event->type != GDK_KEY_RELEASE) return false;
  const KeySignature key = signature(event->key);
  if (std::find(recent.begin(), recent.end(), key) != recent.end()) return true;
  recent.push_back(key);
  if (recent.size() > 256) recent.pop_front();
  return false;
}

void ask_if_due(Shell& s);

// The open ask is answered or given up: its time-out has nothing left to do.
void drop_answer_timer(Shell& s) {
  if (s.input_answer_timer) g_source_remove(s.input_answer_timer);
  s.input_answer_timer = 0;
}

void hand_over(Shell& s, std::vector<OwnedEvent> events) {
  for (OwnedEvent& event : events) {
    if (!s.view) break;
    s.handing_over_input = true;
    gtk_widget_event(GTK_WIDGET(s.view), event.get());
    s.handing_over_input = false;
  }
  ask_if_due(s);
}

gpointer as_data(std::uint64_t ask) { return reinterpret_cast<gpointer>(static_cast<std::uintptr_t>(ask)); }
std::uint64_t as_ask(gpointer data) { return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(data)); }

// The page's answer: [keys, buttons] it has seen.
bool read_counts(JSCValue* value, double& keys, double& buttons) {
  if (!value || !jsc_value_is_array(value)) return false;
  g_autoptr(JSCValue) k = jsc_value_object_get_property_at_index(value, 0);
  g_autoptr(JSCValue) b = jsc_value_object_get_property_at_index(value, 1);
  if (!jsc_value_is_number(k) || !jsc_value_is_number(b)) return false;
  keys = jsc_value_to_double(k);
  buttons = jsc_value_to_double(b);
  return keys >= 0 && buttons >= 0;
}

void on_seen(GObject* view, GAsyncResult* result, gpointer data) {
  const std::uint64_t ask = as_ask(data);
  g_autoptr(GError) error = nullptr;
  g_autoptr(JSCValue) value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  double keys = 0, buttons = 0;
  Shell& s = shell();
  if (ask == s.input.open_ask()) drop_answer_timer(s);
  // No answer (a page without the bridge, or one that has gone): what waits goes now.
  if (read_counts(value, keys, buttons))
    hand_over(s, s.input.answered(ask, static_cast<std::uint64_t>(keys), static_cast<std::uint64_t>(buttons)));
  else
    hand_over(s, s.input.gave_up(ask));
}

gboolean on_answer_overdue(gpointer data) {
  Shell& s = shell();
  const bool alive = s.view && webkit_web_view_get_is_web_process_responsive(s.view);
  if (alive && g_get_monotonic_time() / 1000 - s.input_asked_at_ms < kAnswerWaitMaxMs) return G_SOURCE_CONTINUE;
  s.input_answer_timer = 0;
  hand_over(s, s.input.gave_up(as_ask(data)));
  return G_SOURCE_REMOVE;
}

void ask_if_due(Shell& s) {
  if (!s.view || !s.input.ask_due()) return;
  const std::uint64_t ask = s.input.start_ask();
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert(&args, "keys", "d", static_cast<double>(s.input.keys_sent()));
  g_variant_dict_insert(&args, "buttons", "d", static_cast<double>(s.input.buttons_sent()));
  webkit_web_view_call_async_javascript_function(s.view, "return window.__qyInputSeen(keys, buttons);", -1,
                                                 g_variant_dict_end(&args), kBridgeWorld, nullptr, nullptr,
                                                 on_seen, as_data(ask));
  s.input_asked_at_ms = g_get_monotonic_time() / 1000;
  s.input_answer_timer = g_timeout_add(kAnswerWaitMs, on_answer_overdue, as_data(ask));
}

// Before every handler of the view's, WebKit's own among them.
gboolean on_view_event(GtkWidget*, GdkEvent* event, gpointer) {
  Shell& s = shell();
  if (s.handing_over_input || !is_input(event) || came_before(event)) return FALSE;
  const InputKind kind = kind_of(event);
  if (!s.input.must_wait(kind)) return FALSE;
  s.input.hold(kind, OwnedEvent(gdk_event_copy(event)));
  ask_if_due(s);
  return TRUE;
}

}  // namespace

void keep_input_order(Shell& s) { g_signal_connect(s.view, "event", G_CALLBACK(on_view_event), nullptr); }

void input_page_changed(Shell& s) {
  drop_answer_timer(s);
  // Handed over from the loop, not from inside WebKit's own signal.
  std::vector<OwnedEvent> waiting = s.input.page_changed();
  if (waiting.empty()) return;
  auto* held = new std::vector<OwnedEvent>(std::move(waiting));
  g_idle_add(
      [](gpointer data) -> gboolean {
        std::unique_ptr<std::vector<OwnedEvent>> events(static_cast<std::vector<OwnedEvent>*>(data));
        hand_over(shell(), std::move(*events));
        return G_SOURCE_REMOVE;
      },
      held);
}

}  // namespace qy::shell
