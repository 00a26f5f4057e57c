// The close handlers that end a direct match's connection: character select's, and the winner
// demo's, which gives the close at most 10,000 ms. A request sends the input terminator and the
// disconnect (code 31); the handler then waits for the peer's 31, the end of the link or the lost
// peer, closes the connection and is done.
#pragma once

#include <cstdint>

#include "directnet/direct_net_instance.h"
#include "directnet/net_peer.h"
#include "scene/online_match.h"

namespace net {

class DirectSessionClose : public CKillGameSessionClose {
 public:
  explicit DirectSessionClose(CWSServerClient& peer) : peer_(peer) {}
  // False when the disconnect could not be sent (no connection: nothing is opened).
  bool RequestClose() override;
  // While closing: PollClose, and on 1 closed and OnClosed.
  void Step() override;
  // 1 when done: the gate not waiting, or the peer answered, ended or was lost (the connection
  // then closed, the gate done); else 0.
  int PollClose() override;

 protected:
  CWSServerClient& peer_;
};

class DirectSessionCloseEx : public DirectSessionClose {
 public:
  static constexpr uint32_t kLimitMs = 10'000;
  DirectSessionCloseEx(CWSServerClient& peer, const DirectNetClock& clock)
      : DirectSessionClose(peer), clock_(clock) {}
  bool RequestClose() override;
  int PollClose() override;

 private:
  const DirectNetClock& clock_;
  MsTimer timer_;
};

// The game's two handlers over the default set's peer object: character select's and the winner
// demo's, for the scenes to take through their SetSessionClose.
DirectSessionClose& DefaultDirectSessionClose();
DirectSessionCloseEx& DefaultDirectSessionCloseEx();

}  // namespace net
