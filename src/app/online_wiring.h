// Joins the online layer to the scenes: the net-battle control task's frame callback (the
// online-mode manager's frame function), the boot scene's view of the networker's join-request
// state, the online-mode manager's input-mode word, and the match reset of a return to the
// network menu. Called once at start-up by the game and by every test that runs the online layer.
#pragma once

void InstallOnlineWiring();
// The net-battle control task's per-frame work: the control update while the online mode is on.
void UpdateNetCtrlTask();
