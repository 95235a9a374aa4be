// The GPS status dialog, the track log window and the joining of the track
// log, guidance and the screen-saver inhibition to the receiver.
#pragma once

#include "platform/ui/window.h"

// The status dialog; in wait-for-fix mode it starts the receiver and closes
// by itself at the first valid fix. Whether the fix is valid at the end.
bool ShowGpsStatus(bool waitForFix, Window* parent);
void RefreshGpsStatus(void* dialog);
// The log window; true when it started a playback.
bool ShowLog();
void InstallGpsViews();
void EndGpsViews();  // at program exit
