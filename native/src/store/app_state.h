// The one shared state of the process, made once by the setup step.
#pragma once
#include <memory>

#include "store/database.h"
#include "store/keys.h"
#include "store/shared_reads.h"

namespace qy {
namespace net {
class HttpClient;
}

struct AppState {
  AppState(Connection conn, std::shared_ptr<net::HttpClient> http)
      : db(std::move(conn)), client(std::move(http)) {}

  // Every use of the connection goes through this lock.
  LockedDb db;
  // The one HTTP client (one pool, 300 s per request); needs no lock.
  std::shared_ptr<net::HttpClient> client;
  // The provider row each provider call reads, shared by the calls that ask at once; needs no lock.
  SharedReads<ProviderForCall> provider_reads;
};

// Asynchronous bodies keep the state alive until they answer.
using StatePtr = std::shared_ptr<AppState>;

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
