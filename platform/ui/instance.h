// One running instance: a lock file in $XDG_RUNTIME_DIR stands for the start-up
// mutex, a local socket beside it for finding the running instance and posting
// it a message.
#pragma once

#include <cstdint>

struct Window;

// Waits (without limit) for the start-up lock; false when it cannot be had.
bool AcquireStartLock();
void ReleaseStartLock();

// Whether an instance is listening. Posting sends it the message number; the
// running instance posts that message to the window it listens for.
bool RunningInstanceFound();
bool PostToRunningInstance(uint32_t message);

// Starts listening for other starts; their messages are posted to `window`.
bool ListenForInstances(Window* window);
void StopListening();

// The folder holding the lock and the socket (with a trailing "/").
const char* InstanceFolder();

// A request to end from the system (SIGTERM, SIGINT, SIGHUP) ends every modal
// loop and then posts WM_CLOSE to the window (RequestEnd), so that the program
// ends as through Exit and saves its state.
void CloseOnTermination(Window* window);
