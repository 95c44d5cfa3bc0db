// A table of calls of one command against the fake backend: the arguments, the scripted reply, the whole
// answer and every request that reached the backend.
#pragma once
#include <string>
#include <vector>

#include "account/account_env.h"

namespace qy::test {

struct CommandCase {
  const char* name;
  json args;
  BackendReply reply;
  std::string answer;      // "ok <json>" / "error <text>"; a trailing "*" matches by prefix
  std::string sent;        // summary() of each request, one per line; empty: nothing was sent
  std::string route = {};  // a path other than the table's
};

inline BackendReply Json(int status, std::string body) { return BackendReply::json(status, std::move(body)); }
inline BackendReply Html(int status) {
  return BackendReply::html(status, "<!doctype html><html><body><h1>Oops</h1></body></html>");
}
inline BackendReply Empty(int status) { return BackendReply::empty(status); }
inline BackendReply NotUtf8(int status) {
  return BackendReply::text(status, std::string(kInvalidUtf8Body), "text/plain; charset=latin1");
}
inline constexpr const char* kHtmlBody = "<!doctype html><html><body><h1>Oops</h1></body></html>";
// kInvalidUtf8Body read as UTF-8.
inline constexpr const char* kNotUtf8Text = "caf\xEF\xBF\xBD \xEF\xBF\xBD!";

class CommandTable : public AccountTest {
 protected:
  void run(const char* command, const char* method, const std::string& path,
           const std::vector<CommandCase>& cases) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      backend().reset();
      backend().on(method, c.route.empty() ? path : c.route, c.reply);
      auto answer = call(command, c.args);
      expect_answer(c.answer, answer, std::string(command) + " " + c.args.dump());
      EXPECT_EQ(sent_summary(backend()), c.sent) << command << " " << c.args.dump();
    }
  }
};

}  // namespace qy::test
