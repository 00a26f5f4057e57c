// The sequences' common part.
#include "netmode/net_seq_base.h"

#include "app/lib_debug.h"
#include "app/run_report.h"

// Writes the class name to the debug log and as the "class" field of a net_seq_start report entry.
void LogNetSeqStart(const char* name) {
  DebugPrint("netseq: start %s\n", name);
  vt::e2e::Report("net_seq_start", {vt::e2e::ReportField::Text("class", name)});
}
