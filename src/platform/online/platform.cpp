// The parts of a platform every backend shares: its shutdown and its warnings.
#include "platform/online/platform.h"

#include <cstdio>

namespace vt::online {

void Platform::shutdown() { dispatcher_.clear(); }

Friends& Platform::friends() {
  class NoFriends final : public Friends {
   public:
    CallHandle call(Call, UserId, CallResult<FriendCallDone>&) override { return 0; }
    std::vector<FriendInfo> list() const override { return {}; }
  };
  static NoFriends none;
  return none;
}

void Platform::deliverInvitation(LobbyId lobby, UserId from) {
  if (invitationsAsked()) {
    dispatcher_.post(Queue::Client, InvitationReceived{lobby, from});
  } else {
    dispatcher_.post(Queue::Client, JoinRequested{lobby, from});
  }
}

void Platform::setWarningHook(WarningHook hook) {
  // The kept warnings are handed over under the lock, so a warning that comes meanwhile on
  // another thread waits and reaches the hook after them.
  std::lock_guard<std::mutex> guard(warningMutex_);
  warningHook_ = std::move(hook);
  if (!warningHook_) return;
  for (const auto& [severity, text] : earlyWarnings_) warningHook_(severity, text.c_str());
  earlyWarnings_.clear();
  earlyWarnings_.shrink_to_fit();
}

void Platform::warning(int severity, const char* text) {
  if (text == nullptr) text = "";
  std::lock_guard<std::mutex> guard(warningMutex_);
  if (warningHook_) {
    warningHook_(severity, text);
    return;
  }
  std::fprintf(stderr, "online warning %d: %s\n", severity, text);
  if (earlyWarnings_.size() < kEarlyWarnings) earlyWarnings_.emplace_back(severity, text);
}

}  // namespace vt::online
