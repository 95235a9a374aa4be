// Keeping the screen awake while the GPS runs: the desktop's screen saver
// and idle suspend are inhibited through the freedesktop ScreenSaver
// interface on the session bus, and the inhibition is released when the GPS
// stops. Without a session bus (or a desktop that offers the interface)
// nothing happens.
#pragma once

namespace platform {

// True when an inhibition is held afterwards. Asking again while one is held
// keeps the first.
bool InhibitScreenSaver(const char* application, const char* reason);
void ReleaseScreenSaver();
bool ScreenSaverInhibited();

}  // namespace platform
