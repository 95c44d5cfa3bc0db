// provider_list_models through the real dispatcher against the fake provider.
#include <gtest/gtest.h>

#include "providers/provider_env.h"

namespace qy::test {
namespace {

using ListModels = ProviderCommandTest;

// Runs provider_list_models through the dispatcher and checks both what the command answers and
// what reached the fake provider. A test registers a provider with add_provider, calls list_models
// with the returned id and, where a request matters, reads back what the fake recorded. The
// fixture points the origins of all kinds at one fake, so path, query and headers are what tell
// the kinds apart. Requests and routes pile up in fake_ during a test, so a test with several
// rounds has to clear them in between.
TEST_F(ListModels, EveryKindAsksItsAddressWithItsHeaders) {
  struct Case {
    const char* kind;
    const char* key;
    const char* path;
    const char* fixture;
    // Path and query as sent, while path above is only what the route is registered under:
    // google's route is /v1beta/models and its target /v1beta/models?key=AIza%2B%2Fk.
    std::string target;
    std::vector<std::pair<std::string, std::string>> present;
    std::vector<std::string> absent;
    std::string result;
  };
  // An empty name survives: o3 is expected with "name":"", not with its id filled in.
  const std::string openai_list =
      R"([{"id":"gpt-4o-mini","name":"gpt-4o-mini"},{"id":"openrouter/auto","name":"Auto Router"},{"id":"o3","name":""}])";
  const Case cases[] = {
      {"openai",
       "k1",
       "/v1/models",
       "openai_models.json",
       "/v1/models",
       {{"Authorization", "Bearer k1"}},
       {"x-api-key"},
       openai_list},
      {"openrouter",
       "k2",
       "/api/v1/models",
       "openai_models.json",
       "/api/v1/models",
       {{"Authorization", "Bearer k2"}},
       {},
       openai_list},
      {"xai",
       "k",
       "/v1/models",
       "openai_models.json",
       "/v1/models",
       {{"Authorization", "Bearer k"}},
       {},
       openai_list},
      {"deepseek",
       "k",
       "/v1/models",
       "openai_models.json",
       "/v1/models",
       {{"Authorization", "Bearer k"}},
       {},
       openai_list},
      {"mistral",
       "k",
       "/v1/models",
       "openai_models.json",
       "/v1/models",
       {{"Authorization", "Bearer k"}},
       {},
       openai_list},
      {"groq",
       "k",
       "/openai/v1/models",
       "openai_models.json",
       "/openai/v1/models",
       {{"Authorization", "Bearer k"}},
       {},
       openai_list},
      {"anthropic",
       "ak",
       "/v1/models",
       "anthropic_models.json",
       "/v1/models",
       {{"x-api-key", "ak"}, {"anthropic-version", "2023-06-01"}},
       {"Authorization"},
       R"([{"id":"claude-sonnet-4-20250514","name":"Claude Sonnet 4"},)"
       R"({"id":"claude-3-5-haiku-20241022","name":"claude-3-5-haiku-20241022"},{"id":"claude-x","name":"Claude X"}])"},
      {"google",
       "AIza+/k",
       "/v1beta/models",
       "gemini_models.json",
       "/v1beta/models?key=AIza%2B%2Fk",
       {},
       {"Authorization", "x-api-key"},
       R"([{"id":"gemini-2.0-flash","name":"Gemini 2.0 Flash"},{"id":"text-embedding-004","name":"text-embedding-004"}])"},
      {"cohere",
       "ck",
       "/v1/models",
       "cohere_models.json",
       "/v1/models?page_size=200",
       {{"Authorization", "Bearer ck"}},
       {},
       R"([{"id":"command-a-03-2025","name":"command-a-03-2025"},{"id":"command-r7b-12-2024","name":"command-r7b-12-2024"}])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    // Without this the size check below would also count earlier rows: the second row would see
    // two requests.
    fake_.clear();
    // Several rows register GET /v1/models with different fixtures, so the previous row's reply
    // has to go first.
    fake_.clear_routes();
    fake_.on("GET", c.path, FakeReply::json(FakeProvider::fixture(c.fixture)));
    auto r = list_models(add_provider(c.kind, c.key));
    EXPECT_EQ(shown(r), "ok " + c.result);
    const auto got = fake_.requests();
    // Fatal, because got[0] is read below; a failure here ends the whole test, not just this row.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].method, "GET");
    EXPECT_EQ(got[0].target, c.target);
    EXPECT_EQ(got[0].body, "");
    for (const auto& [name, value] : c.present) EXPECT_EQ(got[0].header(name), value) << name;
    for (const auto& name : c.absent) EXPECT_FALSE(got[0].header(name)) << name;
  }
}

TEST_F(ListModels, PerplexityUsesTheBuiltInListWithoutARequest) {
  EXPECT_EQ(
      shown(list_models(add_provider("perplexity", "pplx"))),
      R"(ok [{"id":"sonar","name":"sonar"},{"id":"sonar-pro","name":"sonar-pro"},)"
      R"({"id":"sonar-reasoning","name":"sonar-reasoning"},{"id":"sonar-reasoning-pro","name":"sonar-reasoning-pro"},)"
      R"({"id":"sonar-deep-research","name":"sonar-deep-research"}])");
  // The key is demanded even though no request would carry it, so a missing key wins over the
  // built-in list.
  EXPECT_EQ(shown(list_models(add_provider("perplexity", std::nullopt))),
            "error API key is required for this provider. Add a key and save.");
  EXPECT_EQ(fake_.request_count(), 0u);
}

TEST_F(ListModels, FalWalksThePagesWithTheCursor) {
  // The page is picked by the presence of a cursor alone, so a client that dropped the cursor
  // would be given page one again.
  fake_.set_handler([](const RecordedRequest& req) {
    if (req.path != "/v1/models") return FakeReply::json("{}", 404);
    return FakeReply::json(FakeProvider::fixture(
        req.query.find("cursor=") == std::string::npos ? "fal_models_page1.json" : "fal_models_page2.json"));
  });
  auto r = list_models(add_provider("fal", "fk"));
  ASSERT_TRUE(r) << r.error();
  const auto list = json::parse(*r);
  // Three entries come from page one and two from page two, so list[3] is the first one that
  // proves the pages were joined in order.
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[0].at("id"), "fal-ai/flux/dev");
  EXPECT_EQ(list[3].at("id"), "fal-ai/stable-audio");
  EXPECT_EQ(list[3].at("name"), "");
  EXPECT_EQ(list[3].at("capabilities").at("modality"), "audio");
  // Comparing the whole dump also proves that category and capabilities are left out, not written
  // as null or empty.
  EXPECT_EQ(list[4].dump(), R"({"id":"fal-ai/plain","name":"fal-ai/plain"})");
  const auto got = fake_.requests();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].target, "/v1/models?limit=100&status=active");
  // The first page's cursor is c+1/2. It must be percent-encoded, + as %2B and / as %2F, since a
  // bare + in a query is commonly read as a space.
  EXPECT_EQ(got[1].target, "/v1/models?limit=100&status=active&cursor=c%2B1%2F2");
  for (const auto& g : got) EXPECT_EQ(g.header("Authorization"), "Key fk");
}

TEST_F(ListModels, FalStopsAfterTenPagesAndFailsOnAFailedPage) {
  int page = 0;
  // Every reply has a new id and cursor (m1 and p1, then m2 and p2) and says there is more, so
  // only the client's own limit can end the walk.
  fake_.set_handler([&page](const RecordedRequest&) {
    ++page;
    return FakeReply::json(R"({"models":[{"endpoint_id":"m)" + std::to_string(page) +
                           R"("}],"has_more":true,"next_cursor":"p)" + std::to_string(page) + "\"}");
  });
  const auto id = add_provider("fal", "k");
  auto r = list_models(id);
  ASSERT_TRUE(r) << r.error();
  // Reaching the limit is not an error: the entries gathered so far, m1 to m10, are the answer.
  EXPECT_EQ(json::parse(*r).size(), 10u);
  EXPECT_EQ(fake_.request_count(), 10u);

  fake_.clear();
  // The counter stands at 10 after the first walk; without the reset ++page == 3 would never hold
  // and no page would fail.
  page = 0;
  fake_.set_handler([&page](const RecordedRequest&) {
    if (++page == 3) return FakeReply::json("boom", 500);
    return FakeReply::json(R"({"models":[{"id":"x"}],"has_more":true,"next_cursor":"c"})");
  });
  // Two pages were already read by now, yet their entries are dropped and the answer is the error
  // alone.
  EXPECT_EQ(shown(list_models(id)), "error fal models request failed (500 Internal Server Error): boom");
  EXPECT_EQ(fake_.request_count(), 3u);

  fake_.clear();
  fake_.set_handler([](const RecordedRequest&) {
    // Only a JSON true counts as more: the string "true" ends the walk after one request, although
    // a cursor is present.
    return FakeReply::json(R"({"models":[],"has_more":"true","next_cursor":"c"})");
  });
  EXPECT_EQ(shown(list_models(id)), "ok []");
  EXPECT_EQ(fake_.request_count(), 1u);
}

TEST_F(ListModels, FailureTexts) {
  const std::string unauthorized = FakeProvider::fixture("openai_error_401.json");
  // This JSON is valid, so the error its row expects comes from the delivery set by the two stall
  // fields, not from decoding.
  FakeReply cut = FakeReply::json(R"({"data":[{"id":"a"}]})");
  cut.stall_after = 3;
  cut.stall_close_ms = 20;
  // The body follows the status unchanged, so an empty one leaves the text ending in a colon and a
  // space. 599 has no standard reason phrase and shows a placeholder. A data member that is not an
  // array gives an empty list, not an error.
  const std::pair<FakeReply, std::string> cases[] = {
      {FakeReply::json(unauthorized, 401), "error models request failed (401 Unauthorized): " + unauthorized},
      {FakeReply::json("", 404), "error models request failed (404 Not Found): "},
      {FakeReply::json("x", 599), "error models request failed (599 <unknown status code>): x"},
      {FakeReply::json("not json"), "error error decoding response body"},
      {cut, "error request or response body error"},
      {FakeReply::json(R"({"data":"none"})"), "ok []"},
  };
  const auto id = add_provider("openai", "k");
  for (const auto& [reply, expected] : cases) {
    fake_.clear_routes();
    fake_.on("GET", "/v1/models", reply);
    EXPECT_EQ(shown(list_models(id)), expected);
  }
  EXPECT_EQ(shown(list_models("missing")), "error Provider not found");
  EXPECT_EQ(shown(list_models(add_provider("groq", std::nullopt))),
            "error API key is required for this provider. Add a key and save.");
  const auto old = add_provider("openai", "k");
  // The provider is registered under a valid kind and then changed in the database, so the listing
  // itself has to cope with the unknown kind.
  store_kind(old, "azure");
  EXPECT_EQ(
      shown(list_models(old)),
      "error Unknown provider kind 'azure'. Use: openai, openrouter, anthropic, google, fal, xai, deepseek, "
      "mistral, cohere, groq, perplexity.");
}

TEST_F(ListModels, GeminiKeyNeverShowsInAnErrorText) {
  const std::string key = "AIzaSECRET";
  const auto id = add_provider("google", key);
  // The redirect leads back to the same route, so the client follows it until it gives up. The key
  // is in the query of that address, and the expected text shows the address without its query.
  fake_.on("GET", "/v1beta/models", FakeReply::redirect(302, "/v1beta/models?key=" + key));
  auto looped = list_models(id);
  EXPECT_EQ(shown(looped), "error error following redirect for url (" + fake_.origin() + "/v1beta/models)");
  // The fixture has already set this variable, so the overwrite flag must be 1; its destructor
  // removes the variable again.
  setenv("QUILLORY_GOOGLE_ORIGIN", ("http://127.0.0.1:" + std::to_string(closed_port())).c_str(), 1);
  auto refused = list_models(id);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().find(key), std::string::npos) << refused.error();
}

}  // namespace
}  // namespace qy::test
