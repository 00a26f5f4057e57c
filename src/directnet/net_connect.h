// Direct netplay as the spine calls it: the settings file at start-up and shutdown, the
// connection poll of every frame and the shutdown of the sockets. No menu starts a direct match,
// so no direct-netplay connection is ever opened in this build; the settings file is kept all
// the same.
#pragma once

// The process-wide settings from .\System\NetConnect.dat (net::LoadNetConnectFile).
int LoadNetConnectFile();
// The process-wide settings to .\System\NetConnect.dat (net::SaveNetConnectFile).
int SaveNetConnectFile();
// The game's set (net::DefaultDirectNetSet) as the scene spine calls it.
// 1 at once outside a network match and in a platform match (no socket touched); else the
// connection's frame: 0 while the connection-failed flag is set and on the frame that found a
// failure, else 1.
int UpdateNetVSConnection();
// Clears the connection-failed flag (the scenes, after they saw 0).
void ClearDirectNetFailure();
// Closes the peer connection (nothing to do without one).
void CloseDirectNetConnection();
// The sequence's state word, and its start in the matched state.
int DirectNetConnectionState();
void StartDirectNetConnection();
// Both shutdowns, the matching client's and the peer object's (nothing open: nothing to do).
void ShutdownDirectNet();
