// The receiver's state in the notice box while no GPS window shows it: the
// search for a receiver ("Checking" with each port tried), a receiver found or
// silent, and a search that found no port to read.
#include "app/gpsnotice.h"

#include "core/fatal.h"
#include "display/overlays.h"
#include "display/surface.h"
#include "gps/receiver.h"
#include "mapdata/mapset.h"

MapString gpsNoticeText;

static const char textPortMissing[] = "GPS Port (%s) is not available";
static const char textAutoDetectPort[] = "Auto-Detect";

void OnGpsNotifyWithNotice() {
  const GpsState before = gpsReceiver.state;
  const bool scanStopping = before == GpsChecking && gpsReceiver.stopRequest != 0;
  OnGpsNotify();
  const GpsState now = gpsReceiver.state;
  if (gpsReceiver.statusWindow)
    return;
  // A scan that ran out of ports ended by itself (a user's stop goes through
  // "Stopping"): say so, as for a configured port that is not there.
  if (scanStopping && now == GpsNotRunning) {
    gpsNoticeText.Clear();
    ShowInfoWith(textPortMissing, textAutoDetectPort);
    return;
  }
  ShowGpsStateNotice();
}

void ShowGpsStateNotice() {
  const GpsState now = gpsReceiver.state;
  if (gpsReceiver.statusWindow || now == GpsNotRunning || now == GpsStopping || now == GpsLogPlayBack) {
    gpsNoticeText.Clear();
    return;
  }
  const MapString text = GpsStateText();
  if (text.Equals(gpsNoticeText.text))
    return;
  gpsNoticeText = text;
  if (currentMap && surface.front)
    ShowNoticeBox(text.text, kNoticeTopLeft, true);
}
