// Lookups in the embedded asset table, in one run: the sorted table (binary search over the paths) against
// the hash-and-displace index the table used before (kept here as the baseline) and GLib's GResource over
// the same Brotli streams. Hits are every page path; misses are the traps a lookup must refuse (prefixes,
// siblings, case, a trailing slash). Also the first response's cost: the lookup beside the decompression of
// /index.html, and what opening a GResource bundle adds at start-up.
// Usage: bench_asset_lookup [PAGE_DIR] (default: the page the build embeds)
#include <brotli/encode.h>
#include <gio/gio.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "shell/core/asset_table.h"

namespace fs = std::filesystem;
using qy::shell::EmbeddedAsset;

namespace {

// ---- The former index: hash and displace (a first hash picks a bucket, the bucket's seed a slot). ----

std::uint32_t path_hash(std::string_view path, std::uint32_t seed) {
  // FNV-1a over the bytes, with the seed folded into the starting state. Seed 0 leaves the plain
  // FNV offset basis; since the multiplier is odd, two different seeds start from two different
  // states, which is what lets the builder reshuffle a bucket by trying another seed. Unsigned
  // arithmetic wraps by definition, so overflow here is part of the hash.
  std::uint32_t h = 2166136261u ^ (seed * 16777619u);
  for (unsigned char c : path) {
    h ^= c;
    h *= 16777619u;
  }
  // The multiplications carry changes upwards only, so the low bits would depend on just the low
  // bits of the input. Callers reduce the hash with a mask or a modulo, and these shifts bring the
  // high bits down to where that reduction can see them.
  h ^= h >> 15;
  h *= 0x2c1b3c6du;
  h ^= h >> 12;
  return h;
}

// Borrows the entry array, so the vector it was built from must stay alive and must not
// reallocate. A slot holds an index into that array, or -1 when empty; the number of slots is a
// power of two because lookups mask with size minus one.
struct PerfectHash {
  const EmbeddedAsset* entries = nullptr;
  std::size_t count = 0;
  std::vector<std::int32_t> slots;
  std::vector<std::uint32_t> bucket_seeds;
};

// Bucket by bucket, searches for a seed that sends all of the bucket's paths to free slots, and
// records it. Gives nullopt when a bucket finds none below the limit, as two equal paths would
// cause: they share a bucket and collide under every seed.
std::optional<PerfectHash> build_perfect_hash(const std::vector<EmbeddedAsset>& entries) {
  // The smallest power of two, from 4 up, that is at least twice the entry count, so the table is
  // at most half full and free slots stay easy to find. Five entries need 10, so the count goes 4,
  // 8, 16.
  std::size_t slot_count = 4;
  while (slot_count < 2 * entries.size()) slot_count *= 2;
  // About two paths per bucket: five entries give three buckets. The minimum of one keeps the
  // modulo below and in the lookup from dividing by zero when there are no entries.
  const std::size_t bucket_count = std::max<std::size_t>(1, (entries.size() + 1) / 2);
  std::vector<std::vector<std::size_t>> buckets(bucket_count);
  for (std::size_t i = 0; i < entries.size(); ++i)
    buckets[path_hash(entries[i].path, 0) % bucket_count].push_back(i);
  std::vector<std::size_t> order(bucket_count);
  for (std::size_t b = 0; b < bucket_count; ++b) order[b] = b;
  // The fullest buckets are the hardest to place, so they go first, while most slots are still
  // free. The sort is stable, so equal sizes keep their order and the same input gives the same
  // index.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return buckets[a].size() > buckets[b].size(); });
  PerfectHash out{entries.data(), entries.size(), std::vector<std::int32_t>(slot_count, -1),
                  std::vector<std::uint32_t>(bucket_count, 0)};
  std::vector<std::size_t> picked;
  for (std::size_t b : order) {
    const auto& members = buckets[b];
    if (members.empty()) continue;
    bool placed = false;
    // Starts at 1 because seed 0 already chose the bucket. Buckets without members keep seed 0 in
    // the finished index.
    for (std::uint32_t seed = 1; seed < 1'000'000 && !placed; ++seed) {
      picked.clear();
      placed = true;
      for (std::size_t i : members) {
        auto slot = path_hash(entries[i].path, seed) & (slot_count - 1);
        // A slot may be taken by an earlier bucket or by an earlier member of this one. The second
        // kind is tracked in picked, and out.slots is written only once the whole bucket fits, so
        // a failed seed leaves nothing to undo.
        if (out.slots[slot] != -1 || std::find(picked.begin(), picked.end(), slot) != picked.end()) {
          placed = false;
          break;
        }
        picked.push_back(slot);
      }
      if (placed) {
        out.bucket_seeds[b] = seed;
        for (std::size_t k = 0; k < members.size(); ++k)
          out.slots[picked[k]] = static_cast<std::int32_t>(members[k]);
      }
    }
    if (!placed) return std::nullopt;
  }
  return out;
}

// Two hashes and at most one path comparison, whatever the table size. Both reductions must match
// the builder's: modulo for the bucket, whose count need not be a power of two, and a mask for the
// slot.
const EmbeddedAsset* find_hashed(const PerfectHash& t, std::string_view path) {
  const auto seed = t.bucket_seeds[path_hash(path, 0) % t.bucket_seeds.size()];
  const auto index = t.slots[path_hash(path, seed) & (t.slots.size() - 1)];
  if (index < 0 || static_cast<std::size_t>(index) >= t.count) return nullptr;
  const EmbeddedAsset& e = t.entries[index];
  // A path outside the table also hashes to some slot, possibly an occupied one, so only this
  // comparison tells a hit from a miss.
  return e.path == path ? &e : nullptr;
}

// ---- Helpers ----

std::string read_file(const fs::path& p) {
  // A file that cannot be opened gives an empty string, the same as an empty file.
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string brotli(const std::string& plain) {
  std::string out(BrotliEncoderMaxCompressedSize(plain.size()) + 16, '\0');
  // Passed in as the buffer's capacity and overwritten with the compressed length, which the
  // resize then trims to.
  std::size_t size = out.size();
  BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
                        reinterpret_cast<const std::uint8_t*>(plain.data()), &size,
                        reinterpret_cast<std::uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

template <class T>
void keep(const T& value) {
  // The empty assembly statement takes the value as an input, so the optimizer must produce it and
  // cannot drop a lookup whose result nobody uses.
  asm volatile("" : : "g"(value) : "memory");
}

using Clock = std::chrono::steady_clock;

// Takes a copy, so the caller's trial order survives the sort. The input must not be empty; an
// even count gives the upper of the two middle values.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The same traps for every path: a prefix, a longer name, a sibling, another case, a trailing slash.
std::vector<std::string> traps_for(const std::vector<std::string>& paths) {
  std::vector<std::string> out = {
      "/",    "",           "index.html",  "/INDEX.HTML", "/assets/", "/assets", "/assets/../index.html",
      "/zzz", "/index.htm", "//index.html"};
  for (const auto& p : paths) {
    // For "/index.html" the loop body adds "/index.htm", "/index.html.map", "/index.html/",
    // "/index.htmx" and "/INDEX.HTML". Every path has a leading slash and a name after it, so
    // taking one character off is always possible.
    out.push_back(p.substr(0, p.size() - 1));
    out.push_back(p + ".map");
    out.push_back(p + "/");
    std::string sibling = p;
    // Switches to 'y' when the name already ends in 'x', since the sibling would otherwise equal
    // the path itself.
    sibling.back() = sibling.back() == 'x' ? 'y' : 'x';
    out.push_back(sibling);
    std::string upper = p;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    out.push_back(upper);
  }
  // A made-up trap can be a real file, such as "app.js.map" beside "app.js"; left in, it would be
  // reported as wrongly found. The empty string never matches a path, so the list cannot end up
  // empty.
  std::erase_if(out, [&](const std::string& t) { return std::ranges::find(paths, t) != paths.end(); });
  return out;
}

// A GResource bundle of the same Brotli streams, made by glib-compile-resources; none without the tool.
struct Bundle {
  // Owns one reference to each. The bytes are kept beside the resource because main opens the same
  // data again to time it.
  GResource* resource = nullptr;
  GBytes* bytes = nullptr;
  ~Bundle() {
    if (resource) g_resource_unref(resource);
    if (bytes) g_bytes_unref(bytes);
  }
};

// Writes the compressed streams to a temporary folder, compiles them there and reads the result
// back into memory, so the folder can go before the first lookup. A false return makes main leave
// out the GResource variants; it does not end the run.
bool make_bundle(const std::vector<std::string>& paths, const std::vector<std::string>& packed, Bundle& out) {
  g_autofree char* tool = g_find_program_in_path("glib-compile-resources");
  if (!tool) return false;
  g_autofree char* tmp = g_dir_make_tmp("qy-asset-lookup-XXXXXX", nullptr);
  if (!tmp) return false;
  const fs::path dir(tmp);
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gresources><gresource prefix=\"/\">\n";
  for (std::size_t i = 0; i < paths.size(); ++i) {
    // The leading slash must go: appending an absolute path to a filesystem path replaces the left
    // side, and the file would land outside the temporary folder. The bundle's "/" prefix puts the
    // slash back, so lookups use the same paths as the other variants.
    const fs::path file = dir / "src" / paths[i].substr(1);
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << packed[i];
    xml += "<file>" + paths[i].substr(1) + "</file>\n";
  }
  xml += "</gresource></gresources>\n";
  // The stream is a temporary, closed at the end of the statement, so the contents are on file
  // before the tool is started.
  std::ofstream(dir / "page.gresource.xml") << xml;
  const std::string src = "--sourcedir=" + (dir / "src").string();
  const std::string target = "--target=" + (dir / "page.gresource").string();
  const std::string spec = (dir / "page.gresource.xml").string();
  const char* argv[] = {tool, src.c_str(), target.c_str(), spec.c_str(), nullptr};
  gint status = 1;
  // The return value only says whether the tool could be started; its own success is in the exit
  // status, so both are checked. The default flags do not search PATH, which is why the full path
  // found above is passed.
  bool ok = g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr,
                         nullptr, nullptr, &status, nullptr) &&
            status == 0;
  if (ok) {
    std::string data = read_file(dir / "page.gresource");
    // g_bytes_new copies the data, so the local string may end with this block.
    out.bytes = g_bytes_new(data.data(), data.size());  // g_malloc'd: aligned as GResource wants
    out.resource = g_resource_new_from_data(out.bytes, nullptr);
    ok = out.resource != nullptr;
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return ok;
}

// The exactness check calls find once per query. Timing uses loop, which holds the whole pass over
// the queries, so the indirect call through std::function is paid once per trial and not added to
// each lookup.
struct Variant {
  const char* name;
  std::function<bool(const std::string&)> find;  // found?
  std::function<void(const std::vector<std::string>&, int)> loop;
};

}  // namespace

int main(int argc, char** argv) {
  const fs::path page = argc > 1 ? fs::path(argv[1]) : fs::path(QY_BENCH_PAGE_DIR);
  std::vector<std::string> paths, plain, packed;
  for (const auto& entry : fs::recursive_directory_iterator(page))
    if (entry.is_regular_file()) paths.push_back("/" + fs::relative(entry.path(), page).generic_string());
  std::sort(paths.begin(), paths.end());  // the generator's order
  if (paths.empty()) {
    std::fprintf(stderr, "no files in %s\n", page.c_str());
    return 1;
  }
  for (const auto& p : paths) {
    plain.push_back(read_file(page / p.substr(1)));
    packed.push_back(brotli(plain.back()));
  }
  // Each entry points into the strings of packed, and the indexes below are built on
  // entries.data(). None of these vectors may change from here on.
  std::vector<EmbeddedAsset> entries;
  for (std::size_t i = 0; i < paths.size(); ++i)
    entries.push_back({paths[i], reinterpret_cast<const std::uint8_t*>(packed[i].data()), packed[i].size(),
                       plain[i].size()});
  const qy::shell::EmbeddedAssetTable sorted{entries.data(), entries.size()};
  auto hashed = build_perfect_hash(entries);
  if (!hashed) {
    std::fprintf(stderr, "no perfect-hash index\n");
    return 1;
  }
  Bundle bundle;
  const bool have_bundle = make_bundle(paths, packed, bundle);

  // Queries are copies, so no comparison meets the table's own bytes.
  const std::vector<std::string> hits(paths.begin(), paths.end());
  const std::vector<std::string> misses = traps_for(paths);

  std::vector<Variant> variants = {
      {"perfect hash (before)", [&](const std::string& p) { return find_hashed(*hashed, p) != nullptr; },
       [&](const std::vector<std::string>& q, int rounds) {
         for (int r = 0; r < rounds; ++r)
           for (const auto& p : q) keep(find_hashed(*hashed, p));
       }},
      {"sorted table (find_asset)",
       [&](const std::string& p) { return qy::shell::find_asset(sorted, p) != nullptr; },
       [&](const std::vector<std::string>& q, int rounds) {
         for (int r = 0; r < rounds; ++r)
           for (const auto& p : q) keep(qy::shell::find_asset(sorted, p));
       }},
  };
  if (have_bundle) {
    // What a GResource handler does per request: the data as GBytes (a reference, no copy).
    variants.push_back({"GResource lookup_data",
                        [&](const std::string& p) {
                          GBytes* b = g_resource_lookup_data(bundle.resource, p.c_str(),
                                                             G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
                          // A hit returns a new reference that the caller must release; the
                          // pointer is afterwards only compared with null. The timed loop below
                          // releases it too, so that cost is part of the figure.
                          if (b) g_bytes_unref(b);
                          return b != nullptr;
                        },
                        [&](const std::vector<std::string>& q, int rounds) {
                          for (int r = 0; r < rounds; ++r)
                            for (const auto& p : q) {
                              GBytes* b = g_resource_lookup_data(bundle.resource, p.c_str(),
                                                                 G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
                              keep(b);
                              if (b) g_bytes_unref(b);
                            }
                        }});
    // Its cheapest form: size and flags only, nothing allocated on a hit.
    variants.push_back({"GResource get_info",
                        [&](const std::string& p) {
                          gsize size = 0;
                          return g_resource_get_info(bundle.resource, p.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE,
                                                     &size, nullptr, nullptr) != FALSE;
                        },
                        [&](const std::vector<std::string>& q, int rounds) {
                          for (int r = 0; r < rounds; ++r)
                            for (const auto& p : q) {
                              gsize size = 0;
                              keep(g_resource_get_info(bundle.resource, p.c_str(),
                                                       G_RESOURCE_LOOKUP_FLAGS_NONE, &size, nullptr,
                                                       nullptr));
                            }
                        }});
  }

  std::printf("asset lookups: %zu paths from %s, %zu traps\n", paths.size(), page.c_str(), misses.size());
  // Exactness first: every path found, every trap refused.
  for (const auto& v : variants) {
    // Mistakes are reported but do not stop the run or change the exit code. At most four are
    // printed: with seven, the line ends in "(+3 more)".
    std::vector<std::string> wrong;
    for (const auto& p : hits)
      if (!v.find(p)) wrong.push_back("missed " + p);
    for (const auto& p : misses)
      if (v.find(p)) wrong.push_back("found '" + p + "'");
    std::printf("  %-26s exact: %s", v.name, wrong.empty() ? "yes" : "NO");
    for (std::size_t i = 0; i < wrong.size() && i < 4; ++i)
      std::printf("%s %s", i ? "," : ":", wrong[i].c_str());
    if (wrong.size() > 4) std::printf(" (+%zu more)", wrong.size() - 4);
    std::printf("\n");
  }
  if (!have_bundle) std::printf("  (GResource left out: no glib-compile-resources)\n");

  // Interleaved trials, so the machine's noise falls on every variant alike; the median trial counts.
  constexpr int kTrials = 21;
  constexpr double kQueriesPerTrial = 400'000;
  for (const auto* set : {&hits, &misses}) {
    // Whole passes over the set, enough to reach the target: 30 paths give 13333 + 1 = 13334
    // rounds, or 400,020 lookups. The added one also guarantees a pass for a set larger than the
    // target. Times are divided by the real count n, so sets of different sizes compare.
    const int rounds = static_cast<int>(kQueriesPerTrial / static_cast<double>(set->size())) + 1;
    const double n = static_cast<double>(rounds) * static_cast<double>(set->size());
    std::vector<std::vector<double>> ns(variants.size());
    // An untimed run of about a tenth of a trial, so that the first timed trial does not pay for
    // cold caches.
    for (auto& v : variants) v.loop(*set, rounds / 10);  // warm
    for (int t = 0; t < kTrials; ++t)
      for (std::size_t i = 0; i < variants.size(); ++i) {
        auto start = Clock::now();
        variants[i].loop(*set, rounds);
        ns[i].push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count() / n);
      }
    std::printf("\n%s (ns per lookup, median of %d trials [min..max]; ratio to the perfect hash)\n",
                set == &hits ? "hits: every page path" : "misses: the traps", kTrials);
    // The first variant is the baseline for every ratio, so the perfect hash must stay at the
    // front of the list.
    const double base = median(ns[0]);
    for (std::size_t i = 0; i < variants.size(); ++i) {
      const double m = median(ns[i]);
      std::printf("  %-26s %7.1f ns [%.1f..%.1f]  x%.2f\n", variants[i].name, m,
                  *std::ranges::min_element(ns[i]), *std::ranges::max_element(ns[i]), m / base);
    }
  }

  // The first response: finding /index.html is a sliver of decompressing it.
  {
    const std::string index = "/index.html";
    // Null when the page folder has no index.html; the decompression is then skipped and both
    // sizes print as 0.
    const EmbeddedAsset* a = qy::shell::find_asset(sorted, index);
    std::vector<double> lookup_ns, decode_ns;
    for (int t = 0; t < kTrials; ++t) {
      auto s0 = Clock::now();
      keep(qy::shell::find_asset(sorted, index));
      auto s1 = Clock::now();
      auto bytes = a ? qy::shell::decompress_asset(*a) : qy::Result<std::string>{};
      auto s2 = Clock::now();
      // Comes after the last clock reading, so neither this nor freeing the decompressed text
      // counts towards the decompression time.
      keep(bytes);
      lookup_ns.push_back(std::chrono::duration<double, std::nano>(s1 - s0).count());
      decode_ns.push_back(std::chrono::duration<double, std::nano>(s2 - s1).count());
    }
    std::printf(
        "\nfirst response /index.html: lookup %.0f ns (one cold call, with the clock's own cost), "
        "decompression %.1f us (%zu -> %zu bytes)\n",
        median(lookup_ns), median(decode_ns) / 1000, a ? a->size : 0, a ? a->plain_size : 0);
  }
  if (have_bundle) {
    // A GResource is opened before the first lookup (its generated constructor does it at load time).
    std::vector<double> open_ns;
    for (int t = 0; t < kTrials; ++t) {
      auto s0 = Clock::now();
      GResource* r = g_resource_new_from_data(bundle.bytes, nullptr);
      auto s1 = Clock::now();
      // Released after the second clock reading, so only the opening is timed. Each trial opens
      // the same bytes, which the bundle still holds.
      if (r) g_resource_unref(r);
      open_ns.push_back(std::chrono::duration<double, std::nano>(s1 - s0).count());
    }
    std::printf(
        "GResource bundle: %zu bytes, opening it %.0f ns at start-up (the sorted table: none, it is "
        "static data)\n",
        g_bytes_get_size(bundle.bytes), median(open_ns));
  }
  return 0;
}
