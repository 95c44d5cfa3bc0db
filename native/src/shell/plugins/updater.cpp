/*
 * Answers the page's updater commands by passing them to one updater object shared by the whole
 * process. A check replies with a record as JSON, and the later steps take that record's handle
 * back from the page. Those steps go through one helper, which reads the handle, runs the step and
 * turns its result into a reply.
 */
#include "shell/plugins/updater.h"

#include "shell/core/identity.h"
#include "shell/shell.h"
#include "updater/updater.h"
#include "util/json_util.h"

namespace qy::shell {
namespace {

// Made at the first updater call, from the built-in configuration; lives as long as the process.
updater::Updater& the_updater() {
  // Initialising a local static happens once, even if two commands arrive together on different
  // threads.
  static updater::Updater* u = [] {
    const AppContext& ctx = shell().context;
    return new updater::Updater(
        updater::UpdaterConfig{ctx.updater_endpoint, ctx.updater_public_key, std::string(kVersion),
                               std::string(updater::platform_key()), updater::own_executable()});
  }();
  return *u;
}

// Success carries no value, so the page receives JSON null; a failure passes its error text on.
void answer(const Reply& reply, Result<void> r) {
  if (r)
    reply(to_json_text(json(nullptr)));
  else
    reply(fail(r.error()));
}

// The page passes back only the handle of a check's record (or the record itself).
template <class Step>
void with_handle(Args& a, const Reply& reply, Step step) {
  // A missing or malformed handle is answered here, before the updater is built or the step runs.
  auto value = a.value("handle");
  if (!value) return reply(fail(value.error()));
  auto handle = updater::Updater::handle_of(*value);
  if (!handle) return reply(fail(handle.error()));
  answer(reply, step(the_updater(), *handle));
}

}  // namespace

void register_updater_commands(CommandRegistry& registry) {
  registry.add("plugin:updater|check", true, [](Args&, const Reply& reply) {
    auto record = the_updater().check();
    if (!record) return reply(fail(record.error()));
    reply(to_json_text(*record));
  });
  // The reply goes out only after the step returns, so the page hears nothing from here in
  // between.
  registry.add("plugin:updater|download", true, [](Args& a, const Reply& reply) {
    with_handle(a, reply, [](updater::Updater& u, std::int64_t h) { return u.download(h); });
  });
  registry.add("plugin:updater|install", true, [](Args& a, const Reply& reply) {
    with_handle(a, reply, [](updater::Updater& u, std::int64_t h) { return u.install(h); });
  });
  registry.add("plugin:updater|download_and_install", true, [](Args& a, const Reply& reply) {
    with_handle(a, reply, [](updater::Updater& u, std::int64_t h) { return u.download_and_install(h); });
  });
}

}  // namespace qy::shell
