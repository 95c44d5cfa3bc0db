// The page's first files, decompressed on a thread of their own while the program starts: "/index.html" and
// the scripts and style sheets it names. The window's first requests then find their bytes ready instead of
// decoding the whole stream on the main loop while the page waits (the script alone is some 450 KB). Each
// prefetched file is handed out once and then forgotten, so nothing stays in memory; any other request, or
// a second one for the same file, decodes as before.
#pragma once
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "shell/core/asset_table.h"

namespace qy::shell {

class AssetPrefetch {
 public:
  // Starts the thread; the table must outlive it (the build's table lives as long as the process).
  explicit AssetPrefetch(const EmbeddedAssetTable& table);
  AssetPrefetch(const AssetPrefetch&) = delete;
  AssetPrefetch& operator=(const AssetPrefetch&) = delete;
  ~AssetPrefetch();

  // The plain bytes of `path` when it is one of the prefetched files not yet handed out, waiting for its
  // decoding if that is still under way; none otherwise.
  std::optional<std::string> take(const std::string& path);

 private:
  void run();

  const EmbeddedAssetTable& table_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool planned_ = false;           // the list below is known
  std::set<std::string> pending_;  // to be decoded
  std::map<std::string, std::string> ready_;
  std::thread thread_;
};

// The asset paths that an HTML page names in its src and href attributes (those that begin with "/", the
// query and fragment dropped): the sources first, then the links, each once.
std::vector<std::string> page_asset_paths(std::string_view html);

}  // namespace qy::shell
