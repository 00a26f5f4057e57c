// The sequences' common part and the stand-ins of the screens still to come.
#include "netmode/net_seq_base.h"

#include "app/lib_debug.h"
#include "app/run_report.h"
#include "online/net_ctrl.h"

void LogNetSeqStart(const char* name) {
  DebugPrint("netseq: start %s\n", name);
  vt::e2e::Report("net_seq_start", {vt::e2e::ReportField::Text("class", name)});
}

void NetSeqStandIn::Reset() {
  step = 0;
  state = 0;
  result = 0;
  outcome = 0;
}

void NetSeqStandIn::Start(CInformationWindow*) {
  state = 1;
  result = 0;
  outcome = 0;
  LogNetSeqStart(name_);
}

void NetSeqStandIn::Update() {
  if (state != 1) return;
  // A screen that would hold a room leaves it before going back.
  if (leavesSession_) {
    if (NetCtrl* ctrl = GetNetCtrl()) ctrl->CloseSession();
  }
  (outcomeWord_ ? outcome : result) = back_;
  state = done_;
}
