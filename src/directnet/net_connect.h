// Direct netplay as the spine calls it: the settings file at start-up and shutdown, the
// connection poll of every frame and the shutdown of the sockets. No menu starts a direct match,
// so no direct-netplay connection is ever opened in this build; the settings file is kept all
// the same.
#pragma once

// The process-wide settings from .\System\NetConnect.dat (net::LoadNetConnectFile).
int LoadNetConnectFile();
// The process-wide settings to .\System\NetConnect.dat (net::SaveNetConnectFile).
int SaveNetConnectFile();
// 1 when there is nothing to do or the sequence goes on; 0 when it finished or failed.
int UpdateNetVSConnection();
// Closes the matching-server and peer sockets (nothing to do when never started).
void ShutdownDirectNet();
