/*
 * Backs the provider command tests with their shared helpers. add_provider and chat pass named
 * commands with JSON arguments to invoker_, while store_kind writes to the database underneath it.
 * short_limit_invoker sets up a second application state on the same database file, so an id
 * registered through the first also works there.
 */
#include "providers/provider_env.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qy::test {

int closed_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Zeroing leaves the port at 0, which makes bind pick a free one; getsockname then tells which.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  // The port is stored in network byte order, and callers put it into an address as a decimal
  // number.
  return ntohs(addr.sin_port);
}

std::string ProviderCommandTest::add_provider(const std::string& kind,
                                              const std::optional<std::string>& key) {
  json input = {{"name", kind + " test"}, {"providerKind", kind}};
  // Without a key the member is left out altogether, not sent as null.
  if (key) input["apiKey"] = *key;
  auto r = invoker_.call("providers_upsert", {{"input", input}});
  EXPECT_TRUE(r) << (r ? "" : r.error());
  if (!r) return "";
  return json::parse(*r).at("id").get<std::string>();
}

Result<JsonText> ProviderCommandTest::chat(const std::string& provider_id, const std::string& model,
                                           const json& messages, const json& parameters) {
  return invoker_.call("chat_completion_invoke", {{"input",
                                                   {{"providerId", provider_id},
                                                    {"modelId", model},
                                                    {"messages", messages},
                                                    {"parameters", parameters}}}});
}

Invoker& ProviderCommandTest::short_limit_invoker() {
  // Built on first use and then kept, so later calls share one client with its 400 ms limit.
  if (!short_) {
    auto dir = app_data_dir();
    auto conn = open_database(*dir + "/quillory.db");
    EXPECT_TRUE(conn) << (conn ? "" : conn.error());
    short_ = std::make_unique<Invoker>(std::make_unique<AppState>(
        std::move(*conn), std::make_unique<net::HttpClient>(std::chrono::milliseconds(400))));
  }
  return *short_;
}

void ProviderCommandTest::store_kind(const std::string& provider_id, const std::string& kind) {
  auto guard = invoker_.state()->db.lock();
  ASSERT_TRUE(guard);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(guard->db(), "UPDATE providers SET provider_kind = ?1 WHERE id = ?2", -1, &st,
                               nullptr),
            SQLITE_OK);
  // SQLITE_TRANSIENT makes SQLite take its own copy of the text.
  sqlite3_bind_text(st, 1, kind.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(st, 2, provider_id.c_str(), -1, SQLITE_TRANSIENT);
  EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
  sqlite3_finalize(st);
}

}  // namespace qy::test
