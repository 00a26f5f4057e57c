// The parts of a platform every backend shares: its shutdown and its warnings.
#include "platform/online/platform.h"

#include <cstdio>

namespace vt::online {

bool IsLobbyMember(const Lobbies& lobbies, LobbyId lobby, UserId user) {
  if (user == 0) return false;
  for (int32_t i = 0;; ++i) {
    const UserId member = lobbies.memberByIndex(lobby, i);
    if (member == 0) return false;
    if (member == user) return true;
  }
}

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
  std::lock_guard<std::mutex> guard(warningMutex_);
  warningHook_ = std::move(hook);
}

void Platform::warning(int severity, const char* text) {
  WarningHook hook;
  {
    std::lock_guard<std::mutex> guard(warningMutex_);
    hook = warningHook_;
  }
  if (hook) {
    hook(severity, text);
  } else {
    std::fprintf(stderr, "online warning %d: %s\n", severity, text);
  }
}

}  // namespace vt::online
