// The local-file protocol's scope: the page may load only regular files inside the output folder.
// Containment is decided on canonical paths, so ".." and symlinks that lead out are refused.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.h"

namespace qy::shell {

enum class FileRefusal { not_found, forbidden };

struct ScopedFile {
  std::filesystem::path canonical;
  std::uintmax_t size = 0;
};

// `requested` must be absolute; `scope_root` is the output folder (it need not exist).
std::expected<ScopedFile, FileRefusal> resolve_scoped_file(const std::filesystem::path& scope_root,
                                                           std::string_view requested);

// Resolves like resolve_scoped_file, then opens the file (read-only, not following a final symlink) and
// checks again what the open descriptor names, so a path swapped in between cannot lead out. The caller
// owns the descriptor.
std::expected<std::pair<int, ScopedFile>, FileRefusal> open_scoped_file(
    const std::filesystem::path& scope_root, std::string_view requested);

// The file path of a local-file address's path part ("/%2Fhome%2Fu%2Fa.png" or "/home/u/a.png"):
// percent-decoded, made absolute. Fails on an encoded NUL or a malformed escape.
Result<std::string> file_path_from_url_path(std::string_view url_path);

// The local-file address of an absolute path (what the page's convertFileSrc makes).
std::string file_url_for_path(std::string_view absolute_path);

}  // namespace qy::shell
