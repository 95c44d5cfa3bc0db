// The one shared state of the process, made once by the setup step. It lives as long as the process (the
// program never destroys it), so commands take it by reference, asynchronous bodies included; a host that
// does end one (a test) first waits until none of its calls is still in flight (`CallTracker`).
#pragma once
#include <memory>
#include <optional>
#include <string>

#include "store/database.h"
#include "store/keys.h"
#include "store/shared_reads.h"

namespace qy {
namespace net {
class HttpClient;
}

struct AppState {
  AppState(Connection conn, std::unique_ptr<net::HttpClient> http);
  ~AppState();
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  // Every use of the connection goes through this lock.
  LockedDb db;
  // The one HTTP client (one pool, 300 s per request); needs no lock.
  std::unique_ptr<net::HttpClient> client;
  // The provider row each provider call reads, shared by the calls that ask at once; needs no lock.
  SharedReads<ProviderForCall> provider_reads;
};

// What a provider call sends with: the provider's kind and its decrypted key. The row is read once for
// the calls that ask at once; the database lock ends before the key is decrypted and any network wait.
struct ProviderKey {
  std::string kind;
  std::optional<std::string> key;
};
Result<ProviderKey> provider_for_call(AppState& state, const std::string& provider_id);

// What a command that takes the application handle may ask of the shell.
struct AppHandle {
  virtual ~AppHandle() = default;
  // Shows a folder in the desktop's file manager.
  virtual Result<void> reveal_folder(const std::string& path) = 0;
};

// Starts the desktop's file manager on a folder through xdg-open (argument list, no shell).
class DesktopAppHandle : public AppHandle {
 public:
  Result<void> reveal_folder(const std::string& path) override;
};

}  // namespace qy
