// Start-up and shutdown: the ordered steps that bring the program up before the first frame
// and release everything after the last one.
#pragma once

#include <string>

#include "app/app_services.h"

// Set when a start-up step failed with an "Error" box: the process then ends with a failure code.
extern bool g_StartUpFailed;
// "Failed loading the data file. \nPlease reinstall." followed by the game folder and the file
// it lacks, so that a player can tell which folder was refused and why.
std::string DataFileFailureText();

bool InitGraphicsSystem();
bool RunStartUpDialog();
bool CheckVideoCardShaderModel();
vt::DeviceRequest BuildDeviceRequest();
bool InitAppResources();
int LoadGameDataSet();
int LoadCommonResources();
void ShutdownApplication();
