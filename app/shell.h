// The application shell: the globals of the running program, the main window
// and the services the other modules ask of it.
#pragma once

#include <cstdint>

#include "core/mapstring.h"

struct Window;

extern Window* mainWindow;        // null before creation and after destruction
extern Window* foregroundWindow;  // the main window, or the quick menu while it is up
extern Window* messageOwner;      // owner of message boxes: the main window or the open dialog
extern MapString helpContext;     // "Main_Contents" when the main window is in front
extern MapString programFolder;   // the user's data folder, ending in "/"
extern MapString commandLine;     // the pending command text, trimmed of spaces
extern uint8_t pendingSave;       // reason bits of the deferred save (2: save the state)
extern uint8_t activeMarker;      // first byte of "Active" as found at start
extern int32_t userZoom;          // the zoom the user chose last (automatic zoom returns to it)

enum : int {
  kTimerSound = 102,
  kTimerDeferredSave = 104,
  kSaveState = 2,
  kMsgHandOver = 0x8000 + 1,   // WM_APP + 1: another start handed over a command
  kMsgGps = 0x8000 + 2,        // WM_APP + 2: the GPS reader's notification
  kMsgLayout = 0x8000 + 3,     // WM_APP + 3: lay out the navigation display again
};

extern const char textMainContents[];  // "Main_Contents"
extern const char textHandOverFile[];  // "Quilm.cmd"
extern const char textRegistryKey[];   // "Software\Quillmere"
extern const char textActiveValue[];   // "Active"
extern const char textHelpFile[];      // the help page's address

// Help: the help viewer on the help page at the topic.
void ShowHelp();
void ShowHelpFor(const char* context);
// Tests see the viewer's argument (null: the viewer is started).
extern void (*helpViewerHook)(const char* argument);

void RequestDeferredSave(uint8_t bits);
// A dialog or the quick menu closed.
void AfterDialog();
// Brings the program's front window forward and posts it the command.
void BringToFront(int command);
void RequestLayout();
void SetMenuItemEnabled(int id, bool enabled);
void SetToolbarButton(int id, bool pressed);

// The deferred save's timer body (timer 104); true when it saved.
bool RunDeferredSave();
// Writes "Active" with the given first byte.
void WriteActiveMarker(uint8_t first);
// Reads "Active" and sets it to 1; returns the first byte found.
uint8_t TakeActiveMarker();

// Points the core's, the display's and the map set's hooks at the platform.
void InstallShellHooks();

// The main window procedure and the program entry.
intptr_t MainWindowProc(Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
int QuillmereMain(int argc, char** argv);

// Zooms by wheel steps (positive: in) about the client point, which stays put.
void WheelZoom(int32_t x, int32_t y, int steps);

// The message for a command whose part of the program is not in this build.
void ShowNotAvailable(const char* what);
