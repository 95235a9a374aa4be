// The GPS receiver: its serial port, the search for port and baud rate, the
// initialisation string, the reader thread that frames sentences for the
// parser and watches for silence, and the hand-over of each changed fix to the
// user-interface thread, which fans it out to the rest of the program.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/mapstring.h"
#include "gps/nmea.h"

namespace platform {
struct SerialPort;
}

enum GpsState : uint8_t {
  GpsNotRunning = 0,
  GpsStopping = 1,
  GpsChecking = 2,
  GpsRunningNoFix = 3,
  GpsRunning = 4,
  GpsLogPlayBack = 5,
  GpsNotResponding = 6,
};
extern const char* const gpsStateTexts[7];  // "Not Running" ... "Not Responding"

// The window message of a changed fix, posted to the main window with both
// parameters 0.
constexpr uint32_t WM_GPS_NOTIFY = 0x8000 + 2;

constexpr int kReceiveBufferSize = 3001;  // 3000 usable bytes and a terminating zero
constexpr int kReceiveUsable = 3000;

struct GpsReceiver {
  platform::SerialPort* port;
  MapString currentPort;
  uint32_t currentBaud;
  char* buffer;            // kReceiveBufferSize bytes, the reader thread's
  int32_t writePos;        // end of the received bytes; buffer[writePos] is 0
  void* thread;            // the reader thread, or null
  std::atomic<int32_t> stopRequest;  // 0 running, 1 stop requested, 2 thread ended (or forced)
  std::atomic<bool> threadEnded;     // the reader thread has left its loop
  std::atomic<uint32_t> lastSentenceTime;
  std::atomic<bool> running;
  bool notificationPending;  // guarded by programLock
  std::atomic<bool> playback;
  bool waitForFix;
  std::atomic<GpsState> state;
  std::atomic<void*> statusWindow;  // the open status dialog, or null
};
extern GpsReceiver gpsReceiver;

// The reader thread's copy of what it last announced, and the user-interface
// thread's copy that every other module reads.
extern GpsFix postedFix;
extern GpsFix uiFix;

// Services of the rest of the program. The shell and later modules fill
// them; each may stay null (the step is then left out).
struct GpsHooks {
  // Posts WM_GPS_NOTIFY to the main window; true when posted.
  bool (*postNotify)();
  // Sound events: 0 "Fix Acquired", 1 "Fix Lost", 2 "Speed Alert".
  void (*queueSound)(int event);
  bool (*soundQueueEmpty)();
  void (*navPaneShowRequest)();      // raised on a new fix
  void (*clearRoadSnapped)();        // the road-snapped position is no longer current
  void (*guidanceUpdate)();
  void (*refreshStatus)(void* dialog);
  void (*closeStatusOk)(void* dialog);  // close the status dialog as if OK were pressed
  void (*followFix)(bool firstFix);  // the map follows the fix and turns with it
  void (*logFix)();                  // the track log takes the fix
  void (*playbackLoop)(uint32_t keepAwakeMs);  // replays the track log (reader thread)
  void (*keepAwake)();               // resets the system's idle timer
  void (*beep)();                    // information beep
};
extern GpsHooks gpsHooks;

enum GpsSound { SoundFixAcquired = 0, SoundFixLost = 1, SoundSpeedAlert = 2 };

// The user-interface thread's side.
bool StartGps();
void RequestGpsStop();
void StopGpsNow();
void CompleteStop();
void OnGpsNotify();
// Port texts into list: the configured port, then (unless the configured port
// alone is wanted) the ports of the system in case-insensitive order.
void BuildPortList(StringList& list, bool allPorts);
// The state text shown by the status views ("Checking " with the port name).
MapString GpsStateText();

// The reader thread's steps, also used by the tools that read logs.
void Notify(bool lockHeld);
bool OpenPort();
bool ConfigurePort();
MapString InitialisationString(MapPoint centre, int year, int month, int day, int hour,
                               int minute, int second);
bool SendInitialisation();
bool Handshake(uint32_t timeoutMs);
bool DetectBaud(uint32_t timeoutMs);
bool ReadPort();
bool FrameSentences();
// Puts bytes into the receive buffer as ReadPort does with the bytes of a read
// (at most the free space; a full buffer is emptied first) and returns how
// many were taken; with the free space it lets a log be fed through framing.
int32_t TakeBytes(const char* data, int32_t n);
// Feeds a whole block of bytes through TakeBytes and FrameSentences.
void FeedBytes(const char* data, int64_t n);

// Called after each receiver sentence the framing gave to the parser (tools
// and tests watch the fix with it); null in the navigator.
extern void (*sentenceObserver)(const char* line);

// The reader thread's clock and sleep (tests may replace them).
extern uint32_t (*gpsTicks)();
extern void (*gpsSleep)(uint32_t ms);
