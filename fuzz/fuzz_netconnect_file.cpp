// NetConnect.dat is the player's to edit: any text must read without a fault, and what the
// writer makes of the result must read back to the same settings and the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/lib_debug.h"
#include "directnet/net_connect_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vt::SetDebugQuiet(true);
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  net::NetConnectSettings first;
  net::ResetNetConnectSettings(first);
  net::ParseNetConnectText(first, text);
  const std::string written = net::FormatNetConnectText(first);
  net::NetConnectSettings again;
  net::ResetNetConnectSettings(again);
  if (net::ParseNetConnectText(again, written) != 1) std::abort();
  if (net::FormatNetConnectText(again) != written) std::abort();
  // The names a player may type straight into the setters survive too.
  net::SetNetUserName(again, text);
  net::SetNetComment(again, text.substr(size / 2));
  const std::string named = net::FormatNetConnectText(again);
  net::NetConnectSettings back;
  net::ResetNetConnectSettings(back);
  if (net::ParseNetConnectText(back, named) != 1 || net::FormatNetConnectText(back) != named) std::abort();
  return 0;
}
