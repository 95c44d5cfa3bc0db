// The link opener: hands an address to the desktop's default handler (xdg-open, started with an argument
// list, never through a shell) and reports whether the handler took it.
#include <sys/wait.h>

#include <memory>

#include "shell/shell.h"

namespace qy::shell {
namespace {

// Without a desktop environment xdg-open may run as long as the browser it started: still running
// after this long counts as taken.
constexpr guint kVerdictWaitMs = 2000;

struct Pending {
  std::function<void(Result<void>)> done;
  std::string url;
  bool answered = false;
  void answer(Result<void> r) {
    if (answered) return;
    answered = true;
    done(std::move(r));
  }
};

}  // namespace

void open_url(const std::string& url, std::function<void(Result<void>)> done) {
  std::string program = "xdg-open";
  std::vector<char*> argv = {program.data(), const_cast<char*>(url.c_str()), nullptr};
  GPid pid = 0;
  g_autoptr(GError) err = nullptr;
  const auto flags =
      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL);
  if (!g_spawn_async(nullptr, argv.data(), nullptr, flags, nullptr, nullptr, &pid, &err)) {
    std::string why = err ? err->message : "unknown error";
    done(fail("Failed to open " + url + ": " + why));
    return;
  }
  auto* pending = new std::shared_ptr<Pending>(new Pending{std::move(done), url});
  auto* for_timer = new std::shared_ptr<Pending>(*pending);
  g_child_watch_add_full(
      G_PRIORITY_DEFAULT, pid,
      [](GPid child, gint status, gpointer data) {
        auto& p = *static_cast<std::shared_ptr<Pending>*>(data);
        g_spawn_close_pid(child);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
          p->answer({});
        else
          p->answer(fail("Failed to open " + p->url + ": the system's handler refused it"));
      },
      pending, [](gpointer data) { delete static_cast<std::shared_ptr<Pending>*>(data); });
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, kVerdictWaitMs,
      [](gpointer data) -> gboolean {
        (*static_cast<std::shared_ptr<Pending>*>(data))->answer({});
        return G_SOURCE_REMOVE;
      },
      for_timer, [](gpointer data) { delete static_cast<std::shared_ptr<Pending>*>(data); });
}

}  // namespace qy::shell
