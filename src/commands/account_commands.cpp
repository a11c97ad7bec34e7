// The account commands of the bridge: sign-in, registration, password
// changes and sign-out.
#include "commands/command_table.h"
#include "platform_api/platform_api.h"

namespace lumanto::commands {

// Each handler that needs the token cache captures its own shared_ptr copy, so the cache lives at
// least as long as the table's handlers. Sign-in, password change and sign-out all work on that
// one cache, while registration and the forgotten-password request run without it.
void register_account_commands(CommandTable& table, std::shared_ptr<platform_api::AccessTokenCache> tokens,
                               std::function<void()> signed_in) {
  table.add({"account_login",
             {{"email", ArgType::String}, {"password", ArgType::String}, {"remember", ArgType::Bool}},
             [tokens, signed_in](Context&, const Args& a) {
               auto reply =
                   platform_api::account_login(*tokens, a.str("email"), a.str("password"), a.boolean("remember"));
               // An empty std::function throws when called, so the hook is tested first. It runs
               // only after a successful sign-in and before the handler returns, which means a
               // slow hook delays the reply to the caller.
               if (reply && signed_in) signed_in();
               return reply;
             },
             Pool::Network});
  table.add({"account_register",
             {{"email", ArgType::String}, {"password", ArgType::String}},
             [](Context&, const Args& a) { return platform_api::account_register(a.str("email"), a.str("password")); },
             Pool::Network});
  table.add({"account_forgot_password",
             {{"email", ArgType::String}},
             [](Context&, const Args& a) { return platform_api::account_forgot_password(a.str("email")); },
             Pool::Network});
  table.add({"account_change_password",
             {{"currentPassword", ArgType::String}, {"newPassword", ArgType::String}},
             [tokens](Context&, const Args& a) {
               return platform_api::account_change_password(*tokens, a.str("currentPassword"), a.str("newPassword"));
             },
             Pool::Network});
  table.add({"account_logout", {}, [tokens](Context&, const Args&) { return platform_api::account_logout(*tokens); },
             Pool::Network});
}

}  // namespace lumanto::commands
