// The saved-model list: checks in their order, duplicates, the NOCASE order and the records.
#include "store_test.h"

namespace qy::test {
namespace {

// Runs add, update, list and remove on saved models, with a provider made before each test. The
// input helper builds arguments that pass the checks, and a test then spoils one or more members
// to see which check answers: modality, blank ids, a missing entry on an update, a duplicate or an
// unknown provider. After the refusals the list is read again to show that they wrote nothing.
class SavedModelsTest : public StoreTest {
 protected:
  // The StoreTest base is constructed before this member, which is why an initialiser can already
  // add a provider.
  std::string provider_ = add_provider("p");

  json input(const std::string& model, const std::string& display = "Display", const std::string& modality = "text") {
    return {{"providerId", provider_}, {"modelId", model},         {"displayName", display},
            {"modality", modality},    {"referenceImage", true},   {"referenceAudio", false},
            {"acceptsFileAttachments", true}};
  }
  json add(const json& in) { return ok("saved_models_add", {{"input", in}}); }
  std::string add_err(const json& in) { return err("saved_models_add", {{"input", in}}); }
  std::string update_err(const json& in) { return err("saved_models_update", {{"input", in}}); }
};

TEST_F(SavedModelsTest, AddGivesTheRecordInItsKeyOrder) {
  auto text = ok_text("saved_models_add", {{"input", input("gpt-4o", "")}});
  EXPECT_EQ(keys_in_order(text),
            (std::vector<std::string>{"id", "providerId", "modelId", "displayName", "modality", "referenceImage",
                                      "referenceAudio", "acceptsFileAttachments", "createdAt", "updatedAt"}));
  auto r = json::parse(text);
  EXPECT_EQ(r["displayName"], "");
  EXPECT_EQ(r["referenceImage"], true);
  EXPECT_EQ(r["referenceAudio"], false);
  EXPECT_EQ(r["createdAt"], r["updatedAt"]);
  EXPECT_EQ(ok_text("saved_models_list"), "[" + text + "]");
  // In SQLite || joins texts, so the flags true, false and true, stored as 1, 0 and 1, read as
  // "101".
  EXPECT_EQ(column("SELECT reference_image || reference_audio || accepts_file_attachments FROM saved_models"),
            std::vector<std::string>{"101"});
}

TEST_F(SavedModelsTest, AddChecksRunInOrder) {
  add(input("taken"));
  json blank_provider = input("m");
  blank_provider["providerId"] = " \u2003 ";
  json padded_provider = input("m");
  padded_provider["providerId"] = " " + provider_ + " ";
  json unknown_provider = input("m");
  unknown_provider["providerId"] = "nobody";
  json blank_model_bad_modality = input("  ", "d", "Image");
  // The row with a blank model and "Image" breaks two rules and shows that the modality is checked
  // first. Blankness includes U+2003, but a padded provider id is not trimmed for the lookup, so
  // it matches no provider.
  for (auto [in, expected] : std::vector<std::pair<json, std::string>>{
           {input("m", "d", "Text"), "Invalid modality 'Text'. Use: text, image, video, audio_music."},
           {input("m", "d", " text"), "Invalid modality ' text'. Use: text, image, video, audio_music."},
           {input("m", "d", "audio"), "Invalid modality 'audio'. Use: text, image, video, audio_music."},
           {blank_model_bad_modality, "Invalid modality 'Image'. Use: text, image, video, audio_music."},
           {input(" "), "Provider and model are required."},
           {blank_provider, "Provider and model are required."},
           {input("taken", "other"), "This model is already in your list."},
           {padded_provider, "Provider not found."},
           {unknown_provider, "Provider not found."},
       }) {
    EXPECT_EQ(add_err(in), expected) << in.dump();
  }
  EXPECT_EQ(ok("saved_models_list").size(), 1u);
  // Same model id under another provider, or in another letter case: a different entry.
  add(input("TAKEN"));
  json other = input("taken");
  other["providerId"] = add_provider("q");
  add(other);
  EXPECT_EQ(ok("saved_models_list").size(), 3u);
}

TEST_F(SavedModelsTest, ListSortsDisplayNamesIgnoringAsciiCase) {
  for (const char* name : {"beta", "Alpha", "gamma", "alpha2", "Émile", "Delta"}) add(input(name, name));
  std::vector<std::string> names;
  for (auto& m : ok("saved_models_list")) names.push_back(m["displayName"]);
  // NOCASE folds just the 26 ASCII letters, so "Alpha" stands next to "alpha2" and "Delta" between
  // "beta" and "gamma", while "É" begins with byte C3 in UTF-8 and sorts behind them all.
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "alpha2", "beta", "Delta", "gamma", "Émile"}));
}

TEST_F(SavedModelsTest, UpdateChangesEverythingButIdAndCreation) {
  auto a = add(input("a"));
  auto b = add(input("b"));
  const std::string other = add_provider("other");
  json change = {{"id", a["id"]},        {"providerId", other},   {"modelId", "a2"},
                 {"displayName", "New"}, {"modality", "video"},   {"referenceImage", false},
                 {"referenceAudio", true}, {"acceptsFileAttachments", false}};
  auto text = ok_text("saved_models_update", {{"input", change}});
  auto r = json::parse(text);
  EXPECT_EQ(r["id"], a["id"]);
  EXPECT_EQ(r["providerId"], other);
  EXPECT_EQ(r["modelId"], "a2");
  EXPECT_EQ(r["modality"], "video");
  EXPECT_EQ(r["referenceAudio"], true);
  EXPECT_EQ(r["createdAt"], a["createdAt"]);
  // The times are compared as text, and equal ones pass because both calls may fall within one
  // tick.
  EXPECT_GE(r["updatedAt"].get<std::string>(), a["updatedAt"].get<std::string>());

  // Keeping its own provider and model is no duplicate.
  change["displayName"] = "Renamed";
  // The search for duplicates has to leave out the row being updated; otherwise this second update
  // would run into itself.
  EXPECT_EQ(ok("saved_models_update", {{"input", change}})["displayName"], "Renamed");

  // The inputs are built on one another so that faults add up: missing also names b's provider and
  // model, and bad_modality also has the unknown id. The answers therefore show the order
  // modality, then entry, then duplicate.
  json onto_b = change;
  onto_b["providerId"] = provider_;
  onto_b["modelId"] = "b";
  json missing = onto_b;
  missing["id"] = "no-such-entry";
  json blank_id = change;
  blank_id["id"] = "\t";
  json bad_provider = change;
  bad_provider["providerId"] = "nobody";
  json bad_modality = missing;
  bad_modality["modality"] = "IMAGE";
  for (auto [in, expected] : std::vector<std::pair<json, std::string>>{
           {bad_modality, "Invalid modality 'IMAGE'. Use: text, image, video, audio_music."},
           {blank_id, "Saved entry id, provider, and model are required."},
           {missing, "Model entry not found."},
           {onto_b, "This model is already in your list."},
           {bad_provider, "Provider not found."},
       }) {
    EXPECT_EQ(update_err(in), expected) << in.dump();
  }
  auto list = ok("saved_models_list");
  ASSERT_EQ(list.size(), 2u);
  // Entry b still has "Display", which sorts before "Renamed", so the refused updates changed
  // neither name.
  EXPECT_EQ(list[0]["displayName"], "Display");
  EXPECT_EQ(list[0]["id"], b["id"]);
  EXPECT_EQ(list[1]["displayName"], "Renamed");
}

TEST_F(SavedModelsTest, FlagsReadAnyNonZeroIntegerAsTrue) {
  // Written by SQL because an add stores its flags as 0 or 1; here 7 and -1 read as true, and 0 as
  // false.
  sql("INSERT INTO saved_models VALUES ('s', '" + provider_ + "', 'm', 'd', 'text', 7, -1, 0, 'c', 'u')");
  auto m = ok("saved_models_list")[0];
  EXPECT_EQ(m["referenceImage"], true);
  EXPECT_EQ(m["referenceAudio"], true);
  EXPECT_EQ(m["acceptsFileAttachments"], false);
}

TEST_F(SavedModelsTest, RemoveIgnoresUnknownIds) {
  auto a = add(input("a"));
  // A blank id is accepted and removes nothing, unlike in an update, which refuses it.
  EXPECT_EQ(ok_text("saved_models_remove", {{"id", "  "}}), "null");
  EXPECT_EQ(ok("saved_models_list").size(), 1u);
  EXPECT_EQ(ok_text("saved_models_remove", {{"id", a["id"]}}), "null");
  EXPECT_EQ(ok_text("saved_models_list"), "[]");
}

}  // namespace
}  // namespace qy::test
