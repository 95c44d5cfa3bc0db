// Test support: a throwaway HOME and data folder per test, and calls through the real dispatcher.
#pragma once
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/dispatcher.h"
#include "util/result.h"

namespace qy::test {

// Points HOME, XDG_DATA_HOME and XDG_CONFIG_HOME at a fresh temporary folder; restores them after.
class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::filesystem::path& root() const { return root_; }
  // $XDG_DATA_HOME/quillory-desktop (not created).
  std::filesystem::path data_dir() const;

 private:
  std::filesystem::path root_;
  std::string saved_home_, saved_data_, saved_config_;
  bool had_home_, had_data_, had_config_;
};

// A dispatcher over a real AppState made by the setup steps in a TempHome.
class Invoker {
 public:
  // Runs setup_state(); fails the test when setup fails.
  Invoker();
  explicit Invoker(std::unique_ptr<AppState> state);
  // Waits until no call of this invoker is still in flight, then ends the state.
  ~Invoker();
  Invoker(const Invoker&) = delete;
  Invoker& operator=(const Invoker&) = delete;

  // Dispatches and waits (up to `timeout`) for the one answer. A name that is not a command gives the
  // shell's "Command NAME not found" text.
  Result<JsonText> call(const std::string& name, const json& args = json::object(),
                        std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Same, with the arguments as the JSON text the page sent.
  Result<JsonText> call_text(const std::string& name, std::string text);
  // Same, with the arguments as raw bytes.
  Result<JsonText> call_bytes(const std::string& name, RawBytes bytes);

  AppState* state() const { return state_.get(); }
  DispatchHost& host() { return host_; }

 private:
  Result<JsonText> dispatch(CommandCall call, std::chrono::milliseconds timeout);
  std::unique_ptr<AppState> state_;
  DesktopAppHandle app_;
  CallTracker calls_;
  DispatchHost host_;
};

// A test fixture with a TempHome and an Invoker made inside it.
class DispatcherTest : public ::testing::Test {
 protected:
  TempHome home_;
  Invoker invoker_;
  Result<JsonText> call(const std::string& name, const json& args = json::object()) {
    return invoker_.call(name, args);
  }
};

}  // namespace qy::test
