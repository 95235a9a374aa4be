// Quick find of nearby places: the screen of twelve category buttons.
#pragma once

#include <cstdint>

#include "search/search.h"

struct Window;

// Runs the screen until it is closed or an action is taken; returns the
// action (4 show, 3 route to nearest, 5 closed).
int32_t QuickFind();
// The counts and nearest places of the last count.
extern QuickFindResult quickFindResult;
// Called when the screen is shown (tests drive it from here; null: nothing).
extern void (*quickFindShownHook)(Window* screen);
