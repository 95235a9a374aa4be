/*
 * Computes how tall the band under the map must be and paints it in one of four layouts: street
 * banner alone, guidance, pilot data or a single route step. ShowPane takes the height from
 * PaneHeight, stores it in theView, resizes the map and asks for a redraw; DrawPane, reached
 * through the renderer's hook, then paints from that stored height. PaneHeight and DrawPane test
 * the same conditions in parallel, so a change to a layout has to be made in both. The page and
 * step number live in pane and must be set before ShowPane, because the height depends on them.
 * InstallNavPane connects the renderer and the guidance code to these functions.
 */
#include "guidance/navpane.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "core/settings.h"
#include "display/raster.h"
#include "display/render.h"
#include "display/surface.h"
#include "display/text.h"
#include "display/view.h"
#include "gps/navtexts.h"
#include "gps/receiver.h"
#include "guidance/directions.h"
#include "guidance/guide.h"
#include "routing/route.h"

PaneState pane;

namespace {

// Band heights in rows. PaneHeight adds them up and DrawPane steps down by them, so both follow a
// change here.
constexpr int32_t kBanner = 19, kNoFixBanner = 21, kToGo = 18;

// The turn arrow in design units (y up is negative): seven outline points
// and the pivot.
const int16_t kArrow[8][2] = {{50, 0},   {50, -180}, {170, -180}, {0, -400},
                              {-170, -180}, {-50, -180}, {-50, 0},  {0, -150}};

// DrawPane uses currentStep as an index into route.steps once this is true, hence the test for a
// negative step.
bool Guiding() { return guidance.active && RoutePresent() && guidance.currentStep >= 0; }

// A point of the arrow scaled to a box of `size` and turned by `degrees`
// (counter-clockwise for positive angles, left turns).
ScreenPixel ArrowPoint(int k, int32_t size, int32_t degrees, ScreenPixel at) {
  // Integer scaling truncates toward zero: in a box of 50 the tip at -400 becomes -30, in a box of
  // 88 it becomes -54.
  int32_t x = kArrow[k][0] * size / 650, y = kArrow[k][1] * size / 650;
  const int32_t px = kArrow[7][0] * size / 650, py = kArrow[7][1] * size / 650;
  // With 90 degrees the cosine is 0 and the sine -1, so a tip at (0, -30) moves to (-30, 0), which
  // is to the left on the screen.
  const double a = -degrees * M_PI / 180.0;  // screen y points down
  const double c = std::cos(a), s = std::sin(a);
  // Turned about the arrow's foot, then placed with the pivot on `at`.
  const double tx = x * c - y * s, ty = x * s + y * c;
  // The pivot goes through the same turn and is subtracted, so for k = 7 the result is `at`
  // itself, whatever the angle.
  const double tpx = px * c - py * s, tpy = px * s + py * c;
  return ScreenPixel{int32_t(std::lround(at.x + tx - tpx)), int32_t(std::lround(at.y + ty - tpy))};
}

// Paints from back to front: side roads in colour 1, the road arrived on in colour 8, then the
// filled arrow over both. The step is used as an index unchecked, so callers pass one that exists.
void DrawTurnArrow(int32_t x0, int32_t y0, int32_t size, int32_t step) {
  const RouteStep& s = route.steps[step];
  const ScreenPixel c{x0 + (size + 1) / 2, y0 + (size + 1) / 2};
  // The shaft is 100 design units wide, which gives 7 pixels in a box of 50 and 13 in a box of 88.
  const int32_t w = (kArrow[0][0] - kArrow[5][0]) * size / 650;
  // The other ways at the junction, then the road arrived on.
  SetDrawColour(1);
  // Setting the lowest bit keeps the width odd, so the stroke has a middle pixel. A shaft of 7
  // gives side roads of 5.
  SetBrushWidth(((w * 3) / 4) | 1);
  // On arrival turns[0] is left out, since there it tells the side of the destination and not a
  // road. At most six entries are looked at, whatever turnCount says.
  for (int i = (s.maneuver == ManeuverArrive ? 1 : 0); i < s.turnCount && i < 6; ++i) {
    // Angle 0 points up and positive angles go left, as in ArrowPoint. The stubs end 2 pixels
    // short of half the box, so 23 pixels from the centre for a box of 50.
    const double a = (s.turns[i]) * M_PI / 180.0;
    DrawLine(c.x, c.y, c.x - int32_t(std::lround(std::sin(a) * (size / 2 - 2))),
             c.y - int32_t(std::lround(std::cos(a) * (size / 2 - 2))));
  }
  SetDrawColour(8);
  SetBrushWidth(w | 1);
  DrawLine(c.x, c.y + size / 2 - 2, c.x, c.y);
  ScreenPixel p[7];
  for (int k = 0; k < 7; ++k) p[k] = ArrowPoint(k, size, s.turns[0], c);
  const ScreenPixel pivot = ArrowPoint(7, size, s.turns[0], c);
  DrawLine(pivot.x, pivot.y, c.x, c.y);
  SetBrushWidth(1);
  // The seven-point outline is not convex, so the head and the shaft are filled as two convex
  // pieces.
  const ScreenPixel head[3] = {p[2], p[3], p[4]};
  const ScreenPixel shaft[4] = {p[0], p[1], p[5], p[6]};
  FillConvex(head, 3, 8, 8);
  FillConvex(shaft, 4, 8, 8);
}

// A maxWidth of 0 means no limit. The font stays selected afterwards, and callers rely on that
// when they measure text for the next item. Shortening works on a copy, so the caller's text is
// untouched.
void Text(const char* text, int32_t x, int32_t y, int32_t size, int32_t colour, int32_t maxWidth) {
  SelectFont(size, 1);
  SetTextColour(colour);
  MapString t(text);
  if (maxWidth > 0 && TextExtent(t.c_str()) > maxWidth) FitText(t, maxWidth);
  DrawText(t.c_str(), x, y);
}

void StreetBanner(int32_t top, int32_t width) {
  FillRect(0, top, width - 1, top + kBanner - 1, 2);
  MapString head = uiFix.valid && uiFix.heading != kNoHeading ? MapString(CompassSectorAbbreviation(uiFix.heading))
                                                              : MapString("?");
  Text(head.c_str(), 3, top + 2, 14, 1, 0);
  // The width of the heading is measured before Text switches to size 11, so it is still measured
  // in the size 14 it was drawn with.
  Text(" ON  ", 3 + TextExtent(head.c_str()) + 2, top + 4, 11, 3, 0);
  MapString street = guidance.currentStreet.IsEmpty() ? MapString("UNKNOWN STREET") : guidance.currentStreet;
  SelectFont(14, 1);
  SetTextColour(1);
  // The name gives up 60 pixels of the width, which leaves the left end for the heading and "ON".
  FitText(street, width - 60);
  DrawTextCentred(street.c_str(), 40, top + 2, width);
}

void ToGoLine(int32_t top, int32_t width) {
  uint32_t d = 0, t = 0;
  RemainingToDestination(&d, &t);
  FillRect(0, top, width - 1, top + kToGo - 1, 7);
  SetDrawColour(2);
  DrawLine(0, top, width - 1, top);
  Text("TO GO", 2, top + 3, 11, 3, 0);
  // Hours are not padded, minutes are, and seconds are dropped: 3725 seconds become 1 hour and 62
  // % 60 = 2 minutes, shown as "1:02".
  MapString line(int32_t(t / 3600));
  line.AppendChar(':');
  MapString minutes(int32_t(t / 60 % 60));
  PadWithZeros(minutes, 2);
  line.Append(minutes);
  line.Append(" / ");
  line.Append(PaneDistanceText(int32_t(d), false));
  Text(line.c_str(), 44, top + 1, 14, 1, 0);
  MapString eta("ETA ");
  eta.Append(ClockText(Now() + t, false));
  // The width is needed to align the text to the right edge, and it is measured before Text
  // selects a font, so the same font has to be chosen here first.
  SelectFont(14, 1);
  Text(eta.c_str(), width - TextExtent(eta.c_str()) - 3, top + 1, 14, 1, 0);
}

// The pilot data page: speed, heading, and bearing and range to the target,
// with a compass circle whose triangle points to the target.
void PilotPage(int32_t top, int32_t width) {
  const bool metric = settings.useMetric != 0;
  MapString values[4] = {MapString("---"), MapString("---"), MapString("---"), MapString("---")};
  const char* const heads[4] = {"SPD", "HDG", "BRG", "RNG"};
  // Stays -1 without a fix or a destination, and then no triangle is drawn.
  int32_t bearing = -1;
  if (uiFix.valid) {
    values[0] = MapString(int32_t(uiFix.speed));
    values[0].Append(metric ? " km/h" : " mph");
    values[1] = MapString(int32_t(uiFix.course));
    values[1].AppendChar(char(0xB0));
    if (routeDestination.status == EndpointSet) {
      const int32_t f = LatitudeFactor(uiFix.y);
      // The x difference is weighted by a factor with 10 fraction bits, and 512 is half a unit for
      // rounding: 1000 with a factor of 512 gives 512512 >> 10 = 500. The 64-bit type keeps the
      // product from overflowing.
      const int64_t gx = ((int64_t(routeDestination.origin.x) - uiFix.x) * f + 512) >> 10;
      const int64_t gy = int64_t(routeDestination.origin.y) - uiFix.y;
      // Passing x first makes the angle run clockwise from north: equal differences give 45, and a
      // target due west gives -90, which becomes 270.
      double a = std::atan2(double(gx), double(gy)) * 180.0 / M_PI;
      if (a < 0) a += 360;
      // The remainder catches rounding up to a full circle: 359.6 becomes 360 and then 0.
      bearing = int32_t(a + 0.5) % 360;
      values[2] = MapString(bearing);
      values[2].AppendChar(char(0xB0));
      // The range is capped at 2e9 before the cast, because converting a double that does not fit
      // int32_t is undefined.
      values[3] = PaneDistanceText(int32_t(std::min<double>(std::sqrt(double(gx) * gx + double(gy) * gy), 2e9)), true);
    }
  }
  // The right 40 pixels are kept for the compass circle, so a width of 320 leaves four columns of
  // 70.
  const int32_t column = (width - 40) / 4;
  for (int k = 0; k < 4; ++k) {
    Text(heads[k], 2 + k * column, top + 2, 11, 3, column - 2);
    Text(values[k].c_str(), 2 + k * column, top + 16, 14, 1, column - 2);
  }
  const int32_t cx = width - 19, cy = top + 18;
  SetDrawColour(1);
  SetBrushWidth(1);
  // The circle is made of 60 chords of 6 degrees each.
  for (int d = 0; d < 360; d += 6) {
    const double a = d * M_PI / 180.0, b = (d + 6) * M_PI / 180.0;
    DrawLine(cx + int32_t(16 * std::sin(a)), cy - int32_t(16 * std::cos(a)), cx + int32_t(16 * std::sin(b)),
             cy - int32_t(16 * std::cos(b)));
  }
  DrawLine(cx - 16, cy, cx + 16, cy);
  DrawLine(cx, cy - 16, cx, cy + 16);
  if (bearing >= 0) {
    // The angle is relative to the course, so the top of the circle is the direction of travel. A
    // target at bearing 90 while driving on course 90 is shown straight up.
    const double a = (bearing - uiFix.course) * M_PI / 180.0;
    auto at = [&](double r, double turn) {
      return ScreenPixel{cx + int32_t(std::lround(r * std::sin(a + turn))),
                         cy - int32_t(std::lround(r * std::cos(a + turn)))};
    };
    // The tip lies at radius 14 and the two base corners at radius 8, turned 2.5 radians (about
    // 143 degrees) to either side.
    const ScreenPixel tri[3] = {at(14, 0), at(8, 2.5), at(8, -2.5)};
    FillConvex(tri, 3, 8, 8);
  }
}

// The route step page: the maneuver's arrow in a 50 box at the left and its
// direction text (without its style codes) in lines beside it.
void StepPageDraw(int32_t top, int32_t width) {
  const RouteStep* s = ManeuverStep(pane.stepShown);
  if (!s) return;
  // Subtracting the array start turns the pointer back into an index, which needs ManeuverStep to
  // return an element of route.steps.
  DrawTurnArrow(2, top + 2, 50, int32_t(s - route.steps));
  MapString styled;
  if (!DirectionText(pane.stepShown, styled)) return;
  const MapString text = PlainText(styled.text);
  SelectFont(13, 1);
  SetTextColour(1);
  const int32_t left = 54, room = width - left - 2;
  const char* p = text.text;
  // Four lines of 16 rows are what PaneHeight reserves for this page; text beyond them is dropped.
  for (int32_t line = 0; line < 4 && *p; ++line) {
    // As many whole words as fit; a word longer than the line is cut.
    const char* end = p;
    const char* fits = nullptr;
    while (*end) {
      // Each round extends the candidate by the spaces and the word that follow, and measures the
      // whole line again from p.
      const char* next = end;
      while (*next == ' ') ++next;
      while (*next && *next != ' ') ++next;
      const MapString part(std::string(p, size_t(next - p)).c_str());
      if (TextExtent(part.c_str()) > room) break;
      fits = next;
      end = next;
    }
    // Not even the first word fits, so the rest of the text is shortened to one line and the page
    // ends there.
    if (!fits) {
      MapString part(p);
      FitText(part, room);
      DrawText(part.c_str(), left, top + 3 + line * 16);
      break;
    }
    const MapString part(std::string(p, size_t(fits - p)).c_str());
    DrawText(part.c_str(), left, top + 3 + line * 16);
    p = fits;
    while (*p == ' ') ++p;
  }
}

}  // namespace

// Both results are cleared first, so a step outside the route leaves them empty.
void ManeuverLabel(int32_t step, MapString& label, MapString& road) {
  label.Clear();
  road.Clear();
  if (step < 0 || step >= route.stepCount) return;
  const RouteStep& s = route.steps[step];
  switch (s.maneuver) {
    case ManeuverArrive:
      label = "Arrive At";
      road = routeDestination.name;
      return;
    case ManeuverRoundabout:
      if (s.flags & StepStaysOnRoad) {
        label = "Stay On (%s exit)";
      } else {
        label = "(%s) Exit onto";
      }
      // An exit number below 1 is read as 1, so the label names the first exit at least.
      label.ReplacePercentS(Ordinal(std::max<int32_t>(s.exitTaken, 1)).c_str());
      break;
    case ManeuverTurn:
      // Positive angles are left turns: 15 gives "Continue Left On", -90 gives "Turn Right On".
      label = std::abs(s.turns[0]) < 20 ? "Continue" : "Turn";
      label.AppendSpace();
      label.Append(s.turns[0] >= 1 ? "Left" : "Right");
      label.Append(" On");
      break;
    case ManeuverTake:
      label = "Take";
      break;
    default:
      label = "Continue Onto";
      break;
  }
  road = NextRoadName(step, true);
}

int32_t PaneHeight(int32_t pictureHeight) {
  const bool fix = uiFix.valid != 0;
  if (pane.page == 1) return 37 + (fix ? 0 : kNoFixBanner);
  // The no-fix banner counts here only while the receiver runs, the same condition under which
  // DrawPane paints it on this page.
  if (pane.page == 2 && RoutePresent()) return 4 * 16 + 5 + (fix || !gpsReceiver.running ? 0 : kNoFixBanner);
  // Without guidance the pane holds a single banner, either the street or the missing fix.
  if (!Guiding()) return fix ? kBanner : kNoFixBanner;
  const int32_t toGo = settings.showEta ? kToGo : 0;
  int32_t h = kBanner + 115 + toGo + (fix ? 0 : kNoFixBanner);
  // The large layout gives way when fewer than 40 rows of map would remain. With a fix and the
  // arrival line it needs 19 + 115 + 18 = 152 rows, so a picture of 190 gets the small one of 54 +
  // 18 = 72.
  if (!settings.navPaneLarge || pictureHeight - h < 40) h = 54 + toGo + (fix ? 0 : kNoFixBanner);
  return h;
}

void DrawPane() {
  if (!theView.paneShown || !surface.front) return;
  // The draw target is shared, so every way out after this point has to put it back.
  const DrawTarget kept = drawTarget;
  SetDrawTarget(surface.front, surface.width, surface.height, surface.stride);
  const int32_t width = surface.width;
  // `top` moves down as bands are painted; each part draws relative to it.
  int32_t top = surface.height - theView.paneHeight;
  FillRect(0, top, width - 1, surface.height - 1, 7);
  // The route step page waits for a fix only while the receiver runs.
  const bool stepPage = pane.page == 2 && RoutePresent();
  if (!uiFix.valid && (!stepPage || gpsReceiver.running)) {
    FillRect(0, top, width - 1, top + kNoFixBanner - 1, 21);
    SelectFont(14, 1);
    SetTextColour(1);
    DrawTextCentred("Waiting for GPS Fix", 0, top + 3, width);
    top += kNoFixBanner;
  }
  if (pane.page == 1) {
    PilotPage(top, width);
    SelectFont(0, 0);
    drawTarget = kept;
    return;
  }
  if (stepPage) {
    StepPageDraw(top, width);
    SelectFont(0, 0);
    drawTarget = kept;
    return;
  }
  if (!Guiding()) {
    if (uiFix.valid) StreetBanner(top, width);
    drawTarget = kept;
    return;
  }
  // The stored height decides along with the setting, because PaneHeight may have fallen back to
  // the small layout. The small one reaches at most 54 + 18 + 21 = 93 rows, below the 134 tested
  // here.
  const bool large = settings.navPaneLarge && theView.paneHeight >= kBanner + 115;
  StreetBanner(top, width);
  top += large ? kBanner : 0;
  const int32_t step = guidance.currentStep;
  MapString label, road;
  ManeuverLabel(step, label, road);
  const MapString distance = PaneDistanceText(guidance.distanceToManeuver, false);
  if (large) {
    // A negative direction means driving the wrong way, the case SayStatus answers with
    // SayWrongWay. The road shown is then the current street and not that of the maneuver.
    if (guidance.direction < 0) {
      Text("Turn", 91, top + 5, 22, 1, 0);
      Text("Around", 91, top + 32, 22, 1, 0);
      MapString go("Go %s on");
      go.ReplacePercentS(CompassSectorAbbreviation(uiFix.heading + 180));
      Text(go.c_str(), 91, top + 64, 15, 3, 0);
      road = guidance.currentStreet;
    } else {
      DrawTurnArrow(2, top, 88, step);
      Text(distance.c_str(), 91, top + 5, 22, 1, width - 93);
      Text(label.c_str(), 91, top + 32, 22, 1, width - 93);
      Text("Ahead", 91, top + 64, 15, 3, 0);
    }
    Text(road.c_str(), 2, top + 89, 22, 1, width - 4);
    top += 115;
  } else {
    top += kBanner;
    if (guidance.direction >= 0) DrawTurnArrow(2, top - kBanner + 2, 50, step);
    MapString line = distance;
    line.Append(" Ahead ");
    line.Append(label);
    // The same font as in the Text call below must be active for the measurement. If the line is
    // too wide, the word "Ahead" is given up first, and Text shortens what is still too long.
    SelectFont(13, 1);
    if (TextExtent(line.c_str()) > width - 54) {
      line = distance;
      line.AppendSpace();
      line.Append(label);
    }
    Text(line.c_str(), 52, top - kBanner + 20, 13, 1, width - 54);
    Text(road.c_str(), 52, top - kBanner + 36, 14, 1, width - 54);
    // The street banner's rows are part of the 54 of this layout, so only the remaining 35 are
    // added.
    top += 54 - kBanner;
  }
  if (settings.showEta) ToGoLine(top, width);
  SelectFont(0, 0);
  drawTarget = kept;
}

// The new height has to be in theView before the geometry is set and the redraw requested. The
// map's share of the picture changes, so its content is gathered again.
void ShowPane(bool show) {
  int32_t width = surface.width, height = surface.height;
  const int32_t h = show ? PaneHeight(height) : 0;
  SetPaneShown(theView, show, h);
  SetViewGeometry(theView, width, height);
  SetMapHeight(show);
  Redraw(kRedrawGather | kRedrawOverlays | kRedrawShow);
}

void RefreshPane(bool showIfHidden) {
  const bool something = RoutePresent() || gpsReceiver.running;
  if (!something) {
    if (theView.paneShown) ShowPane(false);
    return;
  }
  if (!theView.paneShown && !showIfHidden) return;
  const int32_t h = PaneHeight(surface.height);
  // A changed height moves the map's edge and takes the full path through ShowPane. With the same
  // height it is enough to repaint the band and show the picture.
  if (!theView.paneShown || h != theView.paneHeight) {
    ShowPane(true);
    return;
  }
  DrawPane();
  Redraw(kRedrawShow);
}

void InstallNavPane() {
  renderHooks.navPane = DrawPane;
  guidanceHooks.refreshPane = RefreshPane;
  guidanceHooks.resetPanePage = [] { pane.page = 0; };
}

bool StepPage(int32_t direction, bool noAnimation) {
  if (!RoutePresent() || route.maneuverCount < 1) return false;
  int32_t n = pane.stepShown + direction;
  // Maneuver numbers start at 1: with five maneuvers, stepping on from 5 gives 6 and is brought
  // back to 5.
  n = std::max<int32_t>(1, std::min<int32_t>(n, route.maneuverCount));
  pane.stepShown = n;
  pane.page = 2;
  const RouteStep* s = ManeuverStep(n);
  if (!s) return false;
  const int32_t index = int32_t(s - route.steps);
  SetView(s->position, 1);
  // The last step of the route has no following position to turn toward, so the map keeps its
  // angle.
  if (!noAnimation && index + 1 < route.stepCount) {
    // Turned to where the route goes on from the maneuver.
    const MapPoint a = s->position, b = route.steps[index + 1].position;
    const int64_t gx = ((int64_t(b.x) - a.x) * LatitudeFactor(a.y) + 512) >> 10, gy = int64_t(b.y) - a.y;
    // Two steps at the same position give no direction, and atan2 would turn the map to north.
    if (gx != 0 || gy != 0) {
      double d = std::atan2(double(gx), double(gy)) * 180.0 / M_PI;
      if (d < 0) d += 360;
      SetAngle(int32_t(d + 0.5) % 360);
    }
  }
  // Comes last because PaneHeight reads the page and step set above.
  ShowPane(true);
  return true;
}
