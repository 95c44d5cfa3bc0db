/*
 * Checks how JSON values are decoded into the input records of the store, and the exact error text
 * when they cannot be. A table of rows names a record and a JSON input; one helper picks the
 * decoder for that record and reduces its result to an error text, which is empty on success.
 * Since the table sees only errors, a separate test looks at the decoded fields themselves.
 */
#include "store/input_records.h"

#include <gtest/gtest.h>

namespace qy {
namespace {

// The decoding failure text of one record, or "" when it decodes.
std::string decode_error(const std::string& record, const json& v) {
  // Each decoder returns a result of a different record type, so the lambda is generic; only the
  // success test and the error text are shared.
  auto err = [](const auto& r) { return r ? std::string() : r.error(); };
  if (record == "ProviderUpsertInput") return err(decode_provider_upsert_input(v));
  if (record == "SavedModelAddInput") return err(decode_saved_model_add_input(v));
  if (record == "SavedModelUpdateInput") return err(decode_saved_model_update_input(v));
  if (record == "ScenarioSaveInput") return err(decode_scenario_save_input(v));
  if (record == "DraftSaveInput") return err(decode_draft_save_input(v));
  if (record == "ChatInvokeInput") return err(decode_chat_invoke_input(v));
  // No row expects this text, so a misspelt record name in the table fails its row instead of
  // passing unnoticed.
  return "unknown record";
}

// One row of the table. The record is given by name because the decoders have different return
// types and cannot share one plain function pointer.
struct Case {
  const char* record;
  const char* input;
  const char* error;  // "" when the value decodes
};

const json kModel = json::parse(R"({"providerId":"p","modelId":"m","displayName":"d","modality":"text"})");

class DecodeTable : public ::testing::TestWithParam<Case> {};

TEST_P(DecodeTable, GivesTheReaderText) {
  const auto& c = GetParam();
  // The record and its input are printed on failure because a row has no name of its own.
  EXPECT_EQ(decode_error(c.record, json::parse(c.input)), c.error) << c.record << " " << c.input;
}

// The rows fix the order in which problems are reported. In `{"name":1,"apiKey":2}` both types are
// wrong and `providerKind` is missing, yet the text names the 2, because "apiKey" sorts before
// "name" and a wrong type comes before a missing field. An array is read by position: `["t","b"]`
// puts "t" in the id and "b" in the title, then fails with length 2, as even optional fields need
// their place. `[5]` fails on the type of its first element before its length matters. Elements
// beyond the last field are refused too.
INSTANTIATE_TEST_SUITE_P(
    Records, DecodeTable,
    ::testing::Values(
        // An empty object names the first required field in declaration order.
        Case{"ProviderUpsertInput", "{}", "missing field `name`"},
        Case{"SavedModelAddInput", "{}", "missing field `providerId`"},
        Case{"ChatInvokeInput", "{}", "missing field `providerId`"},
        Case{"SavedModelUpdateInput", "{}", "missing field `id`"},
        Case{"ScenarioSaveInput", "{}", "missing field `name`"},
        Case{"DraftSaveInput", "{}", "missing field `title`"},
        // Optional fields: absent and null are the same.
        Case{"ProviderUpsertInput", R"({"name":"n","providerKind":"openai"})", ""},
        Case{"ProviderUpsertInput", R"({"name":"n","providerKind":"openai","id":null,"apiKey":null,"clearApiKey":null})", ""},
        Case{"ProviderUpsertInput", R"({"name":"n","providerKind":"openai","clearApiKey":0})",
             "invalid type: integer `0`, expected a boolean"},
        // Unknown keys are skipped, whatever their value; keys are case-sensitive.
        Case{"DraftSaveInput", R"({"title":"t","body":"b","extra":[1,{"x":2}]})", ""},
        Case{"DraftSaveInput", R"({"Title":"t","body":"b"})", "missing field `title`"},
        // Wrong types win over missing fields; the lowest key wins among wrong types.
        Case{"ProviderUpsertInput", R"({"name":1,"apiKey":2})", "invalid type: integer `2`, expected a string"},
        Case{"ProviderUpsertInput", R"({"name":1.0,"providerKind":"x"})",
             "invalid type: floating point `1.0`, expected a string"},
        Case{"ProviderUpsertInput", R"({"name":-3,"providerKind":"x"})",
             "invalid type: integer `-3`, expected a string"},
        Case{"ProviderUpsertInput", R"({"name":{},"providerKind":"x"})", "invalid type: map, expected a string"},
        Case{"ProviderUpsertInput", R"({"name":[],"providerKind":"x"})",
             "invalid type: sequence, expected a string"},
        Case{"ProviderUpsertInput", R"({"name":"say \"hi\"\n","providerKind":true})",
             "invalid type: boolean `true`, expected a string"},
        // Flags.
        Case{"SavedModelAddInput", R"({"providerId":"p","modelId":"m","displayName":"d","modality":"text","referenceImage":1})",
             "invalid type: integer `1`, expected a boolean"},
        Case{"SavedModelAddInput", R"({"providerId":"p","modelId":"m","displayName":"d","modality":"text","referenceImage":null})",
             "invalid type: null, expected a boolean"},
        Case{"SavedModelAddInput", R"({"providerId":"p","modelId":"m","displayName":"d","modality":"text"})",
             "missing field `referenceImage`"},
        Case{"SavedModelAddInput", R"({"providerId":"p","modelId":"m","displayName":"d","modality":"text","referenceImage":"true","referenceAudio":false,"acceptsFileAttachments":false})",
             "invalid type: string \"true\", expected a boolean"},
        // Tags.
        Case{"ScenarioSaveInput", R"({"name":"n","tags":[],"studioState":{}})", ""},
        Case{"ScenarioSaveInput", R"({"name":"n","tags":["a",2],"studioState":{}})",
             "invalid type: integer `2`, expected a string"},
        Case{"ScenarioSaveInput", R"({"name":"n","tags":{},"studioState":{}})",
             "invalid type: map, expected a sequence"},
        // JSON values: null is a value, absence is not.
        Case{"ScenarioSaveInput", R"({"name":"n","studioState":null})", ""},
        Case{"ScenarioSaveInput", R"({"name":"n"})", "missing field `studioState`"},
        Case{"ScenarioSaveInput", R"({"name":"","studioState":1})", ""},
        Case{"ChatInvokeInput", R"({"providerId":"p","modelId":"m","messages":[],"parameters":null})", ""},
        Case{"ChatInvokeInput", R"({"providerId":"p","modelId":"m","messages":[1,2],"parameters":{}})", ""},
        Case{"ChatInvokeInput", R"({"providerId":"p","modelId":"m","messages":{},"parameters":{}})",
             "invalid type: map, expected a sequence"},
        Case{"ChatInvokeInput", R"({"providerId":"p","modelId":"m","parameters":{}})", "missing field `messages`"},
        Case{"ChatInvokeInput", R"({"providerId":"p","modelId":"m","messages":[]})", "missing field `parameters`"},
        // Array form.
        Case{"DraftSaveInput", R"([null,"t","b"])", ""},
        Case{"DraftSaveInput", R"(["t","b"])", "invalid length 2, expected struct DraftSaveInput with 3 elements"},
        Case{"DraftSaveInput", R"([])", "invalid length 0, expected struct DraftSaveInput with 3 elements"},
        Case{"DraftSaveInput", R"([null,"t","b","x"])", "invalid length 4, expected fewer elements in array"},
        Case{"DraftSaveInput", R"([5])", "invalid type: integer `5`, expected a string"},
        Case{"ProviderUpsertInput", R"([null,"n","openai"])",
             "invalid length 3, expected struct ProviderUpsertInput with 5 elements"},
        Case{"SavedModelUpdateInput", R"(["i","p","m","d","text",true,false,true])", ""},
        Case{"ChatInvokeInput", R"(["p","m",[],{}])", ""},
        Case{"ChatInvokeInput", R"(["p","m",[]])", "invalid length 3, expected struct ChatInvokeInput with 4 elements"},
        // Neither object nor array.
        Case{"ChatInvokeInput", "null", "invalid type: null, expected struct ChatInvokeInput"},
        Case{"ScenarioSaveInput", "true", "invalid type: boolean `true`, expected struct ScenarioSaveInput"},
        Case{"SavedModelAddInput", "\"x\"", "invalid type: string \"x\", expected struct SavedModelAddInput"},
        Case{"DraftSaveInput", "2.5e20", "invalid type: floating point `2.5e20`, expected struct DraftSaveInput"}));

// Decoding only checks types. It must not trim, fill in defaults or merge an empty value with an
// absent one, since code that uses the record could no longer tell them apart.
TEST(DecodeRecords, KeepsValuesAsSent) {
  // The spaces around the name and the provider kind are there to catch trimming, and the empty
  // key to catch a decoder that treats "" as absent.
  auto p = decode_provider_upsert_input(json::parse(R"({"name":" n ","providerKind":" openai ","apiKey":""})"));
  ASSERT_TRUE(p);
  EXPECT_FALSE(p->id);
  EXPECT_EQ(p->name, " n ");
  EXPECT_EQ(p->providerKind, " openai ");
  // An empty string that was sent is a present value, while the id and the clear flag, which were
  // not sent, hold none.
  EXPECT_EQ(p->apiKey, "");
  EXPECT_FALSE(p->clearApiKey);

  // The same null means two things here: for the optional tags it is no value at all, but for the
  // studio state, which takes any JSON, it is the value null.
  auto s = decode_scenario_save_input(json::parse(R"({"name":"n","tags":null,"studioState":null})"));
  ASSERT_TRUE(s);
  EXPECT_FALSE(s->tags);
  EXPECT_TRUE(s->studioState.is_null());
  auto t = decode_scenario_save_input(json::parse(R"({"name":"n","tags":[],"studioState":{}})"));
  // Both parts are checked before going on, because the next line reads through the result and
  // through the optional list. An empty list has to stay a list and not turn into an absent one.
  ASSERT_TRUE(t && t->tags);
  EXPECT_TRUE(t->tags->empty());

  // In the array form the position alone decides the field: eight elements, with the modality
  // fifth and the three flags last. The middle flag is the only false one, so a swap with either
  // neighbour would show up below.
  auto m = decode_saved_model_update_input(json::parse(R"(["i","p","m","d","image",true,false,true])"));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->modality, "image");
  EXPECT_TRUE(m->referenceImage);
  EXPECT_FALSE(m->referenceAudio);
  EXPECT_TRUE(m->acceptsFileAttachments);
}

}  // namespace
}  // namespace qy
