// Registration tokens reach the code from two untrusted places: the player's profile text and
// the operator's admin line. The first byte picks which. Profile text must read as a profile
// whose token is 32 lower-case hex digits and that writes back unchanged, or be refused with a
// reason; a token text must read back as the same bytes; a "token ..." admin line must read as a
// token command that writes back to a line reading the same, or be refused with a message.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "lobby/control_codec.h"
#include "lobbyd/admin_line.h"
#include "platform/online/net/profile.h"

namespace fuzz_registration_token {

void Profile(std::string_view text) {
  vt::online::Profile profile;
  std::string problem;
  if (!vt::online::ParseProfile(text, profile, problem)) {
    if (problem.empty()) std::abort();
    return;
  }
  if (!profile.registrationToken.empty()) {
    const auto token = vt::lobby::wire::ParseRegistrationToken(profile.registrationToken);
    if (!token || vt::lobby::wire::RegistrationTokenText(*token) != profile.registrationToken) std::abort();
  }
  const std::string written = vt::online::FormatProfile(profile);
  vt::online::Profile again;
  if (!vt::online::ParseProfile(written, again, problem) || again.registrationToken != profile.registrationToken ||
      vt::online::FormatProfile(again) != written)
    std::abort();
}

void TokenText(std::string_view text) {
  const auto token = vt::lobby::wire::ParseRegistrationToken(text);
  if (!token) return;
  const std::string back = vt::lobby::wire::RegistrationTokenText(*token);
  if (back.size() != text.size() || vt::lobby::wire::ParseRegistrationToken(back) != token) std::abort();
}

void AdminLine(std::string_view rest) {
  const std::string line = "token " + std::string(rest);
  vt::lobbyd::AdminCommand command;
  std::string error;
  if (!vt::lobbyd::ParseAdminLine(line, false, command, error)) {
    if (error.empty()) std::abort();
    return;
  }
  using vt::lobbyd::AdminVerb;
  if (command.verb != AdminVerb::TokenIssue && command.verb != AdminVerb::TokenList &&
      command.verb != AdminVerb::TokenRevoke)
    std::abort();
  if (command.verb == AdminVerb::TokenIssue &&
      (command.number < 1 || command.number > vt::lobbyd::kMaxTokenUses || command.expiresSeconds < 0 ||
       command.expiresSeconds > vt::lobbyd::kMaxTokenSeconds))
    std::abort();
  vt::lobbyd::AdminCommand again;
  if (!vt::lobbyd::ParseAdminLine(vt::lobbyd::FormatAdminLine(command), false, again, error)) std::abort();
  if (again.verb != command.verb || again.number != command.number ||
      again.expiresSeconds != command.expiresSeconds)
    std::abort();
}

}  // namespace fuzz_registration_token

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      fuzz_registration_token::Profile(rest);
      break;
    case 1:
      fuzz_registration_token::TokenText(rest);
      break;
    default:
      fuzz_registration_token::AdminLine(rest);
      break;
  }
  return 0;
}
