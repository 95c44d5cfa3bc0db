/*
 * Decides whether a path the page asks for may be served, opens it, and converts between paths and
 * local-file addresses. A request is first decoded from its address, then resolved to a canonical
 * path and compared with the canonical output folder, component by component. Opening repeats that
 * comparison on the descriptor itself, since the name may point elsewhere by then. Refusals keep
 * "not found" for places inside the folder or for a missing folder, so that answers do not reveal
 * what exists outside.
 */
#include "shell/core/file_scope.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

#include "shell/core/identity.h"

namespace qy::shell {
namespace fs = std::filesystem;

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// True when `inner` lies strictly below `root`, component by component (so "/d/downloads-x" is not
// inside "/d/downloads").
bool strictly_inside(const fs::path& root, const fs::path& inner) {
  // The folder itself does not count as inside: for root "/d/out", the path "/d/out" uses up both
  // iterators and gives false, while "/d/out/a.png" leaves "a.png" over and gives true.
  auto r = root.begin(), i = inner.begin();
  for (; r != root.end(); ++r, ++i) {
    if (i == inner.end() || *r != *i) return false;
  }
  return i != inner.end();
}

}  // namespace

std::expected<ScopedFile, FileRefusal> resolve_scoped_file(const fs::path& scope_root,
                                                           std::string_view requested) {
  // A NUL would end the path early in system calls, which take C strings, and a relative path
  // would depend on the working directory.
  if (requested.empty() || requested.front() != '/' || requested.find('\0') != std::string_view::npos)
    return std::unexpected(FileRefusal::forbidden);
  std::error_code ec;
  const fs::path root = fs::canonical(scope_root, ec);
  // canonical needs an existing path, so while the output folder is missing every well-formed
  // request ends here.
  if (ec) return std::unexpected(FileRefusal::not_found);
  const fs::path file = fs::canonical(fs::path(requested), ec);
  // With no canonical path to compare, the text decides: under root "/d/out", a missing
  // "/d/out/x/../a.png" normalizes to "/d/out/a.png" and is not_found, while "/d/out/../b" becomes
  // "/d/b" and is forbidden.
  if (ec) {
    // A missing file inside the scope is "not found"; anything else says nothing about what exists outside.
    return std::unexpected(strictly_inside(root, fs::path(requested).lexically_normal())
                               ? FileRefusal::not_found
                               : FileRefusal::forbidden);
  }
  if (!strictly_inside(root, file)) return std::unexpected(FileRefusal::forbidden);
  auto st = fs::status(file, ec);
  if (ec || !fs::is_regular_file(st)) return std::unexpected(FileRefusal::not_found);
  auto size = fs::file_size(file, ec);
  if (ec) return std::unexpected(FileRefusal::not_found);
  return ScopedFile{file, size};
}

std::expected<std::pair<int, ScopedFile>, FileRefusal> open_scoped_file(const fs::path& scope_root,
                                                                        std::string_view requested) {
  auto file = resolve_scoped_file(scope_root, requested);
  if (!file) return std::unexpected(file.error());
  // The canonical path held no symlink when it was resolved, so O_NOFOLLOW fails only if the last
  // component has become one since.
  int fd = ::open(file->canonical.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::unexpected(FileRefusal::not_found);
  struct stat st {};
  std::error_code ec;
  // The link under /proc/self/fd names the file really opened. If reading it fails, `opened` stays
  // empty and strictly_inside rejects it, so it does not matter that the next call reuses `ec`.
  const fs::path opened = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
  const fs::path root = fs::canonical(scope_root, ec);
  // A refusal must close the descriptor here, because the caller gets one only on success.
  if (ec || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !strictly_inside(root, opened)) {
    ::close(fd);
    return std::unexpected(FileRefusal::forbidden);
  }
  // The size comes from the open file, replacing the one looked up by name earlier.
  file->size = static_cast<std::uintmax_t>(st.st_size);
  return std::pair{fd, *file};
}

Result<std::string> file_path_from_url_path(std::string_view url_path) {
  std::string out;
  out.reserve(url_path.size());
  for (std::size_t i = 0; i < url_path.size(); ++i) {
    char c = url_path[i];
    if (c == '%') {
      // Both hex digits must be present: in "a%4" the escape starts at 1, and 1 + 2 reaches the
      // size 3, so it fails.
      if (i + 2 >= url_path.size()) return fail("malformed escape");
      int hi = hex_value(url_path[i + 1]), lo = hex_value(url_path[i + 2]);
      if (hi < 0 || lo < 0) return fail("malformed escape");
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
    }
    // Tested after decoding, so a raw NUL and "%00" are both caught.
    if (c == '\0') return fail("NUL in path");
    out.push_back(c);
  }
  // "/%2Fhome%2F..." decodes to "//home/..."; a per-segment form decodes to "/home/...".
  std::size_t start = 0;
  while (start + 1 < out.size() && out[start] == '/' && out[start + 1] == '/') ++start;
  out.erase(0, start);
  // "a.png" becomes "/a.png", and an empty path becomes "/".
  if (out.empty() || out.front() != '/') out.insert(out.begin(), '/');
  return out;
}

std::string file_url_for_path(std::string_view absolute_path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = std::string(kFileScheme) + "://localhost/";
  // Works on bytes and escapes slashes too: "/a b" gives the path part "/%2Fa%20b", which
  // file_path_from_url_path decodes to "//a b" and cuts to "/a b".
  for (unsigned char c : absolute_path) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_' || c == '.' || c == '!' || c == '~' || c == '*' || c == '\'' ||
                      c == '(' || c == ')';
    if (keep) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

}  // namespace qy::shell
