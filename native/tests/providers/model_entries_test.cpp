// The model-list entry rules, the fal.ai categories and the JSON form, as tables.
#include <gtest/gtest.h>

#include "fakes/fake_provider.h"
#include "providers/fal.h"
#include "providers/kind_table.h"
#include "providers/list_models.h"
#include "providers/openai_compatible.h"

namespace qy::test {
namespace {

// Checks the reply parsers directly, without a request or a database. Reply text goes through j()
// into a kind's read_models or into fal_models_page, and the resulting models are compared as the
// text of model_list_to_json, so the order of entries and left-out members count too. Separate
// tables pin how an entry's id is picked and how a category becomes capabilities.
json j(const std::string& text) { return json::parse(text); }

// The entry rule of a kind's row.
std::vector<ModelInfo> models_from_reply(const std::string& kind, const json& reply) {
  const ProviderKind* row = find_provider_kind(kind);
  // An unknown kind becomes an entry whose id names it, so the comparison fails with a readable
  // text instead of a null pointer being followed.
  return row ? row->read_models(reply) : std::vector<ModelInfo>{{"no row for " + kind, "", {}, {}}};
}

TEST(ModelsFromReply, EachKindsEntryRule) {
  struct Case {
    const char* kind;
    std::string reply;
    const char* expected;
  };
  // Replies of an unexpected shape give an empty list, not an error: data is missing in the second
  // openai row and is an object in the groq row. In the last cohere row endpoints is a string, not
  // an array, and the entry is still kept.
  const Case cases[] = {
      {"openai", FakeProvider::fixture("openai_models.json"),
       R"([{"id":"gpt-4o-mini","name":"gpt-4o-mini"},{"id":"openrouter/auto","name":"Auto Router"},{"id":"o3","name":""}])"},
      {"openai", R"({"object":"list"})", "[]"},
      {"groq", R"({"data":{"id":"x"}})", "[]"},
      {"anthropic", FakeProvider::fixture("anthropic_models.json"),
       R"([{"id":"claude-sonnet-4-20250514","name":"Claude Sonnet 4"},)"
       R"({"id":"claude-3-5-haiku-20241022","name":"claude-3-5-haiku-20241022"},{"id":"claude-x","name":"Claude X"}])"},
      {"google", FakeProvider::fixture("gemini_models.json"),
       R"([{"id":"gemini-2.0-flash","name":"Gemini 2.0 Flash"},{"id":"text-embedding-004","name":"text-embedding-004"}])"},
      {"cohere", FakeProvider::fixture("cohere_models.json"),
       R"([{"id":"command-a-03-2025","name":"command-a-03-2025"},{"id":"command-r7b-12-2024","name":"command-r7b-12-2024"}])"},
      {"cohere", R"({"models":[{"name":"x","endpoints":"chat"}]})", R"([{"id":"x","name":"x"}])"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(model_list_to_json(models_from_reply(c.kind, j(c.reply))), c.expected) << c.kind;
}

TEST(ModelIdOfEntry, FirstPresentKeyDecides) {
  // A key that is present settles the id even when its value is unusable: endpoint_id null gives
  // "" and does not fall through to id "y", and so does modelId 5. Trimming removes the wide space
  // U+3000 as well as ASCII blanks and newlines. A name never serves as id, and an entry that is a
  // bare string has none.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"endpoint_id":" fal-ai/x ","id":"y"})", "fal-ai/x"},
      {R"({"endpoint_id":null,"id":"y"})", ""},
      {R"({"endpointId":"a","model_id":"b"})", "a"},
      {R"({"modelId":5,"id":"y"})", ""},
      {R"({"id":"\u3000y\n"})", "y"},
      {R"({"name":"n"})", ""},
      {R"("fal-ai/x")", ""},
  };
  for (const auto& [entry, id] : cases) EXPECT_EQ(model_id_of_entry(j(entry)), id) << entry;
}

TEST(CapabilitiesForCategory, Table) {
  struct Row {
    const char* category;
    // Filled by position below, and the flags are all true or false, so swapping two fields of
    // ModelCapabilities would still compile and only change what the columns mean.
    ModelCapabilities caps;
  };
  // Blank categories are "unknown", while unrecognised ones such as llm are "other". Case and
  // outer blanks are ignored, so " Text-To-Image " matches, but hyphens count: "text to image"
  // does not. A bare video or audio sets only its output flag, whereas text-to-video and
  // text-to-audio also set an input flag.
  const Row rows[] = {
      {"", {"unknown", false, false, false, false, false, false, false}},
      {"   ", {"unknown", false, false, false, false, false, false, false}},
      {"chat", {"text", true, false, false, false, false, false, true}},
      {"text-generation", {"text", true, false, false, false, false, false, true}},
      {"multimodal", {"text", true, false, false, false, true, false, true}},
      {" Text-To-Image ", {"image", false, true, false, false, false, false, false}},
      {"image-to-image", {"image", false, true, false, false, true, true, false}},
      {"text-to-video", {"video", false, false, true, false, true, false, false}},
      {"IMAGE-TO-VIDEO", {"video", false, false, true, false, true, true, false}},
      {"video", {"video", false, false, true, false, false, false, false}},
      {"text-to-audio", {"audio", false, false, false, true, true, false, false}},
      {"audio-to-audio", {"audio", false, false, false, true, true, false, false}},
      {"audio", {"audio", false, false, false, true, false, false, false}},
      {"llm", {"other", false, false, false, false, false, false, false}},
      {"text to image", {"other", false, false, false, false, false, false, false}},
  };
  for (const auto& r : rows)
    EXPECT_EQ(capabilities_for_category(r.category), r.caps) << "'" << r.category << "'";
}

TEST(FalModelsPage, EntriesCategoriesAndCursor) {
  auto page = fal_models_page(j(FakeProvider::fixture("fal_models_page1.json")));
  EXPECT_TRUE(page.has_more);
  // The cursor is kept as received; encoding it is left to the building of the next request.
  EXPECT_EQ(page.next_cursor, "c+1/2");
  // The category is passed on exactly as received, blanks and capitals included (" Image-To-Video
  // "), although its capabilities come from the normalised form. An unrecognised category still
  // gets a capabilities object, with modality "other".
  EXPECT_EQ(
      model_list_to_json(page.models),
      R"([{"id":"fal-ai/flux/dev","name":"FLUX.1 [dev]","category":"text-to-image","capabilities":)"
      R"({"modality":"image","output_text":false,"output_image":true,"output_video":false,"output_audio":false,)"
      R"("accepts_file_input":false,"accepts_image_input":false,"streaming_capable":false}},)"
      R"({"id":"fal-ai/kling-video/v2/master/image-to-video","name":"Kling 2.0 Master","category":" Image-To-Video ",)"
      R"("capabilities":{"modality":"video","output_text":false,"output_image":false,"output_video":true,)"
      R"("output_audio":false,"accepts_file_input":true,"accepts_image_input":true,"streaming_capable":false}},)"
      R"({"id":"fal-ai/any-llm","name":"fal-ai/any-llm","category":"llm","capabilities":{"modality":"other",)"
      R"("output_text":false,"output_image":false,"output_video":false,"output_audio":false,)"
      R"("accepts_file_input":false,"accepts_image_input":false,"streaming_capable":false}}])");
  // The two members are read independently: has_more needs a JSON true and next_cursor a string.
  // So "true" with cursor "c" gives false and "c", while true with cursor 7 gives true and no
  // cursor.
  const std::pair<const char*, std::pair<bool, std::optional<std::string>>> ends[] = {
      {R"({"has_more":true})", {true, std::nullopt}},
      {R"({"has_more":"true","next_cursor":"c"})", {false, "c"}},
      {R"({"has_more":true,"next_cursor":7})", {true, std::nullopt}},
      {R"({"models":"x"})", {false, std::nullopt}},
  };
  for (const auto& [reply, expected] : ends) {
    auto p = fal_models_page(j(reply));
    EXPECT_EQ(p.has_more, expected.first) << reply;
    EXPECT_EQ(p.next_cursor, expected.second) << reply;
    EXPECT_TRUE(p.models.empty());
  }
  // Metadata that is not an object, or a display_name that is not a string, makes the id serve as
  // the name.
  auto plain = fal_models_page(
      j(R"({"models":[{"id":"a","metadata":"x"},{"id":"b","metadata":{"display_name":5}}]})"));
  EXPECT_EQ(model_list_to_json(plain.models), R"([{"id":"a","name":"a"},{"id":"b","name":"b"}])");
}

TEST(PerplexityModels, BuiltInList) {
  EXPECT_EQ(
      model_list_to_json(perplexity_models()),
      R"([{"id":"sonar","name":"sonar"},{"id":"sonar-pro","name":"sonar-pro"},)"
      R"({"id":"sonar-reasoning","name":"sonar-reasoning"},{"id":"sonar-reasoning-pro","name":"sonar-reasoning-pro"},)"
      R"({"id":"sonar-deep-research","name":"sonar-deep-research"}])");
}

}  // namespace
}  // namespace qy::test
