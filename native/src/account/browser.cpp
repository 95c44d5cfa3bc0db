// Opens the sign-in and account pages in the desktop's default browser through xdg-open, started with an
// argument list (never a shell). Only web addresses are handed over.
#include "account/browser.h"

#include "account/commands.h"

#include <glib.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

namespace qy {
namespace account {
namespace {

constexpr auto kOpenerVerdictWait = std::chrono::seconds(2);
constexpr auto kOpenerPollStep = std::chrono::milliseconds(20);

std::string opener_exit_text(int wait_status) {
  if (WIFSIGNALED(wait_status)) return "xdg-open ended by signal " + std::to_string(WTERMSIG(wait_status));
  const int code = WEXITSTATUS(wait_status);
  const char* why = "it failed";
  switch (code) {
    case 1:
      why = "error in command line syntax";
      break;
    case 2:
      why = "the address could not be found";
      break;
    case 3:
      why = "a required tool could not be found";
      break;
    case 4:
      why = "the action failed";
      break;
  }
  return std::string("xdg-open: ") + why + " (exit status " + std::to_string(code) + ")";
}

}  // namespace

Result<void> check_browser_url(std::string_view url) {
  const std::string text(url);
  const char* scheme = g_uri_peek_scheme(text.c_str());  // interned, lower-cased, or null when none
  const bool web = scheme && (g_str_equal(scheme, "http") || g_str_equal(scheme, "https"));
  if (!web) return fail("only http and https addresses can be opened");
  return {};
}

Result<void> open_in_browser(const std::string& url) {
  if (auto ok = check_browser_url(url); !ok) return ok;
  char* argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(url.c_str()), nullptr};
  GPid pid = 0;
  GError* error = nullptr;
  const auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                              G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL);
  if (!g_spawn_async(nullptr, argv, nullptr, flags, nullptr, nullptr, &pid, &error)) {
    std::string text = error ? error->message : "could not start xdg-open";
    g_clear_error(&error);
    return fail(text);
  }
  // xdg-open answers quickly when it hands the address over; without a desktop environment it may keep
  // running as long as the browser does, which counts as taken.
  const auto deadline = std::chrono::steady_clock::now() + kOpenerVerdictWait;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
      return fail(opener_exit_text(status));
    }
    if (done < 0) return {};  // reaped elsewhere: nothing more to learn
    std::this_thread::sleep_for(kOpenerPollStep);
  }
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
  return {};
}

}  // namespace account

void open_auth_in_browser(std::string url, Reply reply) {
  auto opened = account::open_in_browser(url);
  if (!opened) return reply(fail("Failed to open browser: " + opened.error()));
  reply(JsonText("null"));
}

void register_browser_rows(CommandRegistry& r) {
  r.async("open_auth_in_browser", open_auth_in_browser, arg::text("url"));
}

}  // namespace qy
