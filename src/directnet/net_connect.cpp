// Direct-netplay hooks of the spine.
#include "directnet/net_connect.h"

#include "directnet/matching_client.h"
#include "directnet/net_connect_settings.h"

int LoadNetConnectFile() {
  return net::LoadNetConnectFile(net::GetNetConnectSettings(), net::kNetConnectPath);
}
int SaveNetConnectFile() {
  return net::SaveNetConnectFile(net::GetNetConnectSettings(), net::kNetConnectPath);
}
int UpdateNetVSConnection() { return 1; }
// The game's matching client was never logged in: its shutdown finds nothing open.
void ShutdownDirectNet() { netmatch::DefaultMatchingClient().ShutDown(); }
