#include "store/fs_util.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "store/out_buffer.h"

namespace qy {

std::string os_error_text(int err) {
  return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}

namespace {

bool is_dir(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Result<void> create_dir_all_impl(const std::string& path, mode_t mode) {
  if (path.empty() || path == "/") return {};
  if (::mkdir(path.c_str(), mode) == 0) return {};
  int err = errno;
  if (err == ENOENT) {
    std::string parent = parent_path(path);
    if (parent != path && parent != ".") {
      auto up = create_dir_all_impl(parent, mode);
      if (!up) return up;
    }
    if (::mkdir(path.c_str(), mode) == 0) return {};
    err = errno;
  }
  if (is_dir(path)) return {};
  return fail(os_error_text(err));
}

}  // namespace

std::string parent_path(const std::string& path) {
  size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;  // "a/b/" has the parent "a"
  size_t slash = path.rfind('/', end - 1);
  if (slash == std::string::npos) return ".";
  while (slash > 0 && path[slash - 1] == '/') --slash;
  return slash == 0 ? "/" : path.substr(0, slash);
}

Result<void> create_dir_all(const std::string& path, mode_t mode) { return create_dir_all_impl(path, mode); }

Result<void> create_data_dir(const std::string& path) { return create_dir_all_impl(path, 0700); }

Result<std::string> read_whole_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(os_error_text(errno));
  struct stat st;
  size_t room = 65536;
  // One byte past the size, so a file read whole is seen to end without growing the string.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) room = static_cast<size_t>(st.st_size) + 1;
  std::string data;
  for (;;) {
    if (data.size() == room) room *= 2;
    reserve_total(data, room);
    const size_t old = data.size();
    ssize_t got = 0;
    data.resize_and_overwrite(room, [&](char* p, size_t n) {
      got = ::read(fd, p + old, n - old);
      return got > 0 ? old + static_cast<size_t>(got) : old;
    });
    if (got > 0) continue;
    if (got == 0) break;
    if (errno == EINTR) continue;
    int err = errno;
    ::close(fd);
    return fail(os_error_text(err));
  }
  ::close(fd);
  return data;
}

Result<void> write_whole_file(const std::string& path, std::string_view data) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return fail(os_error_text(errno));
  const char* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return fail(os_error_text(err));
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (::close(fd) != 0) return fail(os_error_text(errno));
  return {};
}

namespace {

void sweep_folder(int dir_fd, std::string_view prefix, std::time_t cutoff, int depth, size_t& removed) {
  DIR* dir = ::fdopendir(dir_fd);
  if (!dir) {
    ::close(dir_fd);
    return;
  }
  std::vector<std::string> folders;
  while (const dirent* entry = ::readdir(dir)) {
    std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    struct stat st;
    if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      folders.emplace_back(name);
    } else if (S_ISREG(st.st_mode) && name.starts_with(prefix) && st.st_mtime < cutoff) {
      if (::unlinkat(::dirfd(dir), entry->d_name, 0) == 0) ++removed;
    }
  }
  // Folders are entered by descriptor without following links, so a link can never lead the sweep out.
  if (depth < 64) {
    for (const auto& name : folders) {
      int fd = ::openat(::dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd >= 0) sweep_folder(fd, prefix, cutoff, depth + 1, removed);
    }
  }
  ::closedir(dir);
}

}  // namespace

size_t remove_stale_temp_files(const std::string& root, std::string_view prefix, std::chrono::seconds older_than) {
  size_t removed = 0;
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return 0;
  sweep_folder(fd, prefix, std::time(nullptr) - static_cast<std::time_t>(older_than.count()), 0, removed);
  return removed;
}

}  // namespace qy
