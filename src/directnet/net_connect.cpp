// Direct-netplay hooks of the spine.
#include "directnet/net_connect.h"

#include "directnet/net_connect_settings.h"

int LoadNetConnectFile() {
  return net::LoadNetConnectFile(net::GetNetConnectSettings(), net::kNetConnectPath);
}
int SaveNetConnectFile() {
  return net::SaveNetConnectFile(net::GetNetConnectSettings(), net::kNetConnectPath);
}
int UpdateNetVSConnection() { return 1; }
void ShutdownDirectNet() {}
