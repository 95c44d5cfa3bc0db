// File-system helpers of the data store, with the error texts the page receives for I/O failures:
// "<system message> (os error N)". Any thread.
#pragma once
#include <chrono>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "util/result.h"

namespace qy {

// "No such file or directory (os error 2)"
std::string os_error_text(int err);

// Creates the folder and any missing parents (new folders get `mode`); an existing folder is fine.
Result<void> create_dir_all(const std::string& path, mode_t mode = 0755);

// The data folder with any missing parents, created owner-only (0700).
Result<void> create_data_dir(const std::string& path);

// The whole file.
Result<std::string> read_whole_file(const std::string& path);

// Creates or replaces the file whole, in place.
Result<void> write_whole_file(const std::string& path, std::string_view data);

// The name prefix of the temporary files that writes into the output folder rename into place.
inline constexpr std::string_view kPendingWritePrefix = ".qy-tmp-";

// Removes the regular files named "<prefix>…" below `root` (links are neither followed nor removed) that
// were last changed longer than `older_than` ago: what a write killed half-way left behind. Returns how
// many it removed; errors are skipped.
size_t remove_stale_temp_files(const std::string& root, std::string_view prefix, std::chrono::seconds older_than);

// The parent folder of a path ("." for a bare name).
std::string parent_path(const std::string& path);

}  // namespace qy
