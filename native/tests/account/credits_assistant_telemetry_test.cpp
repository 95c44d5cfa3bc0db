// Credits balance, assistant gateway and telemetry upload against the fake backend, through the dispatcher;
// and the credit-number rule as a table of its own.
#include <cmath>
#include <limits>

#include "account/command_table.h"

namespace qy::test {
namespace {

// Routes are registered without this prefix, but the recorded request targets include it, so
// expected requests have to add it.
const std::string kBase = FakeBackend::kBasePath;

// Pastes the text in unchecked: "[]" gives {"data":[]}.
std::string credits(const char* data) { return std::string(R"({"data":)") + data + "}"; }

// The total is plan plus purchased, as in 150 + 25.5 = 175.5. currentTokens replaces the plan only
// when neither amount is positive: a plan of 0 with currentTokens 40 gives 40, while a plan of -5
// beside a purchase of 10 stays and totals 5.
TEST_F(CommandTable, FetchCreditsBalance) {
  const json tok = {{"accessToken", "acc-1"}};
  const std::string sent = "GET " + kBase + "/subscriptions/current | Cookie: accessToken=acc-1";
  // The answer when nothing usable is found: amounts outside "data", an empty array, or a text
  // such as " 5" that does not read as a number. None of these is an error.
  const std::string zeros = R"(ok {"currentPlan":0,"purchased":0,"total":0})";
  // Only a reply with an error status or one that is not JSON fails the command. An error answer
  // ends with the reply body, so an empty 401 leaves the text ending in a colon and a space. An
  // infinite plan makes the total infinite too, and both are written as null because JSON has no
  // infinity.
  run("fetch_credits_balance", "GET", "/subscriptions/current",
      {
          {"number and text", tok, Json(200, credits(R"({"tokens":{"currentPlan":150,"purchased":"25.5"}})")),
           R"(ok {"currentPlan":150,"purchased":25.5,"total":175.5})", sent},
          {"first element of an array", tok,
           Json(200, credits(R"([{"tokens":{"currentPlan":3}},{"tokens":{"currentPlan":99}}])")),
           R"(ok {"currentPlan":3,"purchased":0,"total":3})", sent},
          {"empty array", tok, Json(200, credits("[]")), zeros, sent},
          {"no fallback to the top level", tok,
           Json(200, R"({"tokens":{"currentPlan":5},"currentTokens":40})"), zeros, sent},
          {"fallback when neither is positive", tok,
           Json(200, credits(R"({"tokens":{"currentPlan":0},"currentTokens":40})")),
           R"(ok {"currentPlan":40,"purchased":0,"total":40})", sent},
          {"negative plan kept beside a positive purchase", tok,
           Json(200, credits(R"({"tokens":{"currentPlan":-5,"purchased":10}})")),
           R"(ok {"currentPlan":-5,"purchased":10,"total":5})", sent},
          {"positive plan: no fallback", tok,
           Json(200, credits(R"({"tokens":{"currentPlan":7},"currentTokens":40})")),
           R"(ok {"currentPlan":7,"purchased":0,"total":7})", sent},
          {"blank before the digits", tok, Json(200, credits(R"({"tokens":{"currentPlan":" 5"}})")), zeros,
           sent},
          {"inf plan written as null", tok, Json(200, credits(R"({"tokens":{"currentPlan":"inf"}})")),
           R"(ok {"currentPlan":null,"purchased":0,"total":null})", sent},
          {"reply an array", tok, Json(200, "[1,2]"), zeros, sent},
          {"empty token still sent",
           {{"accessToken", ""}},
           Json(200, credits(R"({"currentTokens":"12"})")),
           R"(ok {"currentPlan":12,"purchased":0,"total":12})",
           "GET " + kBase + "/subscriptions/current | Cookie: accessToken="},
          {"401 empty", tok, Empty(401), "error Server error 401 Unauthorized: ", sent},
          {"500 HTML", tok, Html(500),
           std::string("error Server error 500 Internal Server Error: ") + kHtmlBody, sent},
          {"503 not UTF-8", tok, NotUtf8(503),
           std::string("error Server error 503 Service Unavailable: ") + kNotUtf8Text, sent},
          {"200 empty", tok, Empty(200), "error Parse error: *", sent},
          {"200 HTML", tok, Html(200), "error Parse error: *", sent},
      });
}

TEST_F(CommandTable, QuillAssistantInvoke) {
  const std::string path = "/gateway/quillory-registry-service/registry/quill-assistant/";
  const std::string head =
      "POST " + kBase + path + "optimize | Cookie: accessToken=acc-1 | Content-Type: application/json | ";
  // The library turns a braced list of pairs that each start with a string into an object and
  // other lists into an array, so {1, "two"} arrives as [1,"two"].
  auto args = [](json body, const char* op = "optimize") {
    return json{{"accessToken", "acc-1"}, {"operation", op}, {"body", std::move(body)}};
  };
  // The whole text is compared, so the names and their order must match the command's message
  // exactly.
  const std::string unknown =
      R"(Expected one of ["metaprompt", "coach", "optimize", "optimize-for-cohort", "refine", "translate-syntax", "vary", "explain", "auto-name", "auto-tag"])";
  // An HTTP error is still an "ok" answer here: the page gets the status, with the body as JSON or
  // null when it cannot be parsed. Members come back sorted by key, so creditsBurned precedes
  // result. An operation must match a listed name exactly, case and blanks included; otherwise the
  // command fails before anything is sent, hence the empty last column.
  run("quill_assistant_invoke", "POST", path + "optimize",
      {
          {"object body, reply passed through", args({{"prompt", "p"}, {"b", {1}}}),
           Json(200, R"({"result":{"x":1},"creditsBurned":2})"),
           R"(ok {"status":200,"body":{"creditsBurned":2,"result":{"x":1}}})",
           head + R"({"b":[1],"prompt":"p"})"},
          {"null body posted as null", args(nullptr), Json(200, "{}"), R"(ok {"status":200,"body":{}})",
           head + "null"},
          {"array body", args({1, "two"}), Json(200, "[]"), R"(ok {"status":200,"body":[]})",
           head + R"([1,"two"])"},
          {"text body", args("hi"), Json(200, "1"), R"(ok {"status":200,"body":1})", head + R"("hi")"},
          {"empty token",
           {{"accessToken", ""}, {"operation", "optimize"}, {"body", 3}},
           Json(200, "{}"),
           R"(ok {"status":200,"body":{}})",
           "POST " + kBase + path + "optimize | Cookie: accessToken= | Content-Type: application/json | 3"},
          {"401 JSON", args(1), Json(401, R"({"message":"expired"})"),
           R"(ok {"status":401,"body":{"message":"expired"}})", head + "1"},
          {"404 JSON", args(1), Json(404, R"({"code":"nope"})"),
           R"(ok {"status":404,"body":{"code":"nope"}})", head + "1"},
          {"500 HTML", args(1), Html(500), R"(ok {"status":500,"body":null})", head + "1"},
          {"204 empty", args(1), Empty(204), R"(ok {"status":204,"body":null})", head + "1"},
          {"599 not UTF-8", args(1), NotUtf8(599), R"(ok {"status":599,"body":null})", head + "1"},
          {"200 invalid JSON", args(1), Json(200, "{x"), R"(ok {"status":200,"body":null})", head + "1"},
          {"capital letter", args(1, "Optimize"), Json(200, "{}"),
           "error Unknown quill-assistant operation: 'Optimize'. " + unknown, ""},
          {"blank before", args(1, " coach"), Json(200, "{}"),
           "error Unknown quill-assistant operation: ' coach'. " + unknown, ""},
          {"empty operation", args(1, ""), Json(200, "{}"),
           "error Unknown quill-assistant operation: ''. " + unknown, ""},
      });
}

// Walks the command's own list of operations, so one added there is tested here without a change
// to this test.
TEST_F(AccountTest, EveryAssistantOperationReachesItsPath) {
  for (auto op : account::assistant_operations()) {
    const std::string path = "/gateway/quillory-registry-service/registry/quill-assistant/" + std::string(op);
    // Clears the requests of the previous round; the count of 1 below depends on it.
    backend().reset();
    backend().on("POST", path, Json(200, R"({"ok":true})"));
    auto r =
        call("quill_assistant_invoke", {{"accessToken", "t"}, {"operation", op}, {"body", json::object()}});
    EXPECT_EQ(shown(r), R"(ok {"status":200,"body":{"ok":true}})") << op;
    // Must stop the test on a mismatch, since the next line reads the first request.
    ASSERT_EQ(backend().request_count(), 1u) << op;
    EXPECT_EQ(backend().requests()[0].target, kBase + path);
  }
}

TEST_F(CommandTable, TelemetrySendBatch) {
  // The entries differ in shape, and one is a bare number, to show that records are forwarded
  // without being checked.
  const json three = {
      {"events", {{{"name", "launch"}, {"installId", "i-1"}}, {{"name", "signin"}, {"userId", "u"}}, 3}}};
  // Records keep their order, but the keys inside each are sorted, so installId comes before name.
  // A cookie would appear in this summary, so the exact match also proves that none was sent.
  const std::string sent =
      "POST " + kBase +
      R"(/telemetry/events | Content-Type: application/json | {"events":[{"installId":"i-1","name":"launch"},{"name":"signin","userId":"u"},3]})";
  // The answer is the bare HTTP status, for 401 and 500 as well, and the reply body does not
  // affect it. An empty batch answers 204 by itself: the scripted 200 is never requested.
  run("telemetry_send_batch", "POST", "/telemetry/events",
      {
          {"empty batch: no request", {{"events", json::array()}}, Json(200, "{}"), "ok 204", ""},
          {"three records in order, no cookie", three, Empty(202), "ok 202", sent},
          {"500 is a number", three, Html(500), "ok 500", sent},
          {"401 is a number", three, Json(401, "{}"), "ok 401", sent},
          {"body not read", three, NotUtf8(200), "ok 200", sent},
      });
}

// The whole text has to be a number: "10 credits" gives 0, not 10, and a blank on either side also
// gives 0. Signs, exponents and a missing digit group on one side of the point are accepted, and
// "1e400" overflows to infinity. Values that are neither number nor text count as 0.
TEST(CreditNumber, ReadsNumbersAndStandardDecimalTexts) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    // Holds JSON source, so 150 is a number while "25.5" inside quotes is a text.
    const char* value;  // JSON
    double expected;
  } cases[] = {
      {"150", 150},
      {"-2.5", -2.5},
      {"1e3", 1000},
      {"18446744073709551615", 18446744073709551615.0},
      {R"("25.5")", 25.5},
      {R"("+2")", 2},
      {R"("-0.5e1")", -5},
      {R"(".5")", 0.5},
      {R"("5.")", 5},
      {R"("1E-2")", 0.01},
      {R"("inf")", inf},
      {R"("-Infinity")", -inf},
      {R"("1e400")", inf},
      {R"(" 5")", 0},
      {R"("5 ")", 0},
      {R"("1,000")", 0},
      {R"("10 credits")", 0},
      {R"("0x10")", 0},
      {R"(".")", 0},
      {R"("1e")", 0},
      {R"("")", 0},
      {R"("infinit")", 0},
      {R"("++1")", 0},
      {"true", 0},
      {"null", 0},
      {"[1]", 0},
      {R"({"a":1})", 0},
  };
  for (const auto& c : cases) {
    const json v = json::parse(c.value);
    // Compared exactly, without a tolerance. NaN is unequal even to itself, so it cannot be a row
    // and is checked with isnan below.
    EXPECT_EQ(account::credit_number(&v), c.expected) << c.value;
  }
  // A null pointer reads as 0, just like a JSON null.
  EXPECT_EQ(account::credit_number(nullptr), 0);
  const json nan_text = "NaN";
  EXPECT_TRUE(std::isnan(account::credit_number(&nan_text)));
}

TEST(CreditNumber, NotANumberIsNotPositiveAndWritesAsNull) {
  // NaN > 0 is false, so this plan is not positive and currentTokens takes its place: 12 + 0 = 12.
  const auto b = account::read_credits_balance(
      json::parse(R"({"data":{"tokens":{"currentPlan":"nan"},"currentTokens":12}})"));
  EXPECT_EQ(account::credits_balance_json(b), R"({"currentPlan":12,"purchased":0,"total":12})");
  // Infinity is positive, so there is no fallback. Infinity plus minus infinity is NaN, which
  // makes the total null as well.
  const auto n = account::read_credits_balance(
      json::parse(R"({"data":{"tokens":{"currentPlan":"inf","purchased":"-inf"}}})"));
  EXPECT_EQ(account::credits_balance_json(n), R"({"currentPlan":null,"purchased":null,"total":null})");
  // Doubles are written with the digits needed to read back the same value, so the rounding error
  // of 0.1 + 0.2 shows.
  EXPECT_EQ(account::credits_balance_json({0.1, 0.2, 0.1 + 0.2}),
            R"({"currentPlan":0.1,"purchased":0.2,"total":0.30000000000000004})");
  // The writer prints the three fields as given and does not add them up again. Negative zero
  // keeps its sign.
  EXPECT_EQ(account::credits_balance_json({1e21, -0.0, 1e-7}),
            R"({"currentPlan":1e+21,"purchased":-0,"total":1e-07})");
}

}  // namespace
}  // namespace qy::test
