// Quick find: twelve finger-sized category buttons showing what lies near
// the search origin within the chosen radius; a tap shows the nearest places
// of the category on the map, a tap and hold offers "Change Category" and
// "Route to Nearest".
#include "app/quickfind.h"

#include <cstring>
#include <vector>

#include "app/finddialogs.h"
#include "app/routecommands.h"
#include "app/shell.h"
#include "core/fatal.h"
#include "core/settings.h"
#include "display/render.h"
#include "display/surface.h"
#include "display/view.h"
#include "gps/receiver.h"
#include "mapdata/mapset.h"
#include "mapdata/network.h"
#include "platform/ui/dialog.h"
#include "platform/ui/window.h"
#include "routing/route.h"
#include "search/placeicon.h"

// Runs the category screen as a modal dialog in a loop. Each pass reloads the categories, counts
// the places near the origin and opens the dialog. The button window inside it records the tapped
// button in the shared state and ends its parent dialog with an action code. A changed radius,
// origin or category starts another pass, so the counts match the new settings. Showing or routing
// leaves the loop and counts once more for the tapped button alone, and the result's nearest
// places then feed the map view or the route.
QuickFindResult quickFindResult;
// Called with the dialog once its menu ticks are set; null means nobody is listening.
void (*quickFindShownHook)(Window* screen) = nullptr;

namespace {

enum : int {
  // The seven radius commands run consecutively, so a command minus this base is the index kept in
  // settings.quickFindRadius: 41303 gives 3.
  kCmdRadius0 = 41300,  // .. 41306
  kCmdOriginGps = 41310,
  kCmdOriginView = 41311,
  // The actions double as dialog results. They start at 1 because 0 in qs.action means that
  // nothing was decided and the screen stays open.
  kActionRadius = 1,
  kActionCategory = 2,
  kActionRoute = 3,
  kActionShow = 4,
  kActionClose = 5,
  kHoldCategory = 41320,
  kHoldRoute = 41321,
};

// Both lists run parallel to the buttons: index i is button i and also entry i of
// state.quickFindCategories.
struct QuickState {
  int action = 0;
  int selected = -1;
  bool done = false;
  std::vector<MapString> names;  // the categories in capitals (prefix matched)
  std::vector<MapString> shown;  // as shown
};
QuickState qs;

// Stops at the first empty entry instead of skipping it. Skipping would shift the later buttons,
// and QuickFind would then replace the wrong entry when a category is changed.
void LoadCategories() {
  qs.names.clear();
  qs.shown.clear();
  for (int32_t i = 0; i < state.quickFindCategories.count && i < kQuickButtons; i++) {
    const char* c = state.quickFindCategories[i];
    if (!c || !c[0])
      break;
    MapString upper(c);
    // Only a to z are changed; other bytes, accented letters included, stay as they are.
    for (int32_t k = 0; upper.text[k]; k++)
      if (upper.text[k] >= 'a' && upper.text[k] <= 'z')
        upper.text[k] = char(upper.text[k] - 32);
    qs.names.push_back(upper);
    qs.shown.push_back(MapString(c));
  }
}

// QuickFind passes -1 before the screen opens, which then reads the counts, and a button index
// before it reads the nearest places. The name pointers lead into qs.names, so that list must not
// change during the call.
void Count(int32_t button) {
  std::vector<const char*> names;
  for (const MapString& n : qs.names)
    names.push_back(n.text);
  CountNearby(names.data(), int32_t(names.size()), searchOrigin.at,
              QuickFindRadius(settings.quickFindRadius, settings.useMetric != 0), button, quickFindResult);
}

// A colour takes three bytes, handed to Rgb last byte first; colour 7 starts at byte 21.
uint32_t PaletteRgb(int colour) {
  const uint8_t* c = ActiveColours() + colour * 3;
  return Rgb(c[2], c[1], c[0]);
}

// A 16 x 16 icon of the strip drawn twice its size.
void DrawStripIcon(UiCanvas* canvas, int icon, int x, int y) {
  // An icon number outside the strip draws nothing, so such a button shows only its name.
  if (iconStrip.count == 0 || icon < 0 || icon >= iconStrip.count)
    return;
  for (int row = 0; row < 16; row++) {
    const uint8_t* pixels = IconRow(icon, row);
    for (int col = 0; col < 16; col++) {
      const uint8_t v = pixels[col];
      if (v == iconStrip.transparent)
        continue;
      // Each pixel becomes a 2 x 2 block: column 3, row 1 fills x + 6 to x + 8 and y + 2 to y + 4.
      // The mask keeps the colour index within 0 to 15.
      CanvasFill(canvas, UiRect{x + col * 2, y + row * 2, x + col * 2 + 2, y + row * 2 + 2},
                 PaletteRgb(iconStrip.keyColour[v & 15]));
    }
  }
}

// The button's name below its icon: centred, wrapped at spaces into lines
// that fit the cell.
void DrawCentredName(UiCanvas* c, const char* name, UiRect r) {
  const int width = r.right - r.left;
  const int lineHeight = SystemFontHeight();
  std::vector<MapString> lines;
  MapString line;
  const char* p = name;
  while (*p) {
    const char* space = std::strchr(p, ' ');
    MapString word;
    if (space)
      word.Assign(p, int32_t(space - p));
    else
      word = p;
    MapString tried = line;
    if (!tried.IsEmpty())
      tried += " ";
    tried += word;
    // A line is closed only when it already holds something. A single word wider than the cell
    // therefore gets a line of its own, unbroken.
    if (!line.IsEmpty() && TextWidth(tried.text, false) > width) {
      lines.push_back(line);
      line = word;
    } else {
      line = tried;
    }
    p = space ? space + 1 : p + std::strlen(p);
  }
  if (!line.IsEmpty())
    lines.push_back(line);
  int y = r.top;
  for (const MapString& l : lines) {
    // A line may hang over the bottom by up to half its height; with 16 pixel lines, 8 pixels are
    // tolerated and more ends the drawing.
    if (y + lineHeight > r.bottom + lineHeight / 2)
      break;
    const int w = TextWidth(l.text, false);
    // A line too wide to centre starts at the left edge, so its beginning stays readable.
    const int x = w < width ? r.left + (width - w) / 2 : r.left;
    CanvasText(c, l.text, UiRect{x, y, r.right, y + lineHeight}, Rgb(0, 0, 0), false);
    y += lineHeight;
  }
}

// Three columns by four rows, with 10 pixels kept free at the bottom and division remainders
// dropped. A 240 x 300 window has cells of 80 x 72, so button 4 covers 80 to 160 across and 72 to
// 144 down. Painting and tapping both use this, which keeps them in step.
UiRect Cell(Window* w, int i) {
  int32_t cw = 0, ch = 0;
  GetClientSize(w, cw, ch);
  const int bw = cw / 3, bh = (ch - 10) / 4;
  return UiRect{(i % 3) * bw, (i / 3) * bh, (i % 3) * bw + bw, (i / 3) * bh + bh};
}

intptr_t ScreenProc(Window* w, uint32_t msg, uintptr_t, intptr_t lp) {
  switch (msg) {
    case WM_PAINT: {
      UiCanvas* c = reinterpret_cast<UiPaint*>(lp)->canvas;
      int32_t cw = 0, ch = 0;
      GetClientSize(w, cw, ch);
      CanvasFill(c, UiRect{0, 0, cw, ch}, PaletteRgb(7));
      for (int i = 0; i < int(qs.names.size()); i++) {
        const UiRect r = Cell(w, i);
        const int count = quickFindResult.counts[i];
        // In a cell from 0 to 80, an icon with a marker starts at 16 and the marker at 48; an icon
        // alone starts at 24.
        const int width = count > 0 ? 48 : 32;
        const int x = (r.left + r.right - width) / 2;
        DrawStripIcon(c, CategoryIcon(qs.names[size_t(i)].text), x, r.top + 4);
        if (count > 0)
          DrawStripIcon(c, kIconFound, x + 32, r.top + 4);  // the marker: places within the radius
        if (i == qs.selected)
          CanvasFrame(c, r, Rgb(0, 0, 0));
        DrawCentredName(c, qs.shown[size_t(i)].text, UiRect{r.left + 2, r.top + 40, r.right - 2, r.bottom});
      }
      return 0;
    }
    case WM_LBUTTONDOWN: {
      const int x = SignedLow(lp), y = SignedHigh(lp);
      for (int i = 0; i < int(qs.names.size()); i++) {
        const UiRect r = Cell(w, i);
        // Right and bottom edges are excluded, so a tap on a shared edge belongs to exactly one
        // button.
        if (x < r.left || x >= r.right || y < r.top || y >= r.bottom)
          continue;
        // Set before the hold test because QuickFind reads the selection after the dialog has
        // closed, whichever action follows.
        qs.selected = i;
        InvalidateWindow(w, nullptr, false);
        if (TapAndHold(w, x, y)) {
          // Routing needs a place within the radius and somewhere to start from: a start already
          // set, or a running GPS receiver.
          const bool canRoute = quickFindResult.counts[i] > 0 &&
                                (routeStart.status != EndpointNotSet || gpsReceiver.running);
          const MenuItem items[] = {
              {kHoldCategory, "Change Category", 0, nullptr},
              {kHoldRoute, "Route to Nearest", canRoute ? 0u : kMenuGrayed, nullptr},
              {0, nullptr, 0, nullptr},
          };
          const UiPoint at = ClientToScreen(w, UiPoint{x, y});
          const int choice = TrackPopupMenu(w, items, at.x, at.y);
          if (choice == kHoldCategory)
            qs.action = kActionCategory;
          else if (choice == kHoldRoute && canRoute)
            qs.action = kActionRoute;
        } else if (quickFindResult.counts[i] > 0) {
          qs.action = kActionShow;
        } else {
          Beep();
        }
        // The buttons are a child window, so it is the parent dialog that must end. After a beep
        // or a dismissed menu the action is still 0 and the screen stays.
        if (qs.action)
          EndDialog(GetParentWindow(w), qs.action);
        return 0;
      }
      return 0;
    }
    default:
      return 0;
  }
}

// Both radius menus share the same commands, so the stored index means a different distance in
// each: index 3 is 2.0 miles here and 5.0 km in the metric menu. The order must agree with
// QuickFindRadius.
const MenuItem radiusMenuImperial[] = {
    {kCmdRadius0 + 0, "Within 0.25 MILES", 0, nullptr}, {kCmdRadius0 + 1, "Within 0.5 MILES", 0, nullptr},
    {kCmdRadius0 + 2, "Within 1.0 MILES", 0, nullptr},  {kCmdRadius0 + 3, "Within 2.0 MILES", 0, nullptr},
    {kCmdRadius0 + 4, "Within 5.0 MILES", 0, nullptr},  {kCmdRadius0 + 5, "Within 10.0 MILES", 0, nullptr},
    {kCmdRadius0 + 6, "Within 20.0 MILES", 0, nullptr}, {0, nullptr, 0, nullptr},
};
const MenuItem radiusMenuMetric[] = {
    {kCmdRadius0 + 0, "Within 0.5 KM", 0, nullptr},  {kCmdRadius0 + 1, "Within 1.0 KM", 0, nullptr},
    {kCmdRadius0 + 2, "Within 2.0 KM", 0, nullptr},  {kCmdRadius0 + 3, "Within 5.0 KM", 0, nullptr},
    {kCmdRadius0 + 4, "Within 10.0 KM", 0, nullptr}, {kCmdRadius0 + 5, "Within 20.0 KM", 0, nullptr},
    {kCmdRadius0 + 6, "Within 25.0 KM", 0, nullptr}, {0, nullptr, 0, nullptr},
};
const MenuItem originMenu[] = {
    {kCmdOriginGps, kOriginGps, 0, nullptr},
    {kCmdOriginView, kOriginView, 0, nullptr},
    {0, nullptr, 0, nullptr},
};
const MenuItem menuImperial[] = {
    {1, "Radius", 0, radiusMenuImperial}, {1, "Origin", 0, originMenu}, {0, nullptr, 0, nullptr}};
const MenuItem menuMetric[] = {
    {1, "Radius", 0, radiusMenuMetric}, {1, "Origin", 0, originMenu}, {0, nullptr, 0, nullptr}};

const DialogControl screenControls[] = {
    {CtlCustom, 1270, "QFIQX", kExpand, 0, 200},
};
// The two templates differ only in their menu; QuickFind picks one on each pass by
// settings.useMetric.
const DialogTemplate screenImperial{173, "Quillmere", screenControls, 1, true, menuImperial};
const DialogTemplate screenMetric{173, "Quillmere", screenControls, 1, true, menuMetric};

intptr_t ScreenDialogProc(Window* dlg, uint32_t msg, uintptr_t wp, intptr_t) {
  if (msg == WM_INITDIALOG) {
    messageOwner = dlg;
    for (int i = 0; i < 7; i++)
      CheckMenuItem(dlg, kCmdRadius0 + i, settings.quickFindRadius == i);
    CheckMenuItem(dlg, kCmdOriginGps, searchOrigin.name.Equals(kOriginGps));
    // Every origin not named as the GPS one ticks the view item, including an origin that was set
    // elsewhere.
    CheckMenuItem(dlg, kCmdOriginView, !searchOrigin.name.Equals(kOriginGps));
    // Zero in both coordinates counts as no GPS position yet.
    EnableMenuItem(dlg, kCmdOriginGps, settings.lastGpsX != 0 || settings.lastGpsY != 0);
    if (quickFindShownHook)
      quickFindShownHook(dlg);
    return 1;
  }
  if (msg != WM_COMMAND)
    return 0;
  const int id = LowWord(wp);
  if (id >= kCmdRadius0 && id <= kCmdRadius0 + 6) {
    settings.quickFindRadius = uint8_t(id - kCmdRadius0);
    RequestDeferredSave(kSaveState);
    // Ending the dialog makes QuickFind recount and reopen it with fresh ticks. The origin
    // commands below return the same action for the same reason.
    EndDialog(dlg, kActionRadius);
    return 1;
  }
  if (id == kCmdOriginGps || id == kCmdOriginView) {
    if (id == kCmdOriginGps) {
      searchOrigin.name = kOriginGps;
      searchOrigin.at = MapPoint{settings.lastGpsX, settings.lastGpsY};
    } else {
      // An empty name makes later calls of QuickFind take the view's centre at that time, unless
      // the GPS supplies the origin.
      searchOrigin.name.Clear();
      searchOrigin.at = theView.centre;
    }
    EndDialog(dlg, kActionRadius);
    return 1;
  }
  if (id == IDOK || id == IDCANCEL) {
    EndDialog(dlg, kActionClose);
    return 1;
  }
  return 0;
}

// The category dialog: the button's category from the place categories.
MapString chosenCategory;
// Must hold a valid button index before the category dialog opens, since its procedure indexes
// qs.shown with it unchecked.
int categoryButton = -1;

// Ends with 1 only after storing the pick in chosenCategory; with any other result the caller
// leaves the category alone.
intptr_t CategoryProc(Window* dlg, uint32_t msg, uintptr_t wp, intptr_t) {
  if (msg == WM_INITDIALOG) {
    messageOwner = dlg;
    SetItemText(dlg, 1266, qs.shown[size_t(categoryButton)].text);
    const StringList& cats = PlaceCategories();
    // Entry 0 of the place categories is left out of the list.
    for (int32_t i = 1; i < cats.count; i++)
      ListAdd(dlg, 1039, cats[i]);
    ListSelect(dlg, 1039, ListFind(dlg, 1039, qs.shown[size_t(categoryButton)].text));
    return 1;
  }
  if (msg != WM_COMMAND)
    return 0;
  const int id = LowWord(wp);
  if (id == IDOK) {
    char name[64];
    const int at = ListSelection(dlg, 1039);
    if (at < 0) {
      EndDialog(dlg, 0);
      return 1;
    }
    ListItemText(dlg, 1039, at, name, sizeof name);
    // Two buttons may not share a category, compared without regard to case. The button's own
    // category is accepted, and a clash leaves the dialog open for another choice.
    for (int i = 0; i < int(qs.shown.size()); i++)
      if (i != categoryButton && CompareNoCase(qs.shown[size_t(i)].text, name) == 0) {
        ShowWarningWith("'%s' already used", name);
        return 1;
      }
    chosenCategory = name;
    EndDialog(dlg, 1);
    return 1;
  }
  if (id == IDCANCEL) {
    EndDialog(dlg, 0);
    return 1;
  }
  return 0;
}

const DialogControl categoryControls[] = {
    {CtlStatic, 1266, "", 0, 0, 0},
    {CtlList, 1039, nullptr, kExpand, 0, 160},
    {CtlButton, IDCANCEL, "Cancel", 0, 0, 0},
};
const DialogTemplate categoryTemplate{189, "Change Category", categoryControls, 3, true, nullptr};

// Relies on a Count for the chosen button just before, which supplies the nearest places.
void ShowNearest() {
  if (quickFindResult.nearestCount == 0) {
    Redraw(kRedrawFull);
    return;
  }
  // The box starts as the origin itself, so the view takes in the origin as well as the places
  // found.
  MapRect box{searchOrigin.at.x, searchOrigin.at.y, searchOrigin.at.x, searchOrigin.at.y};
  findStreetCount = 0;
  for (int32_t i = 0; i < quickFindResult.nearestCount; i++) {
    const MapPoint p = quickFindResult.nearest[i].at;
    box.minX = std::min(box.minX, p.x);
    box.minY = std::min(box.minY, p.y);
    box.maxX = std::max(box.maxX, p.x);
    box.maxY = std::max(box.maxY, p.y);
    // Places beyond kMaxStreets are not listed, yet they still widen the box.
    if (findStreetCount < kMaxStreets)
      findStreets[findStreetCount++] = quickFindResult.nearest[i];
  }
  ClearFoundMarkers();
  MapPoint centre;
  // A view that has no size yet is taken as 240 x 300.
  const int32_t z = ZoomForBox(box, theView.width > 0 ? theView.width : 240, theView.height > 0 ? theView.height : 300,
                               &centre);
  SetView(centre, z);
}

}  // namespace

int32_t QuickFind() {
  if (!WindowClassRegistered("QFIQX"))
    RegisterWindowClass("QFIQX", ScreenProc);
  // A running receiver with a position overrides whatever origin was chosen before; otherwise a
  // named origin is kept.
  if (gpsReceiver.running && settings.lastGpsX != 0 && settings.lastGpsY != 0) {
    searchOrigin.name = kOriginGps;
    searchOrigin.at = MapPoint{settings.lastGpsX, settings.lastGpsY};
  } else if (searchOrigin.name.IsEmpty()) {
    searchOrigin.at = theView.centre;
  }
  LoadIcons();
  const MapString savedHelp = helpContext;
  helpContext = "Qfd";
  int action = 0;
  for (;;) {
    LoadCategories();
    qs.selected = -1;
    qs.action = 0;
    Count(-1);
    action = int(DialogBox(mainWindow, settings.useMetric ? screenMetric : screenImperial, ScreenDialogProc, 0));
    messageOwner = mainWindow;
    if (action == kActionRadius)
      continue;
    if (action == kActionCategory && qs.selected >= 0) {
      categoryButton = qs.selected;
      // Cancelling changes nothing, and either way the loop goes on, so the user returns to the
      // button screen.
      if (DialogBox(mainWindow, categoryTemplate, CategoryProc, 0) == 1 &&
          qs.selected < state.quickFindCategories.count) {
        state.quickFindCategories.Replace(qs.selected, chosenCategory.text);
        RequestDeferredSave(kSaveState);
      }
      messageOwner = mainWindow;
      continue;
    }
    break;
  }
  helpContext = savedHelp;
  if (action == kActionShow && qs.selected >= 0) {
    Count(qs.selected);
    ShowNearest();
  } else if (action == kActionRoute && qs.selected >= 0) {
    Count(qs.selected);
    if (quickFindResult.nearestCount > 0) {
      // This refers into quickFindResult, so no new count may run before the place has been handed
      // over.
      const SearchMatch& m = quickFindResult.nearest[0];
      if (SetEndpointFromPlace(false, m.record, m.map)) {
        // With the receiver running, the current position is used even if a route start was
        // already set.
        if (gpsReceiver.running)
          SetCurrentPosition(true);
        // A computed route is fitted into the view and returns early; when any step fails, control
        // falls through to the plain redraw. AfterDialog runs on both paths.
        if (ComputeRoute() && RoutePresent()) {
          FitRouteInView();
          AfterDialog();
          return action;
        }
      }
    }
    Redraw(kRedrawFull);
  } else {
    Redraw(kRedrawFull);
  }
  AfterDialog();
  return action;
}
