#include "app/setup.h"

#include "net/http_client.h"

namespace qy {

Result<std::shared_ptr<AppState>> setup_state() {
  auto dir = app_data_dir();
  if (!dir) return fail(dir.error());
  auto conn = open_database(*dir + "/quillory.db");
  if (!conn) return fail("Database init failed: " + conn.error());
  auto client = build_http_client();
  if (!client) return fail("HTTP client: " + client.error());
  return std::make_shared<AppState>(std::move(*conn), std::move(*client));
}

}  // namespace qy
