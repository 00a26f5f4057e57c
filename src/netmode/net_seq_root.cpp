// The root screen's stand-in.
#include "netmode/net_seq_root.h"

void CSteamNetSeqRoot::Reset() {
  step = 0;
  state = 0;
  result = 0;
}

void CSteamNetSeqRoot::Start(CInformationWindow*) {
  state = 1;
  result = 0;
  resumeItem = 0;
  LogNetSeqStart("CSteamNetSeqRoot");
}

void CSteamNetSeqRoot::Resume(CInformationWindow*, int item) {
  state = 2;
  result = 0;
  resumeItem = item;
  LogNetSeqStart("CSteamNetSeqRoot");
}

void CSteamNetSeqRoot::OwnerStep() {
  if (state != 1 && state != 2) return;
  result = 4;
  state = net_seq::kRootDone;
}
