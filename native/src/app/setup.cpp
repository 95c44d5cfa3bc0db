#include "app/setup.h"

#include "runtime/runtime.h"
#include "net/http_client.h"
#include "store/fs_util.h"

namespace qy {

void sweep_abandoned_output_writes(const std::string& data_dir) {
  // A live write renews its file at least every request time-out (300 s); a quarter of an hour is safe.
  TaskRuntime::shared().spawn([root = data_dir + "/downloads"] {
    remove_stale_temp_files(root, kPendingWritePrefix, std::chrono::minutes(15));
  });
}

Result<std::unique_ptr<AppState>> setup_state() {
  auto dir = app_data_dir();
  if (!dir) return fail(dir.error());
  const std::string db_path = *dir + "/quillory.db";
  auto conn = open_database(db_path);
  if (!conn) {
    // The engine's text alone ("unable to open database file") names neither the place nor the cause.
    std::string text = "Database init failed: " + conn.error();
    if (auto problem = database_place_problem(db_path); !problem.empty()) text += " (" + problem + ")";
    return fail(text);
  }
  auto client = build_http_client();
  if (!client) return fail("HTTP client: " + client.error());
  sweep_abandoned_output_writes(*dir);
  return std::make_unique<AppState>(std::move(*conn), std::move(*client));
}

}  // namespace qy
