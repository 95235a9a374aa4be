// The GPS status dialog with its two views (GPS data with the compass dial,
// the satellite sky plot) and wait-for-fix mode, the track log window, and
// the hooks that join the track log, guidance and the screen-saver
// inhibition to the receiver.
#include "app/gpsviews.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "app/commands.h"
#include "app/settingspages.h"
#include "app/shell.h"
#include "core/fatal.h"
#include "core/files.h"
#include "core/settings.h"
#include "display/view.h"
#include "gps/navtexts.h"
#include "gps/nmea.h"
#include "gps/receiver.h"
#include "gps/tracklog.h"
#include "guidance/guide.h"
#include "guidance/navpane.h"
#include "platform/ui/dialog.h"
#include "platform/ui/window.h"
#include "routing/route.h"
#ifdef QM_HAVE_KEEPAWAKE
#include "platform/awake/keepawake.h"
#endif

namespace {

// ---------------------------------------------------------------------------
// Status dialog.

enum : int {
  // IdStatus and IdStartStop are in both templates, so SetStatusFields fills them whichever view
  // is open; the other Id values belong to one view each. The Cmd values also serve as dialog
  // results: StatusProc closes the dialog with them and ShowGpsStatus acts on them.
  IdStatus = 1085, IdStartStop = 1086, IdLatitude = 1088, IdLongitude = 1089, IdAltitude = 1090,
  IdSpeed = 1091, IdHeading = 1092, IdRange = 1093, IdDestination = 1094, IdCompass = 1096,
  IdInView = 1098, IdTracked = 1099, IdSkyPlot = 1115, IdShowIds = 1120,
  CmdShowSatellites = 40085, CmdShowData = 40086, CmdShowLog = 40165,
};

const MenuItem statusViewMenu[] = {
    {CmdShowSatellites, "Show Satellite Map", 0, nullptr},
    {CmdShowData, "Show GPS Data", 0, nullptr},
    {0, nullptr, 0, nullptr},
};
// "Settings" and "Show Log" have no submenu, so they carry the command ids that StatusProc
// handles. "View" only opens its submenu and has a filler id.
const MenuItem statusMenuBar[] = {
    {1, "View", 0, statusViewMenu},
    {CmdGpsOptions, "Settings", 0, nullptr},
    {CmdShowLog, "Show Log", 0, nullptr},
    {0, nullptr, 0, nullptr},
};

// The compass control names the window class "CMQX", so that class must be registered before the
// dialog is opened; ShowGpsStatus does this ahead of its loop.
const DialogControl dataControls[] = {
    {CtlStatic, -1, "GPS Status:", 0, 0, 0},
    {CtlStatic, IdStatus, "", kSameRow, 150, 0},
    {CtlButton, IdStartStop, "Start", kSameRow, 0, 0},
    {CtlStatic, -1, "Latitude:", 0, 90, 0},
    {CtlStatic, IdLatitude, "", kSameRow, 140, 0},
    {CtlStatic, -1, "Longitude:", 0, 90, 0},
    {CtlStatic, IdLongitude, "", kSameRow, 140, 0},
    {CtlStatic, -1, "Speed:", 0, 90, 0},
    {CtlStatic, IdSpeed, "", kSameRow, 140, 0},
    {CtlStatic, -1, "Altitude:", 0, 90, 0},
    {CtlStatic, IdAltitude, "", kSameRow, 140, 0},
    {CtlStatic, -1, "Heading:", 0, 90, 0},
    {CtlStatic, IdHeading, "", kSameRow, 140, 0},
    {CtlStatic, -1, "Range:", 0, 90, 0},
    {CtlStatic, IdRange, "", kSameRow, 140, 0},
    {CtlStatic, IdDestination, "", 0, 0, 0},
    {CtlCustom, IdCompass, "CMQX", kExpand, 0, 120},
};
const DialogTemplate dataTemplate{137, "GPS", dataControls, int(sizeof dataControls / sizeof dataControls[0]),
                                  true, statusMenuBar};

// Uses the same "CMQX" class as the compass, under another control id. The data fields are missing
// here, so code that fills them must not run for this view.
const DialogControl skyControls[] = {
    {CtlStatic, -1, "GPS Status:", 0, 0, 0},
    {CtlStatic, IdStatus, "", kSameRow, 150, 0},
    {CtlButton, IdStartStop, "Start", kSameRow, 0, 0},
    {CtlCustom, IdSkyPlot, "CMQX", kExpand, 0, 160},
    {CtlStatic, -1, "Satellites in View:", 0, 0, 0},
    {CtlStatic, IdInView, "", kSameRow, 40, 0},
    {CtlStatic, -1, "Tracked:", kSameRow, 0, 0},
    {CtlStatic, IdTracked, "", kSameRow, 40, 0},
    {CtlCheck, IdShowIds, "Show ID's", 0, 0, 0},
};
const DialogTemplate skyTemplate{142, "GPS", skyControls, int(sizeof skyControls / sizeof skyControls[0]), true,
                                 statusMenuBar};

const uint32_t kLightRed = Rgb(255, 128, 128), kLightYellow = Rgb(255, 255, 128),
               kLightGreen = Rgb(128, 255, 128);

// Kept outside the dialog because switching views closes one dialog and opens another; the check
// box is set from it each time.
bool showIds = false;
// Set for the length of one ShowGpsStatus call; it turns the Start/Stop button into Cancel.
bool statusWaitForFix = false;
// Set by LogProc when OK centred the map on a log point. ShowGpsStatus reads it after ShowLog and
// then stays closed, so that the map can be seen.
bool logCentred = false;

// The current route target for range and bearing: the destination's origin.
bool TargetOf(MapPoint* target) {
  // Without a set destination *target is left as it was, so callers must test the result before
  // they use it.
  if (routeDestination.status != EndpointSet) return false;
  *target = routeDestination.origin;
  return true;
}

// Passing x first and y second to atan2 gives compass angles: 0 along growing y, 90 along growing
// x. Angles from the left half come out negative and are turned round, so -90 becomes 270. The
// last modulo is needed after rounding: 359.6 rounds to 360 and must be given as 0, which keeps
// the result within 0 to 359.
int32_t BearingTo(MapPoint from, MapPoint to) {
  // The factor is in 1024ths: a value of 512 would halve the x difference before the angle is
  // taken. Without it, bearings would lean east or west away from the equator.
  const int32_t f = LatitudeFactor(from.y);
  const double gx = double(to.x - from.x) * f / 1024.0;
  double a = std::atan2(gx, double(to.y - from.y)) * 180.0 / M_PI;
  if (a < 0) a += 360;
  return int32_t(a + 0.5) % 360;
}

// A point at `radius` from the centre in compass direction `degrees`.
UiPoint Toward(int32_t cx, int32_t cy, double radius, double degrees) {
  // Screen y grows downwards, so the cosine is subtracted and 0 degrees points up. Radius 50 at 90
  // degrees gives (cx + 50, cy). Negative angles work too, which PaintCompass relies on when it
  // subtracts the course.
  const double r = degrees * M_PI / 180.0;
  return UiPoint{int32_t(std::lround(cx + radius * std::sin(r))), int32_t(std::lround(cy - radius * std::cos(r)))};
}

// Draws the sky seen from below the zenith: the centre is straight overhead, the rim is the
// horizon, and the azimuth gives the direction with north at the top. Satellites later in the
// table are painted over earlier ones.
void PaintSkyPlot(Window* w, UiCanvas* c) {
  int32_t width = 0, height = 0;
  GetClientSize(w, width, height);
  CanvasFill(c, UiRect{0, 0, width, height}, Rgb(255, 255, 255));
  const int32_t R = std::min(width, height) / 2 - 1;
  const int32_t cx = width / 2, cy = height / 2;
  CanvasEllipse(c, UiRect{cx - R, cy - R, cx + R, cy + R}, Rgb(255, 255, 255), Rgb(0, 0, 0));
  CanvasLine(c, cx - R, cy, cx + R, cy, Rgb(0, 0, 0), 1);
  CanvasLine(c, cx, cy - R, cx, cy + R, Rgb(0, 0, 0), 1);
  const int32_t h = SystemFontHeight() - SystemFontLeading();
  const int32_t boxW = TextWidth("00", false) + 2, boxH = SystemFontHeight();
  // Each reader of the satellite table in this file takes this lock first and holds it until its
  // loop is done. Keep it around any new read of satelliteCount or satellites.
  ProgramLockGuard lock;
  // Both limits are needed: the count says how many are in use, the constant keeps the index
  // inside the array.
  for (int32_t i = 0; i < satelliteCount && i < kMaxSatellites; ++i) {
    const GpsSatellite& s = satellites[i];
    const int32_t elevation = std::min<int32_t>(s.elevation, 90);
    // High satellites lie near the centre, low ones are held back from the rim so that their boxes
    // stay mostly inside. With R 100 and h 12, elevation 45 gives 45 * 112 / 90 = 56, while
    // elevation 0 gives 112 and is cut to 88. The max with 0 keeps the upper limit from falling
    // below the lower one in a tiny window, which std::clamp does not allow.
    const int32_t d = std::clamp<int32_t>((90 - elevation) * (R + h) / 90, 0, std::max(R - h, 0));
    const UiPoint p = Toward(cx, cy, d, s.azimuth);
    // The right and bottom edges are counted from the halved left and top, so an odd width or
    // height loses no pixel.
    const UiRect box{p.x - boxW / 2, p.y - boxH / 2, p.x - boxW / 2 + boxW, p.y - boxH / 2 + boxH};
    char text[4];
    // The box has room for two characters. An ID shows its last two digits, so 123 becomes "23"; a
    // signal of 7 becomes "07", and no signal becomes " 0".
    if (showIds) {
      text[0] = char('0' + s.prn / 10 % 10);
      text[1] = char('0' + s.prn % 10);
    } else if (s.snr == 0) {
      text[0] = ' ';
      text[1] = '0';
    } else {
      text[0] = char('0' + s.snr / 10 % 10);
      text[1] = char('0' + s.snr % 10);
    }
    text[2] = 0;
    // The colour tells about the signal only while signal values are shown; with IDs on, the boxes
    // are plain white.
    CanvasFill(c, box, showIds ? Rgb(255, 255, 255) : s.snr > 0 ? kLightGreen : kLightRed);
    CanvasFrame(c, box, Rgb(0, 0, 0));
    CanvasText(c, text, UiRect{box.left + 1, box.top, box.right, box.bottom}, Rgb(0, 0, 0), false);
  }
}

// The dial turns and the needle stands still: the direction of travel is always up. With course 90
// the E lands at angle 0, the top, and the N at -90, the left. The letter discs are painted last,
// so they lie over the cross lines, the needle and the target line.
void PaintCompass(Window* w, UiCanvas* c) {
  int32_t width = 0, height = 0;
  GetClientSize(w, width, height);
  CanvasFill(c, UiRect{0, 0, width, height}, Rgb(255, 255, 255));
  const int32_t R = std::min(width, height) / 2 - 1;
  const int32_t cx = width / 2, cy = height / 2;
  CanvasEllipse(c, UiRect{cx - R, cy - R, cx + R, cy + R}, Rgb(255, 255, 255), Rgb(0, 0, 0));
  const UiPoint tri[3] = {{cx - 5, cy}, {cx + 5, cy}, {cx, cy - R + 17}};
  CanvasPolygon(c, tri, 3, Rgb(0, 0, 0), Rgb(0, 0, 0));
  CanvasLine(c, cx - R, cy, cx + R, cy, Rgb(0, 0, 0), 1);
  CanvasLine(c, cx, cy - R, cx, cy + R, Rgb(0, 0, 0), 1);
  // Without a valid fix the dial stands with north at the top, and the target line is left out.
  const int32_t course = uiFix.valid ? uiFix.course : 0;
  MapPoint target;
  if (uiFix.valid && TargetOf(&target)) {
    const UiPoint end = Toward(cx, cy, R, BearingTo(MapPoint{uiFix.x, uiFix.y}, target) - course);
    CanvasLine(c, cx, cy, end.x, end.y, Rgb(255, 0, 0), 3);
  }
  const char* const letters[4] = {"N", "E", "S", "W"};
  for (int k = 0; k < 4; ++k) {
    const UiPoint p = Toward(cx, cy, R - 10, k * 90 - course);
    CanvasEllipse(c, UiRect{p.x - 9, p.y - 9, p.x + 9, p.y + 9}, k == 0 ? Rgb(100, 200, 255) : Rgb(200, 200, 200),
                  Rgb(0, 0, 0));
    const int32_t tw = TextWidth(letters[k], true);
    CanvasText(c, letters[k], UiRect{p.x - tw / 2, p.y - 9, p.x + 9, p.y + 9}, Rgb(0, 0, 0), true);
  }
}

// One window class serves both custom controls, and the setting that chose the template also
// chooses the painter. The setting may therefore change only while the dialog is closed, as
// ShowGpsStatus does it.
intptr_t StatusControlProc(Window* w, uint32_t msg, uintptr_t, intptr_t lp) {
  if (msg == WM_PAINT) {
    auto* paint = reinterpret_cast<UiPaint*>(lp);
    if (settings.gpsWindowView)
      PaintSkyPlot(w, paint->canvas);
    else
      PaintCompass(w, paint->canvas);
    return 0;
  }
  return 0;
}

// Brings the whole dialog up to date from the receiver's state. It runs when the dialog opens,
// after the Start/Stop button, and through RefreshGpsStatus on notifications, so it must work in
// any state of the receiver and in both views.
void SetStatusFields(Window* dlg) {
  const bool metric = settings.useMetric != 0;
  SetItemText(dlg, IdStatus, GpsStateText().c_str());
  // Black on light yellow without a fix, light green with one or in
  // playback, light red otherwise.
  const GpsState st = gpsReceiver.state;
  SetItemColours(dlg, IdStatus, Rgb(0, 0, 0),
                 st == GpsRunningNoFix ? kLightYellow : (st == GpsRunning || st == GpsLogPlayBack) ? kLightGreen : kLightRed);
  // In wait-for-fix mode the button reads Cancel whatever the receiver does, matching what
  // StatusProc does on a click.
  SetItemText(dlg, IdStartStop, statusWaitForFix ? "Cancel" : gpsReceiver.running ? "Stop" : "Start");
  if (settings.gpsWindowView) {
    InvalidateWindow(GetDialogItem(dlg, IdSkyPlot), nullptr, true);
    int32_t count = 0, tracked = 0;
    {
      // The lock covers only the counting and is released before the texts are set.
      ProgramLockGuard lock;
      count = satelliteCount;
      for (int32_t i = 0; i < count && i < kMaxSatellites; ++i) tracked += satellites[i].snr > 0;
    }
    SetItemText(dlg, IdInView, MapString(count).c_str());
    SetItemText(dlg, IdTracked, MapString(tracked).c_str());
    // The sky view has none of the fields below, so its update ends here.
    return;
  }
  InvalidateWindow(GetDialogItem(dlg, IdCompass), nullptr, true);
  // A stopped receiver may leave uiFix marked valid, so running is tested as well; otherwise old
  // figures would stay on show.
  if (gpsReceiver.running && uiFix.valid) {
    // The text holds latitude and longitude divided by the first space. If there is no space, the
    // whole text goes to the latitude and the longitude is emptied.
    MapString both = LatLonText(uiFix.x, uiFix.y, false);
    const char* space = std::strchr(both.c_str(), ' ');
    SetItemText(dlg, IdLatitude, space ? both.Left(int32_t(space - both.c_str())).c_str() : both.c_str());
    SetItemText(dlg, IdLongitude, space ? space + 1 : "");
    // 3937 / 1200 turns metres into feet: 100 m gives 393700 / 1200 = 328 ft. The product is made
    // in 64 bits so that it cannot overflow, and the fraction is dropped.
    MapString alt(metric ? int32_t(uiFix.altitude) : int32_t(int64_t(uiFix.altitude) * 3937 / 1200));
    alt.Append(metric ? " m" : " ft");
    SetItemText(dlg, IdAltitude, alt.c_str());
    MapString speed(int32_t(uiFix.speed));
    speed.Append(SpeedUnitText(metric));
    SetItemText(dlg, IdSpeed, speed.c_str());
    SetItemText(dlg, IdHeading, MapString(int32_t(uiFix.course)).c_str());
    MapPoint target;
    if (TargetOf(&target)) {
      // The latitude factor is set from the fix right before the distance is measured; keep the
      // two calls together and in this order.
      SetLatitudeFactor(uiFix.y);
      SetItemText(dlg, IdRange, PaneDistanceText(GroundDistance(MapPoint{uiFix.x, uiFix.y}, target), true).c_str());
    } else {
      SetItemText(dlg, IdRange, "");
    }
  } else {
    // Emptying the fields keeps the last fix from looking current. The destination's name is not
    // touched, as it does not depend on a fix.
    for (int id : {IdLatitude, IdLongitude, IdAltitude, IdSpeed, IdHeading, IdRange}) SetItemText(dlg, id, "");
  }
}

// Handles what can be done with the dialog open, and for the rest ends the dialog with a result
// that ShowGpsStatus interprets.
intptr_t StatusProc(Window* dlg, uint32_t msg, uintptr_t wp, intptr_t) {
  switch (msg) {
    case WM_INITDIALOG:
      // Message boxes should belong to this dialog while it is open; ShowGpsStatus gives the role
      // back to the main window at its end.
      messageOwner = dlg;
      helpContext = "Gps";
      // While this is set, the state notices of the main window stay away, since the dialog shows
      // the state itself. ShowGpsStatus clears it as soon as the dialog has closed.
      gpsReceiver.statusWindow = dlg;
      CheckMenuItem(dlg, CmdShowSatellites, settings.gpsWindowView != 0);
      CheckMenuItem(dlg, CmdShowData, settings.gpsWindowView == 0);
      SetCheck(dlg, IdShowIds, showIds);
      if (!settings.gpsWindowView && routeDestination.status == EndpointSet)
        SetItemText(dlg, IdDestination, routeDestination.name.c_str());
      SetStatusFields(dlg);
      return 1;
    case WM_COMMAND: {
      const int id = int(wp & 0xFFFF);
      switch (id) {
        case IdStartStop:
          if (statusWaitForFix) {
            // Closing with IDCANCEL makes ShowGpsStatus stop the receiver, but only if it was not
            // running before the call.
            EndDialog(dlg, IDCANCEL);
          } else if (gpsReceiver.running) {
            RequestGpsStop();
          } else {
            StartGps();
          }
          // The button and state text are renewed at once rather than at the receiver's next
          // notification.
          SetStatusFields(dlg);
          return 1;
        case IdShowIds:
          showIds = GetCheck(dlg, IdShowIds);
          InvalidateWindow(GetDialogItem(dlg, IdSkyPlot), nullptr, true);
          return 1;
        case CmdShowSatellites:
        case CmdShowData:
        case CmdGpsOptions:
        case CmdShowLog:
          // These commands need the dialog out of the way: the command id becomes the dialog's
          // result, and the loop in ShowGpsStatus carries it out and normally opens the dialog
          // again.
          EndDialog(dlg, id);
          return 1;
        default:
          return 0;
      }
    }
    default:
      return 0;
  }
}

// ---------------------------------------------------------------------------
// The log window.

enum : int {
  IdLogList = 1186, IdLogDate = 1187, IdLogTitle = 1207,
  CmdLogDetail = 40166, CmdLogSummary = 40167, CmdLogBackup = 40168, CmdLogRestore = 40169,
  CmdLogText = 40170, CmdLogPlay = 40171,
};

const MenuItem logViewMenu[] = {
    {CmdLogDetail, "Detail", 0, nullptr},
    {CmdLogSummary, "Summary", 0, nullptr},
    {0, nullptr, 0, nullptr},
};
const MenuItem logFileMenu[] = {
    {CmdLogBackup, "Copy Log to Backup", 0, nullptr},
    {CmdLogRestore, "Restore from Backup", 0, nullptr},
    {CmdLogText, "Save as Text", 0, nullptr},
    {0, "-", 0, nullptr},
    {CmdLogPlay, "Play Back", 0, nullptr},
    {0, nullptr, 0, nullptr},
};
const MenuItem logMenuBar[] = {
    {1, "View", 0, logViewMenu},
    {1, "Save/Restore", 0, logFileMenu},
    {0, nullptr, 0, nullptr},
};
const DialogControl logControls[] = {
    {CtlStatic, IdLogTitle, "Log Detail", 0, 0, 0},
    {CtlStatic, IdLogDate, "", kSameRow, 90, 0},
    {CtlList, IdLogList, nullptr, kExpand, 0, 200},
};
const DialogTemplate logTemplate{160, "GPS Log", logControls, int(sizeof logControls / sizeof logControls[0]), true,
                                 logMenuBar};

std::vector<int32_t> rowPoints;  // the point index of each list entry

// Builds the list from nothing and keeps rowPoints in step: each ListAdd is paired with one
// push_back, which lets SelectedPoint turn a row into a log point. List and rowPoints are emptied
// before the log is opened, so a log that cannot be opened leaves an empty window.
void FillLog(Window* dlg) {
  ListClear(dlg, IdLogList);
  rowPoints.clear();
  const bool summary = settings.logWindowView != 0;
  SetItemText(dlg, IdLogTitle, summary ? "Trip Summary" : "Log Detail");
  CheckMenuItem(dlg, CmdLogDetail, !summary);
  CheckMenuItem(dlg, CmdLogSummary, summary);
  if (!EnsureLogOpen()) return;
  if (summary) {
    std::vector<LogTrip> trips;
    FindTrips(trips);
    for (const LogTrip& t : trips) {
      StringList lines;
      TripLines(t, lines);
      for (int32_t i = 0; i < lines.count; ++i) {
        // Only the part before a bar is shown: "A|B" is listed as "A". A line without a bar is
        // shown whole.
        const char* bar = std::strchr(lines[i], '|');
        MapString shown = bar ? MapString(lines[i]).Left(int32_t(bar - lines[i])) : MapString(lines[i]);
        ListAdd(dlg, IdLogList, shown.c_str());
        // All lines of one trip lead to its first point, so choosing any of them centres on, or
        // plays back from, the start of the trip.
        rowPoints.push_back(t.first);
      }
    }
    return;
  }
  LogPoint p;
  // Ends early at the first point that cannot be read, leaving the rows gathered so far.
  for (int32_t i = 0; i < trackLog.totalPoints && PointAt(i, &p); ++i) {
    MapString line = DetailLine(p);
    line.AppendSpace();
    line.Append(PointAddress(p, 50));
    ListAdd(dlg, IdLogList, line.c_str());
    rowPoints.push_back(i);
  }
}

// Gives -1 when no row is chosen or the row has no entry in rowPoints. Callers pass that to
// PointAt, or treat it as the start of the log for playback.
int32_t SelectedPoint(Window* dlg) {
  const int row = ListSelection(dlg, IdLogList);
  if (row < 0 || size_t(row) >= rowPoints.size()) return -1;
  return rowPoints[size_t(row)];
}

// Set by the Play Back command and handed out by ShowLog, because the dialog's own result is not
// used.
bool playbackStarted = false;

intptr_t LogProc(Window* dlg, uint32_t msg, uintptr_t wp, intptr_t) {
  switch (msg) {
    case WM_INITDIALOG:
      messageOwner = dlg;
      helpContext = "Shl";
      // ShowLog clears this again once the dialog has closed.
      trackLog.window = dlg;
      FillLog(dlg);
      return 1;
    case WM_COMMAND: {
      const int id = int(wp & 0xFFFF);
      switch (id) {
        case IdLogList: {
          LogPoint p;
          if (PointAt(SelectedPoint(dlg), &p)) SetItemText(dlg, IdLogDate, DateText(p.time).c_str());
          return 1;
        }
        case CmdLogDetail:
        case CmdLogSummary:
          // The same setting decides between detail and summary when the log is saved as text.
          settings.logWindowView = id == CmdLogSummary;
          FillLog(dlg);
          return 1;
        case CmdLogBackup: {
          char path[1024];
          if (SaveFileDialog(dlg, "Copy Log to Backup", ProgramFolder().c_str(), "logback.mlg",
                             "Log Backup Files (*.mlg)|*.mlg", path, sizeof path))
            CopyLogToBackup(path);
          return 1;
        }
        case CmdLogRestore: {
          char path[1024];
          if (!OpenFileDialog(dlg, "Restore from Backup", ProgramFolder().c_str(), "Log Backup Files (*.mlg)|*.mlg",
                              path, sizeof path))
            return 1;
          // The question is asked only when there are points to lose; an empty log is overwritten
          // directly.
          if (trackLog.totalPoints > 0 && !ShowMessageBox(dlg, 3, textCaption, "Overwrite existing log?")) return 1;
          RestoreLogFromBackup(path);
          FillLog(dlg);
          return 1;
        }
        case CmdLogText: {
          char path[1024];
          if (!SaveFileDialog(dlg, "Save as Text", ProgramFolder().c_str(), "logtext.txt",
                              "Text Files (*.txt)|*.txt|GPX Files (*.gpx)|*.gpx", path, sizeof path))
            return 1;
          // The chosen extension decides the format. Without a GPX extension the log is saved as
          // text, in the form the window is showing.
          if (ExtensionOf(path).Equals("gpx") || ExtensionOf(path).Equals("GPX"))
            SaveLogGpx(path);
          else
            SaveLogText(path, settings.logWindowView != 0);
          return 1;
        }
        case CmdLogPlay: {
          // Only a live receiver needs the question; a playback already under way is replaced
          // without asking.
          if (gpsReceiver.running && !gpsReceiver.playback && !ShowMessageBox(dlg, 3, textCaption, "Stop GPS?"))
            return 1;
          // The selection is read before the dialog ends, because the list goes with it. With no
          // row chosen, playback starts at point 0.
          const int32_t from = SelectedPoint(dlg);
          EndDialog(dlg, IDCANCEL);
          playbackStarted = StartPlayback(from < 0 ? 0 : from);
          return 1;
        }
        case IDOK: {
          LogPoint p;
          // OK with a row chosen moves the map there; without one it only closes the window.
          if (PointAt(SelectedPoint(dlg), &p)) {
            SetView(p.position, 2);
            logCentred = true;
          }
          EndDialog(dlg, IDOK);
          return 1;
        }
        default:
          return 0;
      }
    }
    default:
      return 0;
  }
}

}  // namespace

// Both results are reset first, so a log closed without action does not repeat the outcome of an
// earlier one.
bool ShowLog() {
  playbackStarted = false;
  logCentred = false;
  Window* owner = messageOwner ? messageOwner : mainWindow;
  DialogBox(owner, logTemplate, LogProc, 0);
  trackLog.window = nullptr;
  messageOwner = mainWindow;
  return playbackStarted;
}

void RefreshGpsStatus(void* dialog) {
  if (dialog) SetStatusFields(static_cast<Window*>(dialog));
}

// Runs the dialog in a loop, since changing the view or opening the settings means closing it and
// opening it anew. In wait mode it returns without a dialog when there is already a fix, or when
// the receiver cannot be started.
bool ShowGpsStatus(bool waitForFix, Window* parent) {
  // Remembered before anything is started: Cancel must only stop a receiver that came up during
  // this call.
  const bool wasRunning = gpsReceiver.running;
  if (waitForFix) {
    if (wasRunning && uiFix.valid) return true;
    if (!wasRunning && !StartGps()) return false;
  }
  if (!WindowClassRegistered("CMQX")) RegisterWindowClass("CMQX", StatusControlProc);
  statusWaitForFix = waitForFix;
  // The receiver has its own copy of the flag; both are cleared after the loop.
  gpsReceiver.waitForFix = waitForFix;
  for (;;) {
    const intptr_t r = DialogBox(parent ? parent : mainWindow, settings.gpsWindowView ? skyTemplate : dataTemplate,
                                 StatusProc, 0);
    gpsReceiver.statusWindow = nullptr;
    if (r == IDCANCEL) {
      // This also covers a receiver started with the dialog's own Start button. Any other way out,
      // such as the IDOK from closeStatusOk, leaves it running.
      if (!wasRunning && gpsReceiver.running) {
        RequestGpsStop();
        CompleteStop();
      }
      break;
    }
    if (r == CmdGpsOptions) {
      RunSettings(CmdGpsOptions);
      continue;
    }
    if (r == CmdShowSatellites || r == CmdShowData) {
      // Changed between two dialogs, so template and painter agree when the next one opens.
      settings.gpsWindowView = r == CmdShowSatellites;
      continue;
    }
    if (r == CmdShowLog) {
      ShowLog();
      if (logCentred) break;
      continue;
    }
    break;
  }
  gpsReceiver.waitForFix = false;
  statusWaitForFix = false;
  messageOwner = mainWindow;
  helpContext = "Main_Contents";
  if (!waitForFix) {
    // After an ordinary visit the map catches up: with automatic scrolling and a valid fix the
    // follow hook does it, otherwise a repaint is enough. In wait mode the caller goes on by
    // itself.
    if (gpsReceiver.running && settings.autoScroll && uiFix.valid) {
      if (gpsHooks.followFix) gpsHooks.followFix(false);
    } else if (mainWindow) {
      InvalidateWindow(mainWindow, nullptr, false);
    }
  }
  return uiFix.valid != 0;
}

// The Install calls come first, so the hooks assigned below them are the ones that stay in force.
void InstallGpsViews() {
  InstallTrackLog();
  InstallGuidance();
  InstallNavPane();
  gpsHooks.navPaneShowRequest = [] { guidance.paneDirty = 1; };
  gpsHooks.refreshStatus = RefreshGpsStatus;
  gpsHooks.closeStatusOk = [](void* dialog) { EndDialog(static_cast<Window*>(dialog), IDOK); };
  gpsHooks.clearRoadSnapped = [] { guidance.onRoad = 0; };
  // Offers the guidance's snapped position only while it is on a road; clearRoadSnapped switches
  // this off until guidance sets onRoad again.
  trackLogHooks.snappedPosition = [](MapPoint* p) {
    if (!guidance.onRoad) return false;
    *p = guidance.snapPoint;
    return true;
  };
  trackLogHooks.streetAddress = [](MapPoint p, int32_t course, int32_t radius) {
    const StreetSnap s = NearestStreet(p.x, p.y, course);
    // A street farther away than the radius counts as none, and the address is empty.
    if (!s.found || s.distance > radius) return MapString();
    return StreetDisplayName(s.record, true);
  };
  // Lets routing wait for a position: it gets true only if the dialog ended with a valid fix.
  routeHooks.waitForFix = [] { return ShowGpsStatus(true, nullptr); };
  guidanceHooks.receiverRunning = [] { return gpsReceiver.running.load(); };
  // Counts by the same rule as the "Tracked" field of the sky view: a signal above 0.
  guidanceHooks.satellitesTracked = [] {
    ProgramLockGuard lock;
    int32_t n = 0;
    for (int32_t i = 0; i < satelliteCount && i < kMaxSatellites; ++i) n += satellites[i].snr > 0;
    return n;
  };
  // Guidance runs on every notification; the screen stays awake while the
  // receiver runs with "Disable Auto Power Off".
  gpsHooks.guidanceUpdate = [] {
#ifdef QM_HAVE_KEEPAWAKE
    // The wish is compared with the present state, so the platform is called only when something
    // changes and not on every notification.
    const bool want = gpsReceiver.running && settings.disableAutoPowerOff;
    if (want && !platform::ScreenSaverInhibited())
      platform::InhibitScreenSaver("Quillmere", "GPS navigation is running");
    else if (!want && platform::ScreenSaverInhibited())
      platform::ReleaseScreenSaver();
#endif
    // Called in every build, whether or not keeping the screen awake is supported.
    OnFix();
  };
}

void EndGpsViews() {
  CloseLog();
#ifdef QM_HAVE_KEEPAWAKE
  // Released without looking at the receiver, so that the inhibition does not last beyond the
  // views.
  platform::ReleaseScreenSaver();
#endif
}
