/*
 * Carries a release from manifest to installed program. A check stores the release as an offer and
 * returns a handle; download puts a verified file beside the target and records it as staged;
 * install takes that file, verifies it again and renames it over the target. Two locks divide the
 * work: work_mutex_ is held through a whole download or install, while offers_mutex_ is held only
 * for short looks at the list, so checks can go on during a long download. An offer may therefore
 * vanish meanwhile, and download looks it up again before staging.
 */
#include "updater/updater.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "updater/minisign.h"
#include "updater/transport.h"

namespace qy::updater {
namespace {

namespace fs = std::filesystem;

// Releases kept on offer at once: a release offered again moves to the back, the one offered longest ago
// goes first. A check that finds the release on offer only adds its handle to it.
constexpr std::size_t kMaxOffers = 16;
// Runs of handles kept per release: consecutive checks of one release extend one run; only a manifest
// that keeps switching between releases starts new ones.
constexpr std::size_t kMaxHandleRuns = 64;

// Notes and date are left out: a change in them alone neither makes a new offer nor discards a
// staged download.
bool same_release(const Release& a, const Release& b) {
  return a.version == b.version && a.url == b.url && a.signature == b.signature;
}

std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Owns an open file descriptor.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  // Gives up ownership so the caller can close the descriptor and see the result, without the
  // destructor closing it a second time.
  int release() {
    int f = fd;
    fd = -1;
    return f;
  }
};

// Removes the temporary file unless it was renamed into place.
struct TempFile {
  fs::path path;
  bool keep = false;
  ~TempFile() {
    if (!keep && !path.empty()) ::unlink(path.c_str());
  }
};

// The manifest's signature is Base64 around the minisign text, so it is decoded before it is
// parsed. A key that cannot be read is reported under the same bad-signature prefix.
Result<std::pair<PublicKey, Signature>> keys_for(const UpdaterConfig& config, const Release& release) {
  auto key = parse_public_key_base64(config.public_key_base64);
  if (!key) return fail(std::string(kBadSignature) + key.error());
  auto text = decode_base64(release.signature);
  if (!text) return fail(std::string(kBadSignature) + kMalformedSignature);
  auto sig = parse_signature(*text);
  if (!sig) return fail(std::string(kBadSignature) + sig.error());
  return std::pair{*key, *sig};
}

// A rename is sure to survive a power loss only once the folder holding the name is synced too.
Result<void> fsync_dir(const fs::path& dir) {
  Fd d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (d.fd < 0 || ::fsync(d.fd) != 0) return fail(errno_text("cannot sync the folder"));
  return {};
}

}  // namespace

Updater::Updater(UpdaterConfig config) : config_(std::move(config)) {}

// Staged files that were never installed have no other owner and would stay beside the program.
Updater::~Updater() {
  for (auto& o : offers_)
    if (o.staged) ::unlink(o.staged->c_str());
}

Result<ojson> Updater::check() {
  if (config_.public_key_base64.empty()) return fail(kNoPublicKey);
  auto current = parse_semver(config_.current_version);
  if (!current) return fail(std::string(kCheckFailed) + "the running version is not a semantic version");
  auto body = fetch_text(config_.endpoint);
  if (!body) return fail(kCheckFailed + body.error());
  auto release = read_manifest(*body, config_.platform);
  if (!release) return fail(kCheckFailed + release.error());
  // Equal is no update, older is never offered: no downgrades.
  if (compare(release->semver, *current) <= 0) return ojson(nullptr);

  const std::int64_t handle = add_offer(*release);
  ojson out;
  out["handle"] = handle;
  out["currentVersion"] = config_.current_version;
  out["version"] = release->version;
  out["date"] = release->pub_date ? ojson(*release->pub_date) : ojson(nullptr);
  out["body"] = release->notes ? ojson(*release->notes) : ojson(nullptr);
  out["rawJson"] = ojson::parse(release->raw.dump());
  return out;
}

std::int64_t Updater::add_offer(const Release& release) {
  std::lock_guard lock(offers_mutex_);
  // Each newer release found uses up a handle, even if it is already on offer, so handles only
  // rise and none is given out twice.
  const std::int64_t handle = next_handle_++;
  auto it = std::find_if(offers_.begin(), offers_.end(),
                         [&](const Offer& o) { return same_release(o.release, release); });
  if (it != offers_.end()) {
    Offer o = std::move(*it);
    offers_.erase(it);
    o.release = release;  // the notes and date as the manifest gives them now; a staged download stays
    // Handles 1, 2 and 3 for one release form the run [1, 3]. If 4 goes to another release and 5
    // to this one again, the runs are [1, 3] and [5, 5].
    if (o.handles.back().second == handle - 1) {
      o.handles.back().second = handle;
    } else {
      o.handles.emplace_back(handle, handle);
      // The oldest run goes, and its handles become unknown even though the release is still on
      // offer.
      if (o.handles.size() > kMaxHandleRuns) o.handles.pop_front();
    }
    offers_.push_back(std::move(o));
    return handle;
  }
  if (offers_.size() >= kMaxOffers) {
    // The staged file goes with its offer, since nothing else remembers its path.
    if (offers_.front().staged) ::unlink(offers_.front().staged->c_str());
    offers_.erase(offers_.begin());
  }
  offers_.push_back(Offer{release, std::nullopt, {{handle, handle}}});
  return handle;
}

bool Updater::Offer::holds(std::int64_t handle) const {
  return std::any_of(handles.begin(), handles.end(),
                     [handle](const auto& run) { return run.first <= handle && handle <= run.second; });
}

// The pointer is good only while the lock is held: another check may move or erase the elements of
// offers_.
Updater::Offer* Updater::find_locked(std::int64_t handle) {
  auto it = std::find_if(offers_.begin(), offers_.end(), [handle](const Offer& o) { return o.holds(handle); });
  return it == offers_.end() ? nullptr : &*it;
}

Result<std::int64_t> Updater::handle_of(const json& value) {
  const json* v = &value;
  if (v->is_object() && v->contains("handle")) v = &(*v)["handle"];
  if (v->is_number_integer()) return v->get<std::int64_t>();
  if (v->is_number_unsigned() && v->get<std::uint64_t>() <= INT64_MAX)
    return static_cast<std::int64_t>(v->get<std::uint64_t>());
  return fail(kUnknownHandle);
}

// Returns a copy, so the caller can work on the network and disk without holding the lock.
Result<Updater::Offer> Updater::offer(std::int64_t handle) {
  std::lock_guard lock(offers_mutex_);
  const Offer* o = find_locked(handle);
  if (!o) return fail(kUnknownHandle);
  return *o;
}

Result<void> Updater::download(std::int64_t handle) {
  // A second caller is told at once that the updater is busy; it does not queue behind a download
  // that may take many minutes.
  std::unique_lock work(work_mutex_, std::try_to_lock);
  if (!work) return fail(kBusy);
  return download_locked(handle);
}

Result<void> Updater::install(std::int64_t handle) {
  std::unique_lock work(work_mutex_, std::try_to_lock);
  if (!work) return fail(kBusy);
  return install_locked(handle);
}

Result<void> Updater::download_and_install(std::int64_t handle) {
  std::unique_lock work(work_mutex_, std::try_to_lock);
  if (!work) return fail(kBusy);
  // One lock spans both steps, so no other download or install comes between them. The _locked
  // methods exist for this: the mutex is not recursive.
  if (auto d = download_locked(handle); !d) return d;
  return install_locked(handle);
}

Result<void> Updater::download_locked(std::int64_t handle) {
  auto o = offer(handle);
  if (!o) return fail(o.error());
  // The signature is read before anything is fetched: a release that cannot verify is not downloaded.
  auto keys = keys_for(config_, o->release);
  if (!keys) return fail(keys.error());

  const fs::path dir = config_.target.parent_path();
  // Same folder as the target because rename cannot cross file systems. For /opt/app/prog the
  // pattern is /opt/app/.prog.update-XXXXXX.
  std::string pattern = (dir / ("." + config_.target.filename().string() + ".update-XXXXXX")).string();
  Fd fd(::mkostemp(pattern.data(), O_CLOEXEC));
  if (fd.fd < 0) return fail(kDownloadFailed + errno_text("cannot create a file beside the program"));
  // Must follow mkostemp, which writes the real name into the pattern. From here every early
  // return removes the file.
  TempFile temp{pattern};

  if (auto r = fetch_to_fd(o->release.url, fd.fd); !r) return fail(kDownloadFailed + r.error());
  if (auto v = verify_file(keys->first, keys->second, fd.fd); !v) return fail(kBadSignature + v.error());

  std::lock_guard lock(offers_mutex_);
  Offer* held = find_locked(handle);
  // Checks made during the download may have pushed this offer out; the new file is then removed
  // by temp.
  if (!held) return fail(kUnknownHandle);
  // A repeated download replaces the earlier one, whose file would otherwise be left behind.
  if (held->staged) ::unlink(held->staged->c_str());
  held->staged = temp.path;
  temp.keep = true;
  return {};
}

Result<void> Updater::install_locked(std::int64_t handle) {
  auto o = offer(handle);
  if (!o) return fail(o.error());
  if (!o->staged) return fail(kNotDownloaded);
  auto keys = keys_for(config_, o->release);
  if (!keys) return fail(keys.error());
  TempFile temp{*o->staged};  // removed on every failure below
  {
    std::lock_guard lock(offers_mutex_);
    // The file now belongs to temp alone, so a failed install leaves nothing staged and needs a
    // new download.
    if (Offer* held = find_locked(handle)) held->staged.reset();
  }

  struct stat target {};
  if (::stat(config_.target.c_str(), &target) != 0 || !S_ISREG(target.st_mode))
    return fail(kInstallFailed + errno_text("cannot read the program file"));
  // O_NOFOLLOW makes the open fail if the path has become a symbolic link.
  Fd fd(::open(temp.path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
  if (fd.fd < 0) return fail(kInstallFailed + errno_text("the download is gone"));
  // Checked again on the file that is about to be renamed: what is verified is what is installed.
  if (auto v = verify_file(keys->first, keys->second, fd.fd); !v) return fail(kBadSignature + v.error());
  // mkostemp creates the file readable and writable by its owner only, so without this the program
  // could not be run. The mask drops the file-type bits: 0100755 becomes 0755.
  if (::fchmod(fd.fd, target.st_mode & 07777) != 0)
    return fail(kInstallFailed + errno_text("cannot set the mode"));
  // The data must reach the disk before the name does, or a crash could leave the program's name
  // on an incomplete file.
  if (::fsync(fd.fd) != 0) return fail(kInstallFailed + errno_text("cannot write the program file"));
  // Closed before the rename because Linux refuses to execute a file that is still open for
  // writing.
  if (::close(fd.release()) != 0) return fail(kInstallFailed + errno_text("cannot write the program file"));
  // The rename swaps the name in one step: others see the old program or the new one, and a
  // running process keeps its old file.
  if (::rename(temp.path.c_str(), config_.target.c_str()) != 0)
    return fail(kInstallFailed + errno_text("cannot replace the program file"));
  temp.keep = true;
  (void)fsync_dir(config_.target.parent_path());  // the rename has happened; a failed sync is not a failure
  std::lock_guard lock(offers_mutex_);
  // The release leaves the list with all its handles, so a second install with any of them reports
  // an unknown handle.
  std::erase_if(offers_, [handle](const Offer& held) { return held.holds(handle); });
  return {};
}

fs::path own_executable() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  std::string s = p.string();
  constexpr std::string_view kDeleted = " (deleted)";
  // After an install this process still runs the replaced file, and with the mark left on, the
  // path would not name the new program.
  if (s.ends_with(kDeleted)) s.resize(s.size() - kDeleted.size());
  return s;
}

}  // namespace qy::updater
