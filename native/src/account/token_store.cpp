/*
 * Keeps the access and refresh tokens as two Secret Service items and offers load, save and clear
 * as asynchronous commands. The commands work through small blocking helpers that share one schema
 * and tell the items apart by the attribute "kind". A helper's failure comes back as a Result, and
 * the command turns it into its single reply.
 */
#include "account/token_store.h"

#include <libsecret/secret.h>

#include <optional>
#include <string>

#include "account/commands.h"
#include "util/json_util.h"
#include "util/text.h"

namespace qy {
namespace account {
namespace {

constexpr const char* kAccess = "access";
constexpr const char* kRefresh = "refresh";

// Built once, at first use, and kept for the whole run, so the pointer stays valid for each call.
const SecretSchema* token_schema() {
  static const SecretSchema schema = [] {
    // Zeroed first: the empty entry after "kind" ends the attribute list for libsecret.
    SecretSchema s{};
    s.name = kTokenSchemaName;
    // With no flags, libsecret also matches the schema name, so another program's item with the
    // same "kind" is not found.
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0].name = "kind";
    s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
    return s;
  }();
  return &schema;
}

std::string error_text(const GError* error) {
  return error && error->message ? error->message : "the Secret Service did not answer";
}

// The stored token of one kind; nullopt when none is stored; the error when the service cannot be asked.
Result<std::optional<std::string>> lookup(const char* kind) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(SecretValue) value =
      secret_password_lookup_binary_sync(token_schema(), nullptr, &error, "kind", kind, nullptr);
  // Checked before the value, because a null value alone means only that nothing is stored.
  if (error) return fail(error_text(error));
  if (!value) return std::optional<std::string>();
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  // Copied with its explicit length, since the secret is released when `value` goes out of scope.
  std::string token(bytes ? bytes : "", bytes ? length : 0);
  return std::optional<std::string>(std::move(token));
}

// Storing under the same "kind" replaces the earlier item, so repeated saves leave one per token.
Result<void> store(const char* kind, const char* label, const std::string& token) {
  g_autoptr(SecretValue) value =
      secret_value_new(token.data(), static_cast<gssize>(token.size()), "text/plain");
  g_autoptr(GError) error = nullptr;
  const gboolean ok = secret_password_store_binary_sync(token_schema(), SECRET_COLLECTION_DEFAULT, label,
                                                        value, nullptr, &error, "kind", kind, nullptr);
  if (!ok || error) return fail(error_text(error));
  return {};
}

Result<void> remove(const char* kind) {
  g_autoptr(GError) error = nullptr;
  secret_password_clear_sync(token_schema(), nullptr, &error, "kind", kind,
                             nullptr);  // false: nothing stored
  // Only the error counts, so removing an absent token succeeds.
  if (error) return fail(error_text(error));
  return {};
}

// A blank token removes its item, as the page's token holder expects.
Result<void> save_one(const char* kind, const char* label, const std::string& token) {
  return is_blank(token) ? remove(kind) : store(kind, label, token);
}

}  // namespace
}  // namespace account

void account_tokens_load(Reply reply) {
  auto access = account::lookup(account::kAccess);
  // After a failed first lookup the second is skipped and the failure is carried over.
  auto refresh = access ? account::lookup(account::kRefresh) : access;
  // Without a Secret Service there is nothing to load: the session then lasts for this run only.
  if (!access || !refresh || (!*access && !*refresh)) return reply(JsonText("null"));
  // One stored token is enough: access "abc" without a refresh token gives "abc" and null.
  ojson out;
  out["accessToken"] = *access ? ojson(**access) : ojson(nullptr);
  out["refreshToken"] = *refresh ? ojson(**refresh) : ojson(nullptr);
  reply(to_json_text(out));
}

void account_tokens_save(std::string accessToken, std::string refreshToken, Reply reply) {
  auto ok = account::save_one(account::kAccess, "Quillory Desktop account access token", accessToken);
  // Runs only if the first step succeeded, so `ok` holds the first failure.
  if (ok) ok = account::save_one(account::kRefresh, "Quillory Desktop account refresh token", refreshToken);
  if (!ok) return reply(fail("Could not save the account tokens in the Secret Service: " + ok.error()));
  reply(JsonText("null"));
}

void account_tokens_clear(Reply reply) {
  auto ok = account::remove(account::kAccess);
  if (ok) ok = account::remove(account::kRefresh);
  if (!ok) return reply(fail("Could not clear the account tokens from the Secret Service: " + ok.error()));
  reply(JsonText("null"));
}

void register_token_store_rows(CommandRegistry& r) {
  r.async("account_tokens_load", account_tokens_load);
  r.async("account_tokens_save", account_tokens_save, arg::text("accessToken"), arg::text("refreshToken"));
  r.async("account_tokens_clear", account_tokens_clear);
}

}  // namespace qy
