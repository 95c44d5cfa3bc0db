// The link opener: hands an address to the desktop's default handler (xdg-open, started with an argument
// list, never through a shell) and reports whether the handler took it.
#include <sys/wait.h>

#include "shell/shell.h"

namespace qy::shell {
namespace {

struct Pending {
  std::function<void(Result<void>)> done;
  std::string url;
};

void on_exit(GPid pid, gint status, gpointer data) {
  auto* p = static_cast<Pending*>(data);
  g_spawn_close_pid(pid);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
    p->done({});
  else
    p->done(fail("Failed to open " + p->url + ": the system's handler refused it"));
  delete p;
}

}  // namespace

void open_url(const std::string& url, std::function<void(Result<void>)> done) {
  std::string program = "xdg-open";
  std::vector<char*> argv = {program.data(), const_cast<char*>(url.c_str()), nullptr};
  GPid pid = 0;
  GError* err = nullptr;
  if (!g_spawn_async(nullptr, argv.data(), nullptr,
                     static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr, nullptr,
                     &pid, &err)) {
    std::string why = err ? err->message : "unknown error";
    if (err) g_error_free(err);
    done(fail("Failed to open " + url + ": " + why));
    return;
  }
  g_child_watch_add(pid, on_exit, new Pending{std::move(done), url});
}

}  // namespace qy::shell
