/*
 * One worker thread decodes the index page, takes the list of scripts and style sheets from its
 * text, publishes that list as pending and then decodes the files in turn. A caller of take()
 * sleeps until its path is no longer pending, then moves the bytes out. The mutex guards the plan
 * flag, the pending set and the ready map; decompression runs outside it, so finished files can be
 * taken meanwhile.
 */
#include "shell/core/asset_prefetch.h"

#include <algorithm>

namespace qy::shell {

std::vector<std::string> page_asset_paths(std::string_view html) {
  std::vector<std::string> out;
  for (std::string_view attr : {"src=\"", "href=\""}) {
    for (auto at = html.find(attr); at != std::string_view::npos; at = html.find(attr, at + 1)) {
      const auto start = at + attr.size();
      const auto end = html.find('"', start);
      // Without a closing quote here, no later match can have one either.
      if (end == std::string_view::npos) break;
      std::string_view value = html.substr(start, end - start);
      if (!value.starts_with('/') || value.starts_with("//")) continue;
      std::string path = asset_path_for_request(value);
      if (std::find(out.begin(), out.end(), path) == out.end()) out.push_back(std::move(path));
    }
  }
  return out;
}

// The thread may use the mutex and containers at once, which works because thread_ is the last
// member and so is constructed after them.
AssetPrefetch::AssetPrefetch(const EmbeddedAssetTable& table) : table_(table), thread_([this] { run(); }) {}

AssetPrefetch::~AssetPrefetch() { thread_.join(); }

void AssetPrefetch::run() {
  auto decode = [this](const std::string& path) -> std::optional<std::string> {
    const EmbeddedAsset* asset = find_asset(table_, path);
    if (!asset) return std::nullopt;
    auto plain = decompress_asset(*asset);
    return plain ? std::optional<std::string>(std::move(*plain)) : std::nullopt;
  };
  const std::string index = "/index.html";
  auto page = decode(index);
  std::vector<std::string> named;
  if (page) {
    for (auto& path : page_asset_paths(*page)) {
      if (path.ends_with(".js") || path.ends_with(".css")) named.push_back(std::move(path));
    }
  }
  {
    std::lock_guard lock(mutex_);
    if (page) ready_.emplace(index, std::move(*page));
    pending_.insert(named.begin(), named.end());
    // Set even when the page failed to decode, or take() would wait forever.
    planned_ = true;
  }
  changed_.notify_all();
  for (const auto& path : named) {
    auto plain = decode(path);
    {
      std::lock_guard lock(mutex_);
      // Leaves pending on failure too, so a waiter wakes and gets none.
      pending_.erase(path);
      if (plain) ready_.emplace(path, std::move(*plain));
    }
    changed_.notify_all();
  }
}

std::optional<std::string> AssetPrefetch::take(const std::string& path) {
  std::unique_lock lock(mutex_);
  // Until the page itself is decoded nobody knows which files follow it.
  changed_.wait(lock, [&] { return planned_ && !pending_.contains(path); });
  auto it = ready_.find(path);
  if (it == ready_.end()) return std::nullopt;
  std::string plain = std::move(it->second);
  ready_.erase(it);
  return plain;
}

}  // namespace qy::shell
