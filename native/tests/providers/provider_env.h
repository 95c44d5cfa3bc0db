// A throwaway data folder, a fake provider that every provider address points at, and calls through the
// real dispatcher, as the page makes them.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <regex>
#include <string>

#include "app/setup.h"
#include "fakes/fake_provider.h"
#include "net/http_client.h"
#include "support/temp_home.h"

namespace qy::test {

inline const char* const kOriginSettings[] = {
    "QUILLORY_OPENAI_ORIGIN",     "QUILLORY_OPENROUTER_ORIGIN", "QUILLORY_XAI_ORIGIN",
    "QUILLORY_DEEPSEEK_ORIGIN",   "QUILLORY_MISTRAL_ORIGIN",    "QUILLORY_GROQ_ORIGIN",
    "QUILLORY_PERPLEXITY_ORIGIN", "QUILLORY_ANTHROPIC_ORIGIN",  "QUILLORY_GOOGLE_ORIGIN",
    "QUILLORY_COHERE_ORIGIN",     "QUILLORY_FAL_RUN_ORIGIN",    "QUILLORY_FAL_API_ORIGIN",
};

// "ok <json>" or "error <text>", so a table row states the whole answer; the latency shows as N.
inline std::string shown(const Result<JsonText>& r) {
  if (!r) return "error " + r.error();
  static const std::regex latency("\"latency_ms\":[0-9]+");
  return "ok " + std::regex_replace(*r, latency, "\"latency_ms\":N");
}

// A port on 127.0.0.1 where nothing listens.
int closed_port();

class ProviderCommandTest : public ::testing::Test {
 protected:
  ProviderCommandTest() {
    for (const char* name : kOriginSettings) setenv(name, fake_.origin().c_str(), 1);
  }
  ~ProviderCommandTest() override {
    for (const char* name : kOriginSettings) unsetenv(name);
  }

  // Registers a provider through the storage command; returns its id.
  std::string add_provider(const std::string& kind, const std::optional<std::string>& key);

  Result<JsonText> chat(const std::string& provider_id, const std::string& model, const json& messages,
                        const json& parameters = json::object());
  Result<JsonText> chat(const std::string& provider_id, const std::string& model = "m") {
    return chat(provider_id, model, json::parse(R"([{"role":"user","content":"Say hi"}])"));
  }
  Result<JsonText> list_models(const std::string& provider_id) {
    return invoker_.call("provider_list_models", {{"providerId", provider_id}});
  }

  // The same database behind a client with a short total limit, for the time-out cases.
  Invoker& short_limit_invoker();

  // Stores a kind that is not one of the eleven, as an older program version might have.
  void store_kind(const std::string& provider_id, const std::string& kind);

  FakeProvider fake_;
  TempHome home_;
  Invoker invoker_;
  std::unique_ptr<Invoker> short_;
};

}  // namespace qy::test
