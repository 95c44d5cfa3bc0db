/*
 * Checks how the arguments of an open dialog are parsed, how the chosen paths become the JSON
 * answer, and how a file extension becomes a glob. Parsing gives either options or an error text.
 * Missing or null options mean the defaults, while a value of the wrong type is an error and never
 * falls back to a default.
 */
#include "shell/core/dialog_options.h"

#include <gtest/gtest.h>

using namespace qy::shell;
using qy::json;

TEST(DialogOptions, Parse) {
  auto o = parse_dialog_options(json::parse(
      R"({"options":{"multiple":true,"directory":false,"filters":[{"name":"Images","extensions":["png","JPG"]}]}})"));
  ASSERT_TRUE(o.has_value());
  EXPECT_TRUE(o->multiple);
  EXPECT_FALSE(o->directory);
  ASSERT_EQ(o->filters.size(), 1u);
  EXPECT_EQ(o->filters[0].name, "Images");
  EXPECT_EQ(o->filters[0].extensions, (std::vector<std::string>{"png", "JPG"}));

  for (const char* empty : {"{}", R"({"options":null})", R"({"options":{}})", "null"}) {
    auto d = parse_dialog_options(json::parse(empty));
    ASSERT_TRUE(d.has_value()) << empty;
    EXPECT_FALSE(d->multiple);
    EXPECT_FALSE(d->directory);
    EXPECT_TRUE(d->filters.empty());
  }
}

TEST(DialogOptions, WrongTypesFail) {
  for (const char* bad :
       {R"({"options":5})", R"({"options":{"multiple":"yes"}})", R"({"options":{"filters":{"name":"x"}}})",
        R"({"options":{"filters":[{"name":"x"}]}})",
        R"({"options":{"filters":[{"name":"x","extensions":[1]}]}})"}) {
    auto r = parse_dialog_options(json::parse(bad));
    ASSERT_FALSE(r.has_value()) << bad;
    // A search from the end that starts at index 0 can match only there, so this compares the
    // prefix and leaves the detail after it free.
    EXPECT_EQ(r.error().rfind("invalid args `options` for command `plugin:dialog|open`: ", 0), 0u)
        << r.error();
  }
}

TEST(DialogOptions, AnswerShape) {
  EXPECT_EQ(dialog_answer({}, false), json(nullptr));
  EXPECT_EQ(dialog_answer({}, true), json(nullptr));
  EXPECT_EQ(dialog_answer({"/a", "/b"}, false), json("/a"));
  EXPECT_EQ(dialog_answer({"/a", "/b"}, true), json({"/a", "/b"}));
  EXPECT_EQ(dialog_answer({"/a"}, true), json::array({"/a"}));
}

TEST(DialogOptions, ExtensionGlobsIgnoreCase) {
  EXPECT_EQ(extension_glob("png"), "*.[pP][nN][gG]");
  EXPECT_EQ(extension_glob("mp3"), "*.[mM][pP]3");
  EXPECT_EQ(extension_glob("*"), "*");
  // A '[' goes into a class of its own, so the glob matches it as a plain character.
  EXPECT_EQ(extension_glob("a[b"), "*.[aA][[][bB]");
}
