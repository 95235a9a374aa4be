// The GPS receiver: port, handshake, baud detection, port scan, the reader
// thread with its watchdog, and the hand-over of fixes to the user interface.
#include "gps/receiver.h"

#include <cstring>
#include <new>
#include <system_error>
#include <string>
#include <thread>
#include <vector>

#include "core/fatal.h"
#include "core/settings.h"
#include "platform/base/clock.h"
#include "platform/base/registry.h"
#include "platform/serial/serial.h"

// GpsStateText indexes this table by state, so the order must follow GpsState. "Checking " ends in
// a space because the port name is appended to it.
const char* const gpsStateTexts[7] = {
    "Not Running", "Stopping", "Checking ", "Running/No Fix", "Running", "Log PlayBack",
    "Not Responding",
};

GpsReceiver gpsReceiver;
// The fix as last announced by the reader thread, which compares it with liveFix to decide whether
// to notify.
GpsFix postedFix;
// The user interface's own copy, taken from liveFix under the program lock in OnGpsNotify.
GpsFix uiFix;
GpsHooks gpsHooks;
// Called on the thread that frames the sentences. The line lies in the receive buffer and is
// overwritten or moved after the call, so an observer must copy what it keeps.
void (*sentenceObserver)(const char* line);

static uint32_t DefaultTicks() { return platform::TickCount(); }
static void DefaultSleep(uint32_t ms) { platform::SleepMs(ms); }
uint32_t (*gpsTicks)() = DefaultTicks;
void (*gpsSleep)(uint32_t ms) = DefaultSleep;

namespace {

const char kPortNotAvailable[] = "GPS Port (%s) is not available";
// InitialisationString fills the eight placeholders from left to right and patches the letters N
// and W by their offsets, so a change here must be matched there.
const char kInitTemplate[] =
    "$PRWIINIT,V,,,%s,N,%s,W,0,0,M,0,T,%s%s%s,%s%s%s\r\n\r\nDEZAVU\r\n\r\n";
const char kLimitedPortsKey[] = "Software\\Microsoft\\Shell\\Rai\\:MSCPROG";
const uint32_t kDetectRates[3] = {4800, 57600, 9600};
const uint32_t kDefaultKeepAwakeMs = 10000;

bool StopRequested() { return gpsReceiver.stopRequest.load() != 0; }

void ClosePort() {
  platform::CloseSerialPort(gpsReceiver.port);
  gpsReceiver.port = nullptr;
}

// The lock is needed because GpsStateText reads the name from the user-interface thread.
void SetCurrentPort(const char* name) {
  ProgramLockGuard lock;
  gpsReceiver.currentPort = name;
}

// "40.07.407" (degrees, minutes, thousandths) becomes "4007.4070".
MapString InitCoordinate(const char* text, int32_t length) {
  MapString s;
  s.Assign(text, length);
  for (int32_t i = 0; i < s.Length(); i++)
    if (s[i] == '.') {
      s.DeleteRange(i, 1);
      break;
    }
  s.AppendChar('0');
  return s;
}

MapString TwoDigits(int v) {
  char t[3] = {char('0' + (v / 10) % 10), char('0' + v % 10), 0};
  return MapString(t);
}

// Moves the bytes after `from` to the start of the buffer.
void DropFront(int32_t from) {
  char* b = gpsReceiver.buffer;
  int32_t rest = gpsReceiver.writePos - from;
  if (rest > 0) std::memmove(b, b + from, size_t(rest));
  gpsReceiver.writePos = rest > 0 ? rest : 0;
  b[gpsReceiver.writePos] = 0;
}

// The new bytes at the write position: advance, terminate, zeros become "#".
void AcceptReceived(int32_t count) {
  char* b = gpsReceiver.buffer;
  int32_t start = gpsReceiver.writePos;
  int32_t end = start + (count > 0 ? count : 0);
  // The terminator may land at index kReceiveUsable itself, so the buffer must be larger than
  // that.
  if (end > kReceiveUsable) end = kReceiveUsable;
  gpsReceiver.writePos = end;
  b[end] = 0;
  // The parser reads a line up to its first zero, so a zero byte among the received data would cut
  // a sentence short.
  for (int32_t i = start; i < end; i++)
    if (b[i] == 0) b[i] = '#';
}

// A full buffer without a complete sentence is thrown away.
void MakeRoom() {
  if (gpsReceiver.writePos >= kReceiveUsable) {
    gpsReceiver.writePos = 0;
    gpsReceiver.buffer[0] = 0;
  }
}

// A sentence from the receiver: "$G", and "$BD" of BeiDou receivers.
bool ReceiverSentence(const char* line) {
  return line[1] == 'G' || (line[1] == 'B' && line[2] == 'D');
}

// Tries the candidate ports in turn until one answers, which leaves it open and returns true, or
// until a stop is requested. Ports that cannot be opened are dropped for good, while silent ones
// get another chance in the next pass.
bool PortScan() {
  gpsReceiver.state = GpsChecking;
  StringList candidates;
  BuildPortList(candidates, false);
  // No port to try at all ends the scan as when every port has been dropped.
  if (candidates.count == 0 && !StopRequested()) gpsReceiver.stopRequest = 1;
  int pass = 0;
  while (!StopRequested()) {
    for (int32_t i = 0; i < candidates.count && !StopRequested();) {
      SetCurrentPort(candidates[i]);
      Notify(false);
      if (!OpenPort()) {
        // The index stays, since the next candidate moves into this place.
        candidates.Remove(i);
        if (candidates.count == 0) gpsReceiver.stopRequest = 1;
        continue;
      }
      if (DetectBaud(pass == 0 ? 3000 : 4000)) return true;
      i++;
    }
    if (StopRequested()) break;
    pass++;
    gpsSleep(pass <= 3 ? 400 : 2000);
  }
  ClosePort();
  return false;
}

// The thread's whole life: find a receiver, then read, frame and announce fixes until a stop is
// requested, then release port and buffer. In playback the hook does the work and no port is read.
void ReaderThread() {
  uint32_t keepAwakeMs = kDefaultKeepAwakeMs;
  uint32_t lastKeepAwake = 0, lastRetry = 0;
  liveFix.heading = kNoHeading;
  if (gpsReceiver.playback) {
    if (gpsHooks.playbackLoop) gpsHooks.playbackLoop(keepAwakeMs);
  } else if ((gpsReceiver.buffer = static_cast<char*>(heapAllocate(kReceiveBufferSize)))) {
    std::memset(gpsReceiver.buffer, 0, kReceiveBufferSize);
    gpsReceiver.writePos = 0;
    // StartGps has already opened the port if one is configured; a null port means that the ports
    // must be scanned.
    if (gpsReceiver.port) {
      // A configured port: detection goes on until it succeeds or is stopped.
      while (!StopRequested() && !DetectBaud(30000)) {
      }
    } else {
      PortScan();
    }
    while (!StopRequested()) {
      if (ReadPort()) FrameSentences();
      uint32_t now = gpsTicks();
      if (now < gpsReceiver.lastSentenceTime) {  // the tick counter wrapped
        gpsReceiver.lastSentenceTime = 0;
        lastKeepAwake = 0;
        lastRetry = 0;
      }
      if (settings.disableAutoPowerOff && now - lastKeepAwake >= keepAwakeMs) {
        if (gpsHooks.keepAwake) gpsHooks.keepAwake();
        lastKeepAwake = now;
      }
      uint32_t silence = now - gpsReceiver.lastSentenceTime;
      // Up to 3 s of silence is normal. After that the loop only naps and reads, and from 6 s on
      // it reopens the port, at most every 8 s: with the last sentence at 10000 and no recent
      // retry, attempts start at 16000 and 24000.
      if (silence >= 3000) {
        if (silence >= 6000 && now - lastRetry >= 8000) {
          lastRetry = now;
          if (OpenPort() && Handshake(5000)) continue;
          gpsReceiver.state = GpsNotResponding;
          {
            ProgramLockGuard lock;
            liveFix.valid = 0;
          }
          // Makes the posted copy differ from the live fix, so that the comparison below sends a
          // notification and the new state gets shown even if the fix itself did not change.
          postedFix.x = int32_t(now);
          if (postedFix.x == liveFix.x) postedFix.x = ~liveFix.x;
        } else {
          gpsSleep(300);
          continue;
        }
      }
      // Satellite cycles and altitude matter only to the status window; without it, a change in
      // them alone does not wake the user interface.
      int compared = gpsReceiver.statusWindow ? kFixStatusBytes : kFixPositionBytes;
      if (std::memcmp(&liveFix, &postedFix, size_t(compared)) != 0) {
        std::memcpy(&postedFix, &liveFix, sizeof(GpsFix));
        Notify(false);
      }
    }
  }
  ClosePort();
  heapFree(gpsReceiver.buffer);
  gpsReceiver.buffer = nullptr;
  gpsReceiver.writePos = 0;
  // The flags are set before the last notification, because OnGpsNotify must find the stop request
  // when it arrives to join this thread.
  gpsReceiver.stopRequest = 2;
  gpsReceiver.threadEnded = true;
  Notify(false);
}

}  // namespace

// ---------------------------------------------------------------------------
// The reader thread's steps.

void Notify(bool lockHeld) {
  // Keeps at most one notification under way. The flag is set only when posting succeeded, so a
  // failed post is tried again at the next call, and OnGpsNotify clears it. Callers already
  // holding the program lock pass true.
  if (!lockHeld) LockProgram();
  if (!gpsReceiver.notificationPending && gpsHooks.postNotify && gpsHooks.postNotify())
    gpsReceiver.notificationPending = true;
  if (!lockHeld) UnlockProgram();
}

bool OpenPort() {
  // The watchdog reopens the port it is using, so the old handle has to go first.
  ClosePort();
  MapString name;
  {
    ProgramLockGuard lock;
    // Copied so that the lock is not held while the port is being opened.
    name = gpsReceiver.currentPort;
  }
  gpsReceiver.port = platform::OpenSerialPort(name.c_str());
  if (!gpsReceiver.port) return false;
  platform::SerialTimeouts t{100, 0, 1200, 10, 1000};
  return platform::SetSerialTimeouts(gpsReceiver.port, t);
}

// Kept apart from OpenPort so that baud detection can change the rate on a port that stays open.
bool ConfigurePort() { return platform::ConfigureSerialPort(gpsReceiver.port, gpsReceiver.currentBaud); }

MapString InitialisationString(MapPoint centre, int year, int month, int day, int hour,
                               int minute, int second) {
  MapString position = LatLonText(centre.x, centre.y, false);
  const char* text = position.c_str();
  const char* space = std::strchr(text, ' ');
  MapString s(kInitTemplate);
  MapString latitude, longitude;
  // Without two coordinates separated by a space, both fields stay empty and the template's
  // letters remain.
  if (space && space > text && space[1]) {
    // The hemisphere letters go in before any placeholder is replaced, as the replacements shift
    // the offsets.
    s.text[17] = text[0];
    s.text[22] = space[1];
    latitude = InitCoordinate(text + 1, int32_t(space - text - 1));
    longitude = InitCoordinate(space + 2, int32_t(std::strlen(space + 2)));
  }
  if (year >= 2000) year -= 2000;
  s.ReplacePercentS(latitude.c_str());
  s.ReplacePercentS(longitude.c_str());
  // The order is that of the template: day, month, year, then hour, minute, second. 2024 has
  // become 24 by now.
  int parts[6] = {day, month, year, hour, minute, second};
  for (int v : parts) s.ReplacePercentS(TwoDigits(v).c_str());
  return s;
}

bool SendInitialisation() {
  MapPoint centre = gpsViewCentre ? gpsViewCentre() : MapPoint{0, 0};
  platform::ClockTime t = platform::SystemTime();
  MapString s = InitialisationString(centre, t.year, t.month, t.day, t.hour, t.minute, t.second);
  return platform::WriteSerialPort(gpsReceiver.port, s.c_str(), s.Length());
}

// Sets the rate, sends the initialisation and waits for a read whose first complete sentence comes
// from a receiver. At least one read is made before the timeout is tested.
bool Handshake(uint32_t timeoutMs) {
  // Every byte becomes 1, so x is 16843009, beyond the 15320889 units of longitude 180. The next
  // comparison in the reader loop therefore finds a difference and notifies.
  std::memset(&postedFix, 1, sizeof postedFix);
  uint32_t deadline = gpsTicks() + timeoutMs;
  if (!ConfigurePort() || !SendInitialisation()) return false;
  // Bytes left from another rate or an earlier attempt must not count as an answer.
  gpsReceiver.writePos = 0;
  gpsReceiver.buffer[0] = 0;
  for (;;) {
    if (StopRequested()) return false;
    if (ReadPort() && FrameSentences()) return true;
    // The signed difference holds across a wrap of the tick counter: with a deadline of 2000 just
    // after the wrap, tick 4294967000 gives -2296, not yet due.
    if (int32_t(gpsTicks() - deadline) >= 0) return false;
  }
}

// A stored rate is the only one tried; otherwise each detection rate gets the full timeout.
// Success stores port and rate together, so the next start goes straight to them.
bool DetectBaud(uint32_t timeoutMs) {
  bool found = false;
  if (settings.gpsBaudRate != 0) {
    gpsReceiver.currentBaud = settings.gpsBaudRate;
    found = Handshake(timeoutMs);
  } else {
    for (uint32_t rate : kDetectRates) {
      if (StopRequested()) break;
      gpsReceiver.currentBaud = rate;
      if ((found = Handshake(timeoutMs))) break;
    }
  }
  if (found) {
    ProgramLockGuard lock;
    state.gpsPortName = gpsReceiver.currentPort;
    settings.gpsBaudRate = gpsReceiver.currentBaud;
    Notify(true);
  }
  return found;
}

bool ReadPort() {
  uint32_t start = gpsTicks();
  MakeRoom();
  int32_t count = 0;
  if (gpsReceiver.port)
    count = platform::ReadSerialPort(gpsReceiver.port, gpsReceiver.buffer + gpsReceiver.writePos,
                                     kReceiveUsable - gpsReceiver.writePos);
  // A read that returns at once with nothing, as with no open port, would make the callers' loops
  // spin.
  if (count <= 0 && gpsTicks() - start < 300) gpsSleep(300);
  AcceptReceived(count);
  return count > 0;
}

// Parses each complete line in the buffer and leaves an unfinished one for the next read. The
// result tells only whether the first line was a receiver's, which is what Handshake relies on.
bool FrameSentences() {
  bool first = true, result = false;
  for (;;) {
    char* b = gpsReceiver.buffer;
    int32_t used = gpsReceiver.writePos;
    char* dollar = static_cast<char*>(std::memchr(b, '$', size_t(used)));
    if (!dollar || dollar == b + used - 1) break;
    char* end = dollar + 1;
    char* limit = b + used;
    while (end < limit && *end != '\r' && *end != '\n') end++;
    if (end == limit) break;
    *end = 0;
    bool receiver = ReceiverSentence(dollar);
    if (receiver) {
      ParseSentence(dollar);
      if (sentenceObserver) sentenceObserver(dollar);
      gpsReceiver.lastSentenceTime = gpsTicks();
      // A pending stop keeps its "Stopping" state.
      if (!StopRequested()) gpsReceiver.state = liveFix.valid ? GpsRunning : GpsRunningNoFix;
    }
    if (first) result = receiver;
    first = false;
    // Also drops anything before the "$". After "\r\n" the line feed stays behind and goes the
    // same way with the next sentence.
    DropFront(int32_t(end + 1 - b));
  }
  return result;
}

// May take fewer than n bytes; the caller offers the rest again after framing, as FeedBytes does.
int32_t TakeBytes(const char* data, int32_t n) {
  MakeRoom();
  int32_t room = kReceiveUsable - gpsReceiver.writePos;
  int32_t count = n < room ? n : room;
  if (count > 0) std::memcpy(gpsReceiver.buffer + gpsReceiver.writePos, data, size_t(count));
  AcceptReceived(count);
  return count;
}

void FeedBytes(const char* data, int64_t n) {
  if (!gpsReceiver.buffer) {
    gpsReceiver.buffer = static_cast<char*>(Allocate(kReceiveBufferSize));
    std::memset(gpsReceiver.buffer, 0, kReceiveBufferSize);
    gpsReceiver.writePos = 0;
  }
  while (n > 0) {
    int32_t chunk = n > 512 ? 512 : int32_t(n);
    int32_t taken = TakeBytes(data, chunk);
    FrameSentences();
    data += taken;
    n -= taken;
  }
}

// ---------------------------------------------------------------------------
// The user-interface thread's side.

MapString GpsStateText() {
  // Read once, so that the range test and the index use the same value.
  GpsState s = gpsReceiver.state;
  MapString text(gpsStateTexts[s <= GpsNotResponding ? s : 0]);
  if (s == GpsChecking) {
    ProgramLockGuard lock;
    text += gpsReceiver.currentPort;
  }
  return text;
}

void BuildPortList(StringList& list, bool allPorts) {
  list.Empty();
  MapString configured;
  {
    ProgramLockGuard lock;
    configured = state.gpsPortName;
  }
  if (!configured.IsEmpty()) {
    list.Add(configured.c_str());
    // A configured port is the sole candidate unless all ports are asked for.
    if (!allPorts) return;
  }
  std::vector<std::string> names;
  platform::ListSerialPorts(names);
  size_t limit = names.size();
  // With this key present, an automatic scan tries only the first two ports listed.
  if (!allPorts && platform::RegKeyExists(platform::RegLocalMachine, kLimitedPortsKey) && limit > 2)
    limit = 2;
  for (size_t i = 0; i < limit; i++) list.InsertSortedUnique(names[i].c_str());
}

bool StartGps() {
  if (gpsReceiver.running) return true;
  MapString configured;
  {
    ProgramLockGuard lock;
    configured = state.gpsPortName;
  }
  gpsReceiver.stopRequest = 0;
  gpsReceiver.threadEnded = false;
  // The configured port is opened here rather than in the thread, so that a failure can be shown
  // to the user and returned.
  if (!gpsReceiver.playback && !configured.IsEmpty()) {
    SetCurrentPort(configured.c_str());
    gpsReceiver.state = GpsChecking;
    if (gpsReceiver.statusWindow && gpsHooks.refreshStatus)
      gpsHooks.refreshStatus(gpsReceiver.statusWindow);
    if (!OpenPort()) {
      ShowInfoWith(kPortNotAvailable, configured.c_str());
      // No thread exists yet, but this still resets the state, the stop request and the playback
      // flag.
      StopGpsNow();
      return false;
    }
  }
  std::thread* thread = nullptr;
  try {
    thread = new std::thread(ReaderThread);
  } catch (const std::system_error&) {
    thread = nullptr;
  } catch (const std::bad_alloc&) {
    thread = nullptr;
  }
  if (!thread) {
    StopGpsNow();
    return false;
  }
  gpsReceiver.thread = thread;
  gpsReceiver.running = true;
  return true;
}

// Only asks: the reader thread notices the request, ends and notifies, and OnGpsNotify then
// completes the stop. A repeated request just beeps.
void RequestGpsStop() {
  if (gpsReceiver.stopRequest != 0) {
    if (gpsHooks.beep) gpsHooks.beep();
    return;
  }
  gpsReceiver.stopRequest = 1;
  gpsReceiver.state = GpsStopping;
}

// A request of 2 makes CompleteStop join at once, so the caller waits until the reader has left
// its current read or wait.
void StopGpsNow() {
  gpsReceiver.stopRequest = 2;
  CompleteStop();
}

void CompleteStop() {
  int32_t request = gpsReceiver.stopRequest;
  if (request == 0) return;
  if (std::thread* thread = static_cast<std::thread*>(gpsReceiver.thread)) {
    // After a plain request the join waits for the thread's own last notification, which keeps the
    // user interface from blocking.
    if (request != 2 && !gpsReceiver.threadEnded) return;
    if (thread->joinable()) thread->join();
    delete thread;
    gpsReceiver.thread = nullptr;
  }
  // The reader uses the port and the live fix, so both are cleared only after the join.
  ClosePort();
  {
    ProgramLockGuard lock;
    std::memset(&liveFix, 0, sizeof liveFix);
    std::memset(&uiFix, 0, sizeof uiFix);
    satelliteCount = 0;
    gpsReceiver.running = false;
    gpsReceiver.playback = false;
    gpsReceiver.notificationPending = false;
    gpsReceiver.stopRequest = 0;
  }
  gpsReceiver.state = GpsNotRunning;
}

void OnGpsNotify() {
  // A completed stop clears running and both fixes, so the fix handling below is skipped while the
  // displays are still refreshed.
  if (gpsReceiver.stopRequest != 0) {
    gpsReceiver.state = GpsStopping;
    CompleteStop();
  }
  int sound = -1;
  bool firstFix = false;
  {
    ProgramLockGuard lock;
    gpsReceiver.notificationPending = false;
    // A reader thread that ended after the look at the stop request above
    // found this notification still pending and posted none of its own: post
    // it again, so that the stop is completed.
    if (gpsReceiver.stopRequest == 2 && gpsReceiver.running) Notify(true);
    if (gpsReceiver.running) {
      // Compared before uiFix is updated, so sounds come only when a fix is gained or lost.
      if (liveFix.valid != uiFix.valid) {
        sound = liveFix.valid ? SoundFixAcquired : SoundFixLost;
        firstFix = liveFix.valid != 0;
      }
      if (liveFix.valid) {
        uiFix = liveFix;
        if (gpsHooks.clearRoadSnapped) gpsHooks.clearRoadSnapped();
      } else {
        // Only the flag is cleared; the last position remains in uiFix.
        uiFix.valid = 0;
      }
    }
  }
  if (sound >= 0 && gpsHooks.queueSound) gpsHooks.queueSound(sound);
  if (firstFix && gpsHooks.navPaneShowRequest) gpsHooks.navPaneShowRequest();
  if (uiFix.valid) {
    // Both speeds are in the display unit. Waiting for an empty sound queue keeps alerts from
    // piling up with every fix.
    if (settings.speedAlert && uiFix.speed > int16_t(settings.speedAlertLimit) &&
        gpsHooks.soundQueueEmpty && gpsHooks.soundQueueEmpty() && gpsHooks.queueSound)
      gpsHooks.queueSound(SoundSpeedAlert);
    settings.lastGpsX = uiFix.x;
    settings.lastGpsY = uiFix.y;
  }
  if (gpsHooks.guidanceUpdate) gpsHooks.guidanceUpdate();
  // An open status window takes the place of following the fix on the map.
  if (void* dialog = gpsReceiver.statusWindow) {
    if (gpsHooks.refreshStatus) gpsHooks.refreshStatus(dialog);
    if (gpsReceiver.waitForFix && uiFix.valid && gpsHooks.closeStatusOk)
      gpsHooks.closeStatusOk(dialog);
  } else if (gpsReceiver.state != GpsChecking) {
    if (gpsHooks.followFix) gpsHooks.followFix(firstFix);
  }
  if (settings.logData && gpsHooks.logFix) gpsHooks.logFix();
}
