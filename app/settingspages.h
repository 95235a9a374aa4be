// The eight settings pages and the choose-map dialog.
#pragma once

#include <cstdint>

// Runs the settings pages from the page of `command`, jumping between pages
// through "All Settings" until a page closes without naming another.
void RunSettings(int command);
// True when the command names a settings page.
bool IsSettingsCommand(int command);

// The choose-map dialog of the map set: 1 when closed, 1017 when another
// folder was chosen. Installed as the map set's dialog.
int RunChooseMap();
void InstallChooseMap();

// The sound file names offered on the Sounds page (without extension,
// sorted, unique) from a folder.
void ListSoundFiles(const char* folder);
