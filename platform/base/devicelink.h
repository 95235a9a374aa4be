// The handheld's file system as the desktop programs see it over the
// synchronisation link: the folder named by $QUILLMERE_DEVICE (for instance the
// mount point of the device's card). The link is up while that folder exists.
//
// The calls follow the link library's remote file interface: initialisation
// signalled through an event, create, write, close, delete and find-first.
// Paths on the handheld use "\" (or "/") between folder names and are taken
// from the top of the device folder; ".." never climbs above it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// The initialisation record: size 12, the event, the result (0 success, else
// an errno value) once the event has fired.
struct DeviceLinkInit {
  uint32_t size = 12;
  int event = -1;
  int32_t result = 0;
};

// The device folder ($QUILLMERE_DEVICE without a trailing "/"); empty when unset.
std::string DeviceFolder();

// Starts the initialisation: the event fires when the device folder is there
// (success) or when something that is not a folder takes its place (failure).
// A folder that appears empty and is no mount point (the mount point a card is
// about to be mounted on) counts once something is mounted on it or put in
// it, or when the wait's time is up.
// False when no device folder is named or none of its parents can be watched.
bool DeviceInitEx(DeviceLinkInit& init);
// Waits for the event for at most `milliseconds`: true when it fired (result
// set), false on time-out.
bool DeviceWaitEvent(DeviceLinkInit& init, uint32_t milliseconds);
void DeviceUninit(DeviceLinkInit& init);

// Tests let time pass instead of waiting: called with the time left, it may
// change the device folder and returns the milliseconds that passed (null:
// really wait). The wait ends when they add up to the limit.
extern uint32_t (*deviceWaitHook)(uint32_t milliseconds);

// The local path of a path on the handheld.
std::string DevicePath(const char* remote);

// Creates a file on the handheld for writing. With `replace` an existing file
// is replaced, otherwise an existing name fails with EEXIST. The bytes go to a
// hidden file beside it that takes the name only when closed with commit, so
// that a copy that fails part way leaves nothing under the name (and an older
// file stays whole). -1 on failure, with errno set.
int DeviceCreateFile(const char* remote, bool replace);
// Writes the bytes; the number written (fewer when the device is full), -1 on error.
int64_t DeviceWriteFile(int handle, const void* data, size_t size);
// Writes n bytes of the local open file `source` from `offset` (copied inside
// the system where it can); as DeviceWriteFile.
int64_t DeviceWriteFromFile(int handle, int source, int64_t offset, size_t size);
// Closes the file; with commit it takes its name, otherwise it is removed.
bool DeviceCloseFile(int handle, bool commit);
bool DeviceDeleteFile(const char* remote);

struct DeviceFindData {
  std::string name;
  bool isFolder = false;
};
// Find-first on one path (no wildcards): false when nothing is there.
bool DeviceFindFirst(const char* remote, DeviceFindData& found);

// Tests make the device run full: the bytes that all files written from now
// on may take together (-1 without limit).
void SetDeviceSpaceLimit(int64_t bytes);

}  // namespace platform
