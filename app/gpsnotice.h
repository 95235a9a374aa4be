// The receiver's state shown in the notice box while no GPS window is open.
#pragma once

#include "core/mapstring.h"

// The state text shown last ("" when none is shown).
extern MapString gpsNoticeText;

// The GPS notification of the main window: the receiver's fan-out, then the
// state in the notice box when it changed.
void OnGpsNotifyWithNotice();
// The current state in the notice box, unless it is the one shown last.
void ShowGpsStateNotice();
