// The updater's manifest address: the release host with the fixed path by default, the setting whole.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "shell/core/identity.h"

using namespace qy::shell;

TEST(UpdaterEndpoint, DefaultIsTheReleaseHostAndTheSettingIsTheWholeAddress) {
  struct Row {
    const char* setting;  // nullptr: unset
    const char* address;
  };
  const Row rows[] = {
      {nullptr, "https://releases.hollowmere.com/updater/latest.json"},
      {"", "https://releases.hollowmere.com/updater/latest.json"},
      // taken as it is: no path appended, none trimmed
      {"http://127.0.0.1:8123/updater/latest.json", "http://127.0.0.1:8123/updater/latest.json"},
      {"https://mirror.example/quillory/stable.json?channel=1",
       "https://mirror.example/quillory/stable.json?channel=1"},
      {"https://mirror.example/", "https://mirror.example/"},
  };
  const char* saved = std::getenv(kUpdaterEndpointEnv);
  const std::string kept = saved ? saved : "";
  for (const Row& row : rows) {
    row.setting ? setenv(kUpdaterEndpointEnv, row.setting, 1) : unsetenv(kUpdaterEndpointEnv);
    EXPECT_EQ(updater_endpoint(), row.address) << (row.setting ? row.setting : "unset");
  }
  saved ? setenv(kUpdaterEndpointEnv, kept.c_str(), 1) : unsetenv(kUpdaterEndpointEnv);
}
