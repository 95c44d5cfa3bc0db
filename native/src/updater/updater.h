// The self-updater: reads the release manifest at the configured endpoint, offers a release only when it
// is newer (by semantic version) than the running one, and keeps what it offers behind a handle, so an
// install never takes an address or a signature from the caller. Download writes the package to a
// temporary file beside the executable and verifies its minisign signature against the built-in key;
// install verifies it again and renames it over the executable, keeping its mode. Every failure leaves
// the executable as it was.
//
// Threads: every member may be called from any thread; check, download and install block on the network
// and the disk, so callers run them on a runtime task.
#pragma once
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "updater/manifest.h"
#include "util/result.h"

namespace qy::updater {

struct UpdaterConfig {
  std::string endpoint;           // the manifest's address
  std::string public_key_base64;  // Base64 of the minisign ".pub" text; empty: no updates
  std::string current_version;
  std::string platform;          // the manifest's platform key
  std::filesystem::path target;  // the executable an install replaces
};

// Error texts (a reason follows the colon).
inline constexpr const char* kNoPublicKey = "The updater has no public key in this build";
inline constexpr const char* kCheckFailed = "Could not check for updates: ";
inline constexpr const char* kUnknownHandle = "Unknown update handle";
inline constexpr const char* kNotDownloaded = "The update has not been downloaded";
inline constexpr const char* kBusy = "An update is already being downloaded or installed";
inline constexpr const char* kDownloadFailed = "Could not download the update: ";
inline constexpr const char* kBadSignature = "The update's signature is not valid: ";
inline constexpr const char* kInstallFailed = "Could not install the update: ";

class Updater {
 public:
  explicit Updater(UpdaterConfig config);
  ~Updater();
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;

  // Null when the release is not newer, else the record for the page:
  // { handle, currentVersion, version, date, body, rawJson }.
  Result<ojson> check();

  // The handle as the page passes it: an integer, or the record of check() that carries it.
  static Result<std::int64_t> handle_of(const json& value);

  Result<void> download(std::int64_t handle);
  Result<void> install(std::int64_t handle);
  Result<void> download_and_install(std::int64_t handle);

  const UpdaterConfig& config() const { return config_; }

 private:
  // One release on offer (the same version, package and signature), with every handle a check gave
  // out for it: the page may still hold the record of any earlier check, and each focus checks again.
  struct Offer {
    Release release;
    std::optional<std::filesystem::path> staged;  // the verified download, beside the target
    std::deque<std::pair<std::int64_t, std::int64_t>> handles;  // runs [first, last] of its handles
    bool holds(std::int64_t handle) const;
  };
  Result<void> download_locked(std::int64_t handle);
  Result<void> install_locked(std::int64_t handle);
  Result<Offer> offer(std::int64_t handle);
  Offer* find_locked(std::int64_t handle);  // under offers_mutex_
  std::int64_t add_offer(const Release& release);

  const UpdaterConfig config_;
  std::mutex offers_mutex_;
  std::vector<Offer> offers_;  // the release offered last at the back
  std::int64_t next_handle_ = 1;
  std::mutex work_mutex_;  // one download or install at a time
};

// "/path/to/exe" of this process; the kernel's " (deleted)" mark (the file was replaced) is dropped.
std::filesystem::path own_executable();

}  // namespace qy::updater
