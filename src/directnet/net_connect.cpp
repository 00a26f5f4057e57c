// Direct-netplay hooks of the spine.
#include "directnet/net_connect.h"

#include "directnet/direct_net_set.h"
#include "directnet/direct_net_state.h"
#include "directnet/net_connect_settings.h"

int LoadNetConnectFile() {
  return net::LoadNetConnectFile(net::GetNetConnectSettings(), net::kNetConnectPath);
}
int SaveNetConnectFile() {
  return net::SaveNetConnectFile(net::GetNetConnectSettings(), net::kNetConnectPath);
}

int UpdateNetVSConnection() {
  // Every frame of every network match comes here: the words are read before the set is touched.
  if (g_NetworkMatch == 0 || g_DirectNetMode == 0) return 1;
  return net::DefaultDirectNetSet().Manage().UpdateNetVSConnection();
}

void ClearDirectNetFailure() { net::g_DirectNetConnectionFailed = 0; }

void CloseDirectNetConnection() {
  if (g_DirectNetMode == 0) return;
  net::DefaultDirectNetSet().Peer().CloseConnection();
}

int DirectNetConnectionState() {
  if (g_DirectNetMode == 0) return 0;
  return net::DefaultDirectNetSet().Manage().State();
}

void StartDirectNetConnection() {
  if (g_DirectNetMode == 0) return;
  net::DefaultDirectNetSet().Manage().StartConnection();
}

void ShutdownDirectNet() {
  // The default set's matching client and peer object.
  net::DefaultDirectNetSet().Shutdown();
}
