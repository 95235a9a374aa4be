// The hardware buttons and the quick menu.
#pragma once

#include <cstdint>

constexpr int kButtonFunctionCount = 19;
constexpr int kHardwareButtons = 6;

extern const char* const buttonFunctionNames[kButtonFunctionCount];
extern bool buttonTaken[kHardwareButtons];

// The function named (ignoring case), or -1.
int ButtonFunctionByName(const char* name);
void RunButtonFunction(int function);
void TakeButtons();
void ReleaseButtons();
// Hot key i of the main window.
void OnHotKey(int index);

// The quick menu: the chosen command, or 40018 (show the map).
int RunQuickMenu();
// The command of a tap on the quick menu at (x, y), or 0 outside the rows.
int QuickMenuCommandAt(int x, int y);
// Whether a quick menu is up, and the choice Exit recorded for it.
extern bool quickMenuUp;
void QuickMenuChooseExit();
