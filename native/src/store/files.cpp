// The file commands: the output folder "downloads", reading files the page names, the install id and
// showing the data folder. None of them touches the database.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <random>
#include <utility>
#include <vector>

#include <glib.h>

#include "store/commands.h"
#include "store/data_dir.h"
#include "net/http_client.h"
#include "store/fast_json.h"
#include "store/fs_util.h"
#include "store/out_buffer.h"
#include "util/text.h"

namespace qy {

namespace {

constexpr const char* kInvalidRelativePath = "Invalid relative path";
constexpr const char* kInvalidDestination = "Invalid destination";
constexpr const char* kInvalidPath = "Invalid path";
// The text a path with an embedded NUL gets; the system could not even be asked about it.
constexpr const char* kNulInPath = "file name contained an unexpected NUL byte";

bool has_nul(const std::string& path) { return path.find('\0') != std::string::npos; }

Result<std::string> canonical(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return fail(os_error_text(errno));
  std::string out(resolved);
  std::free(resolved);
  return out;
}

// Whether `path` is `root` or lies below it, compared by whole components.
bool inside(const std::string& root, const std::string& path) {
  if (root == "/") return !path.empty() && path[0] == '/';
  return path.size() >= root.size() && path.compare(0, root.size(), root) == 0 &&
         (path.size() == root.size() || path[root.size()] == '/');
}

// The output folder, created with any missing parents on every call.
Result<std::string> downloads_dir() {
  auto dir = app_data_dir();
  if (!dir) return fail(dir.error());
  std::string downloads = *dir + "/downloads";
  if (auto made = create_data_dir(downloads); !made) return fail(made.error());
  return downloads;
}

// The shared checks of a relative path: the output folder (created) and the joined path.
struct JoinedPath {
  std::string downloads;
  std::string joined;
};

Result<JoinedPath> check_relative_path(const std::string& relative) {
  if (relative.empty() || relative[0] == '/' || relative.find("..") != std::string::npos)
    return fail(kInvalidRelativePath);
  auto downloads = downloads_dir();
  if (!downloads) return fail(downloads.error());
  // A relative path joined to a folder always stays below it by its components; what links make of it
  // is checked on canonical paths.
  return JoinedPath{*downloads, *downloads + "/" + relative};
}

// An owned file descriptor.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Where a write lands: a held handle of a folder inside the output folder and a plain file name in it.
// Everything after the walk happens relative to that handle, so swapping a folder on the way for a
// link cannot move the write elsewhere. The held folder itself can still be moved away meanwhile, so
// the walk is taken again before the rename (`still_in_place`): the output folder as the first walk
// found it and the folder components below it.
struct Destination {
  std::shared_ptr<Fd> folder;
  std::string name;  // empty when the path names a folder
  std::shared_ptr<Fd> root;
  std::string root_path;  // canonical
  std::vector<std::string> folders;
};

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Opens the canonical `path` below the output folder `root` one component at a time from `root_fd`,
// never following a link; a link that appeared meanwhile refuses the write.
Result<Fd> open_canonical_below(int root_fd, const std::string& root, const std::string& path, bool last) {
  Fd cur(::dup(root_fd));
  if (cur.get() < 0) return fail(os_error_text(errno));
  size_t start = root == "/" ? 1 : root.size() + 1;
  while (start < path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    const std::string part = path.substr(start, slash - start);
    start = slash + 1;
    Fd next(::openat(cur.get(), part.c_str(), kFolderFlags));
    if (next.get() < 0) {
      const int err = errno;
      struct stat st;
      // The path was canonical a moment ago: a link on it now (or a folder again, after one) is a swap, refused.
      if (err == ELOOP || (err == ENOTDIR && ::fstatat(cur.get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                           (S_ISLNK(st.st_mode) || S_ISDIR(st.st_mode))))
        return fail(kInvalidDestination);
      if (err == ENOTDIR) return fail(os_error_text(last && start >= path.size() ? EEXIST : ENOTDIR));
      return fail(os_error_text(err));
    }
    cur = std::move(next);
  }
  return cur;
}

// Walks `folders` down from the output folder (`root_fd`, canonical text `root`), never following a link
// except one whose canonical target stays inside, which is then walked from `root_fd` by that target.
// With `create`, missing folders are made, so nothing is ever created outside.
Result<Fd> walk_folders(int root_fd, const std::string& root, const std::vector<std::string>& folders,
                        bool create) {
  // `folder` is the canonical text of the folder `cur` holds; it only serves to resolve links.
  std::string folder = root;
  Fd cur(::dup(root_fd));
  if (cur.get() < 0) return fail(os_error_text(errno));
  for (size_t i = 0; i < folders.size(); ++i) {
    const bool last = i + 1 == folders.size();
    const char* part = folders[i].c_str();
    // A folder that changes between the open and the look at it is taken again; a few rounds at most.
    for (int round = 0;; ++round) {
      if (round == 8) return fail(kInvalidDestination);
      Fd next(::openat(cur.get(), part, kFolderFlags));
      if (next.get() < 0 && errno == ENOENT) {
        if (!create) return fail(os_error_text(ENOENT));
        if (::mkdirat(cur.get(), part, 0755) != 0 && errno != EEXIST) return fail(os_error_text(errno));
        next = Fd(::openat(cur.get(), part, kFolderFlags));
      }
      if (next.get() >= 0) {
        cur = std::move(next);
        folder = folder == "/" ? "/" + folders[i] : folder + "/" + folders[i];
        break;
      }
      const int err = errno;
      struct stat st;
      if (::fstatat(cur.get(), part, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) continue;
        return fail(os_error_text(errno));
      }
      if (S_ISLNK(st.st_mode)) {
        auto target = canonical(folder + "/" + folders[i]);
        // A dangling link: nothing may be created through it.
        if (!target) return fail(os_error_text(EEXIST));
        if (!inside(root, *target)) return fail(kInvalidDestination);
        auto opened = open_canonical_below(root_fd, root, *target, last);
        if (!opened) return fail(opened.error());
        cur = std::move(*opened);
        folder = std::move(*target);
        break;
      }
      if (!S_ISDIR(st.st_mode)) return fail(os_error_text(last ? EEXIST : ENOTDIR));
      if (err != ENOTDIR && err != ELOOP) return fail(os_error_text(err));
    }
  }
  return cur;
}

// Walks to the destination folder, creating the missing ones, refusing any link whose canonical target
// leaves the output folder.
Result<Destination> prepare_destination(const std::string& relative) {
  auto joined = check_relative_path(relative);
  if (!joined) return fail(joined.error());
  if (has_nul(relative)) return fail(kNulInPath);
  auto root = canonical(joined->downloads);
  if (!root) return fail(root.error());
  auto root_fd = std::make_shared<Fd>(::open(root->c_str(), kFolderFlags));
  if (root_fd->get() < 0) return fail(os_error_text(errno));

  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= relative.size()) {
    size_t slash = relative.find('/', start);
    if (slash == std::string::npos) slash = relative.size();
    parts.push_back(relative.substr(start, slash - start));
    start = slash + 1;
  }
  // A last part that is empty or "." names a folder, not a file.
  std::string name = parts.back();
  parts.pop_back();
  if (name == ".") name.clear();
  std::erase_if(parts, [](const std::string& p) { return p.empty() || p == "."; });

  auto folder = walk_folders(root_fd->get(), *root, parts, true);
  if (!folder) return fail(folder.error());
  return Destination{std::make_shared<Fd>(std::move(*folder)), std::move(name), std::move(root_fd),
                     std::move(*root), std::move(parts)};
}

// Opens the canonical folder `path` again from "/", one component at a time without following a link:
// a folder on it that was moved away and replaced (by a link or another folder) is not reached.
Result<Fd> reopen_canonical(const std::string& path) {
  // O_PATH: only search permission is needed on the way, as for the canonical lookup itself.
  constexpr int kStepFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  Fd cur(::open("/", kStepFlags));
  if (cur.get() < 0) return fail(os_error_text(errno));
  size_t start = 1;
  while (start < path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    Fd next(::openat(cur.get(), path.substr(start, slash - start).c_str(), kStepFlags));
    if (next.get() < 0) return fail(os_error_text(errno));
    cur = std::move(next);
    start = slash + 1;
  }
  return cur;
}

bool same_file(int a, int b) {
  struct stat sa, sb;
  return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Whether the held destination folder is still the one its path names: the output folder and then the
// folders below it reached again as the first walk reached them, and both the very folders held. A
// folder moved out mid-write (a link or another folder left in its place) is not.
bool still_in_place(const Destination& dest) {
  auto root = reopen_canonical(dest.root_path);
  if (!root || !same_file(root->get(), dest.root->get())) return false;
  auto folder = walk_folders(dest.root->get(), dest.root_path, dest.folders, false);
  return folder && same_file(folder->get(), dest.folder->get());
}

// A fresh temporary name; O_EXCL settles a clash.
std::string pending_name() {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 random{std::random_device{}()};
  std::string name(kPendingWritePrefix);
  for (int i = 0; i < 12; ++i) name += kAlphabet[random() % (sizeof kAlphabet - 1)];
  return name;
}

// A file written under a temporary name in its destination folder and renamed into place when whole:
// a reader never sees half a file, and a link standing at the final name is replaced, not followed.
// Removed again unless committed.
class PendingFile {
 public:
  static Result<std::unique_ptr<PendingFile>> create(const Destination& dest) {
    for (int tries = 0;; ++tries) {
      std::string tmp = pending_name();
      int fd = ::openat(dest.folder->get(), tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd >= 0) return std::unique_ptr<PendingFile>(new PendingFile(dest, std::move(tmp), fd));
      if (errno != EEXIST || tries == 100) return fail(os_error_text(errno));
    }
  }
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  ~PendingFile() { discard(); }

  // Closes and removes the temporary file now, unless it was committed.
  void discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!committed_ && !discarded_) ::unlinkat(dest_.folder->get(), tmp_.c_str(), 0);
    discarded_ = true;
  }

  // Appends; false after a failed write (whose error `commit` reports).
  bool write(std::string_view data) {
    while (error_ == 0 && !data.empty()) {
      ssize_t n = ::write(fd_, data.data(), data.size());
      if (n < 0) {
        if (errno != EINTR) error_ = errno;
        continue;
      }
      data.remove_prefix(static_cast<size_t>(n));
    }
    return error_ == 0;
  }

  // The text of a failed write, if one failed.
  std::optional<std::string> write_error() const {
    if (error_ == 0) return std::nullopt;
    return os_error_text(error_);
  }

  Result<void> commit() {
    if (discarded_) return fail(os_error_text(ENOENT));
    if (error_ == 0 && ::close(fd_) != 0) error_ = errno;
    fd_ = -1;
    // A path that names a folder cannot become a file.
    if (error_ == 0 && dest_.name.empty()) error_ = EISDIR;
    if (error_ == 0 && !still_in_place(dest_)) {
      discard();
      return fail(kInvalidDestination);
    }
    const int dir = dest_.folder->get();
    if (error_ == 0 && ::renameat(dir, tmp_.c_str(), dir, dest_.name.c_str()) != 0) error_ = errno;
    if (error_ != 0) {
      discard();
      return fail(os_error_text(error_));
    }
    committed_ = true;
    return {};
  }

 private:
  PendingFile(Destination dest, std::string tmp, int fd) : dest_(std::move(dest)), tmp_(std::move(tmp)), fd_(fd) {}
  Destination dest_;
  std::string tmp_;
  int fd_;
  int error_ = 0;
  bool committed_ = false;
  bool discarded_ = false;
};

Result<void> write_destination(const Destination& dest, std::string_view data) {
  if (dest.name.empty()) return fail(os_error_text(EISDIR));
  auto file = PendingFile::create(dest);
  if (!file) return fail(file.error());
  (*file)->write(data);
  return (*file)->commit();
}

std::string json_string_text(std::string_view text) {
  std::string out;
  append_json_string(out, text);
  return out;
}

bool allowed_download_scheme(std::string_view url) {
  size_t colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  std::string scheme(url.substr(0, colon));
  for (char& c : scheme) c = static_cast<char>(g_ascii_tolower(c));
  return scheme == "http" || scheme == "https";
}

}  // namespace

Result<void> DesktopAppHandle::reveal_folder(const std::string& path) {
  // An argument list, never a shell: the path reaches the file manager as one argument, whatever it holds.
  gchar* argv[] = {const_cast<gchar*>("xdg-open"), const_cast<gchar*>(path.c_str()), nullptr};
  GError* error = nullptr;
  if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &error)) {
    std::string text = error && error->message ? error->message : "Failed to start xdg-open";
    if (error) g_error_free(error);
    return fail(text);
  }
  return {};
}

Result<JsonText> open_data_folder(AppHandle& app) {
  auto dir = app_data_dir();
  if (!dir) return fail(dir.error());
  (void)create_data_dir(*dir);
  if (auto shown = app.reveal_folder(*dir); !shown) return fail(shown.error());
  return JsonText("null");
}

Result<JsonText> read_file_bytes(std::string path) {
  if (has_nul(path)) return fail(kNulInPath);
  auto content = read_whole_file(path);
  if (!content) return fail(content.error());
  std::string& out = answer_buffer();
  append_byte_array(out, reinterpret_cast<const uint8_t*>(content->data()), content->size());
  return take_answer(out);
}

Result<JsonText> write_bytes_to_downloads(std::string relativePath, std::vector<uint8_t> bytes) {
  auto dest = prepare_destination(relativePath);
  if (!dest) return fail(dest.error());
  auto wrote = write_destination(*dest, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (!wrote) return fail(wrote.error());
  return json_string_text(relativePath);
}

Result<JsonText> resolve_downloads_path(std::string relativePath) {
  auto joined = check_relative_path(relativePath);
  if (!joined) return fail(joined.error());
  struct stat st;
  if (has_nul(relativePath) || ::stat(joined->joined.c_str(), &st) != 0) return fail("Missing file: " + relativePath);
  auto target = canonical(joined->joined);
  if (!target) return fail(target.error());
  auto root = canonical(joined->downloads);
  if (!inside(root ? *root : joined->downloads, *target)) return fail(kInvalidPath);
  return json_string_text(*target);
}

Result<JsonText> telemetry_install_id() {
  auto dir = app_data_dir();
  if (!dir) return fail(dir.error());
  if (auto content = read_whole_file(*dir + "/install-id"); content && utf8_valid(*content)) {
    std::string_view id = trim_ws(*content);
    if (id.size() >= 8 && id.size() <= 128) return json_string_text(id);
  }
  dir = app_data_dir();
  if (!dir) return fail(dir.error());
  (void)create_data_dir(*dir);
  std::string id = new_uuid_v4();
  if (auto wrote = write_whole_file(*dir + "/install-id", id); !wrote)
    return fail("Failed to persist install-id: " + wrote.error());
  return json_string_text(id);
}

void download_url_to_downloads(AppState& state, std::string url, std::string relativePath, Reply reply) {
  // Folders first, before any request.
  auto dest = prepare_destination(relativePath);
  if (!dest) return reply(fail(dest.error()));
  if (!allowed_download_scheme(url)) return reply(fail("Only http and https addresses can be downloaded"));
  if (!state.client) return reply(fail("HTTP client is not available"));
  auto created = PendingFile::create(*dest);
  if (!created) return reply(fail(created.error()));
  std::shared_ptr<PendingFile> file = std::move(*created);

  // The body streams into the pending file as it arrives; only a whole 2xx body is renamed into place.
  net::HttpRequest request;
  request.method = "GET";
  request.url = url;
  request.keep_status_on_body_error = true;
  // An error status answers at its head: its body, which may be slow or endless, is never read.
  request.stop_at_error_status = true;
  request.body_sink = [file](std::string_view chunk) { return file->write(chunk); };
  state.client->send(std::move(request), [url, relativePath, reply,
                                          file](Result<net::HttpResponse> response) {
    // The client may still hold the sink (and with it the file) after this answer: every failure
    // removes the temporary file before it is reported.
    auto failed = [&](std::string text) {
      file->discard();
      reply(fail(std::move(text)));
    };
    if (!response) return failed(response.error());
    if (!net::is_success(response->status))
      return failed("HTTP " + net::status_text(response->status) + " from " + net::url_for_error(url));
    // A client that kept the body whole instead of handing it to the sink: write it now.
    if (!response->body.empty()) file->write(response->body);
    // A failed disk write stops the transfer too; its own text says more than the client's.
    if (auto error = file->write_error()) return failed(*error);
    if (response->body_error) return failed(*response->body_error);
    if (auto done = file->commit(); !done) return failed(done.error());
    reply(json_string_text(relativePath));
  });
}

void register_file_rows(CommandRegistry& r) {
  r.sync("open_data_folder", open_data_folder, arg::app);
  r.sync("read_file_bytes", read_file_bytes, arg::text("path"));
  r.sync("write_bytes_to_downloads", write_bytes_to_downloads, arg::text("relativePath"), arg::bytes("bytes"));
  r.sync("resolve_downloads_path", resolve_downloads_path, arg::text("relativePath"));
  r.sync("telemetry_install_id", telemetry_install_id);
  r.async("download_url_to_downloads", download_url_to_downloads, arg::state, arg::text("url"), arg::text("relativePath"));
}

}  // namespace qy
