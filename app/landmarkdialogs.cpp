// The landmark and favorites commands: the location dialog, the locations
// list, the pop-up's landmark commands and tap modes, the favorites menu, the
// favorites in the Find drop-down, importing and exporting landmarks.
#include "app/landmarkdialogs.h"

#include <cstring>
#include <vector>

#include "app/commands.h"
#include "app/finddialogs.h"
#include "app/routecommands.h"
#include "app/shell.h"
#include "core/fatal.h"
#include "core/files.h"
#include "core/settings.h"
#include "display/interaction.h"
#include "display/listview.h"
#include "display/render.h"
#include "display/view.h"
#include "gps/receiver.h"
#include "landmarks/exchange.h"
#include "landmarks/favorites.h"
#include "landmarks/pinset.h"
#include "mapdata/mapset.h"
#include "platform/ui/dialog.h"
#include "platform/ui/window.h"
#include "routing/route.h"
#include "search/placeicon.h"
#include "search/search.h"

// Called after RouteToFavorite has computed a route. InstallLandmarkCommands fills in
// FitRouteInView only if nothing was set before.
void (*routeComputedHook)() = nullptr;
// The category last stored with OK; it is the starting choice in both the location dialog and the
// locations list.
MapString lastLandmarkCategory;

namespace {

// The handler that was in place before LandmarkContextCommand; commands which that one does not
// deal with are passed on to it.
void (*shellContextCommand)(int command) = nullptr;

void RedrawMap() {
  if (viewHooks.redraw) viewHooks.redraw(kRedrawFull);
}

// A landmark kept across edits: its map and its place in the map's data.
struct HeldLandmark {
  // An offset instead of a pointer still holds when the map's data block has moved. An edit can
  // shift the records behind it, so handles are taken anew after edits, as FillRows does.
  MapFile* map = nullptr;
  uint32_t offset = 0;
};

// A null record, or one outside the open maps, gives a handle without a map; Find then returns
// null for it.
HeldLandmark Hold(const uint8_t* record) {
  HeldLandmark h;
  h.map = record ? MapOfAddress(record) : nullptr;
  if (h.map) h.offset = uint32_t(record - h.map->dataStart);
  return h;
}

// The landmark record again, when it is still a landmark of an open Pinset.
const uint8_t* Find(const HeldLandmark& h) {
  // The held map pointer is only compared with the open maps and not followed, because the map may
  // have been closed in the meantime.
  for (MapFile* m = openMaps; m; m = m->next) {
    if (m != h.map || !IsPinset(m)) continue;
    if (h.offset >= uint32_t(m->dataEnd - m->dataStart)) return nullptr;
    const uint8_t* a = m->dataStart + h.offset;
    // The record found at the address must begin exactly there and be of kind 2, a landmark. An
    // offset that now falls inside another record, or on another kind, gives null.
    const uint8_t* r = RecordAt(m, a);
    return r == a && RecordKind(r) == 2 ? r : nullptr;
  }
  return nullptr;
}

// Removes a landmark and puts a landmark record at its new place (or the same
// place), keeping a favorite that pointed to it where it stood in the list.
// True when the new record went in.
const uint8_t* Replace(const uint8_t* old, int32_t x, int32_t y, const char* text, const char* address,
                       int32_t detailClass, int32_t icon, bool addFavorite) {
  // The target Pinset is settled before anything is removed, so that the old landmark is not lost
  // when there is nowhere to put the new one.
  MapFile* into = FindPinsetFor(x, y);
  if (!into) return nullptr;
  int32_t favorite = -1;
  MapString favoriteName;
  if (old) {
    // The favorite's place must be looked up while the old record still exists.
    favorite = FavoriteIndexOf(old);
    if (favorite >= 0) favoriteName = FavoriteName(favorite);
    // From here on the old record must not be read. Callers therefore pass text and address as
    // copies, not as pointers into it.
    RemoveLandmark(old);
  }
  // The block made here belongs to this function and is freed after the insertion; the pointer to
  // use from then on is the one AddLandmark returns, inside the map's data.
  uint8_t* r = MakeLandmark(into, x, y, text, address, detailClass, icon);
  const uint8_t* at = AddLandmark(into, r);
  FreeBlock(r);
  // The favorite goes back to its old index, now pointing to the new record. addFavorite counts
  // only where there was none, so editing a favorite does not list it twice.
  if (favorite >= 0) {
    // The name follows an edited name.
    MapString name = FavoriteMenuName(FieldOf(RecordName(at), 1).text);
    InsertLandmarkFavorite(favorite, name.text, at);
  } else if (addFavorite) {
    AddFavorite(kFavoriteLandmark, at, 0, nullptr, nullptr);
  }
  // The Pinsets are written at once; the state, which holds the favorites, is only marked for a
  // later save.
  SaveModifiedPinsets();
  RequestDeferredSave(kSaveState);
  RedrawMap();
  return at;
}

// ---------------------------------------------------------------------------
// The icon window "DRIQX": one icon of the strip.

int iconImage = 0;
int32_t iconCount = 0;  // icons in the strip
// The icon being chosen, shared by LocationProc, which changes it, and IconProc, which paints it.
// 0 means no icon and is not painted.
int32_t dialogIcon = 1;

// Loads the strip once. After a failure iconImage stays 0 and the next call tries again; until
// then iconCount is 0 and the dialog works without the upper limit.
void LoadIconStrip() {
  if (iconImage) return;
  const MapString path = SharedDataFolder() + "icons.bmp";
  iconImage = LoadImageFile(path.text);
  int w = 0, h = 0;
  // The cells are 16 pixels wide: a strip of 320 pixels has 20 icons, the last with index 19.
  if (iconImage && ImageSize(iconImage, w, h) && h > 0) iconCount = w / 16;
}

intptr_t IconProc(Window* window, uint32_t message, uintptr_t, intptr_t lp) {
  if (message == WM_PAINT) {
    UiPaint* paint = reinterpret_cast<UiPaint*>(lp);
    int32_t w = 0, h = 0;
    GetClientSize(window, w, h);
    CanvasFill(paint->canvas, UiRect{0, 0, w, h}, kSysWindow);
    LoadIconStrip();
    // The cell is centred: a window 24 pixels wide leaves 4 on each side.
    if (iconImage && dialogIcon > 0) CanvasImageCell(paint->canvas, iconImage, 16, dialogIcon, (w - 16) / 2, (h - 16) / 2);
    return 0;
  }
  (void)lp;
  return 0;
}

// ---------------------------------------------------------------------------
// The location dialog.

const DialogControl locationControls[] = {
    {CtlStatic, -1, "Category:", 0, 0, 0},
    {CtlCombo, IdcLocCategoryList, "", 0, 0, 0},
    {CtlEdit, IdcLocCategory, "", 0, 0, 0},
    {CtlStatic, -1, "Location Name:", 0, 0, 0},
    {CtlEdit, IdcLocName, "", 0, 0, 0},
    {CtlStatic, -1, "Additional Information (Optional):", 0, 0, 0},
    {CtlEdit, IdcLocInfo1, "", 0, 0, 0},
    {CtlEdit, IdcLocInfo2, "", 0, 0, 0},
    {CtlEdit, IdcLocInfo3, "", 0, 0, 0},
    {CtlStatic, -1, "Icon:", 0, 0, 0},
    {CtlButton, IdcLocIconDown, "<", kSameRow, 24, 0},
    {CtlCustom, IdcLocIcon, "DRIQX", kSameRow, 24, 24},
    {CtlButton, IdcLocIconUp, ">", kSameRow, 24, 0},
    {CtlCheck, IdcLocAllZooms, "Show Icon at all Zoom Levels", 0, 0, 0},
    {CtlStretch, -1, "", 0, 0, 0},
};
const DialogTemplate locationDialog = {
    kDialogLocation, "Location", locationControls, int(sizeof locationControls / sizeof locationControls[0]), true,
    nullptr};

// Lives on the stack of RunLocationDialog for as long as the dialog is open. "editing" is null for
// a new location and is read through only while the dialog fills its fields; "held" finds the
// record again at OK. "stored" carries the outcome back.
struct LocationRequest {
  MapPoint at;
  const uint8_t* editing;
  const char* firstInfo;
  HeldLandmark held;
  StringList categories;
  bool stored;
};

// Texts are cut to the buffer's 255 characters and trimmed, so a field holding only blanks counts
// as empty.
MapString ItemText(Window* dlg, int id) {
  char buffer[256];
  GetItemText(dlg, id, buffer, sizeof buffer);
  MapString s(buffer);
  TrimSpaces(s);
  return s;
}

void ShowIcon(Window* dlg) {
  if (Window* w = GetDialogItem(dlg, IdcLocIcon)) InvalidateWindow(w, nullptr, true);
}

// Fills the fields from the edited landmark or from the last choices, and on OK turns them into
// one record text for Replace.
intptr_t LocationProc(Window* dlg, uint32_t message, uintptr_t wp, intptr_t lp) {
  // Only WM_INITDIALOG brings the request, so it is kept here for the later messages. This allows
  // for one location dialog at a time.
  static LocationRequest* q = nullptr;
  if (message == WM_INITDIALOG) {
    q = reinterpret_cast<LocationRequest*>(lp);
    helpContext = "Mpt";
    CategoryList(q->categories, false);
    for (int32_t i = 0; i < q->categories.count; i++) ListAdd(dlg, IdcLocCategoryList, q->categories[i]);
    LoadIconStrip();
    const uint8_t* e = q->editing;
    MapString category = lastLandmarkCategory;
    bool allZooms = settings.landmarkAllZooms != 0;
    // A new location starts with the icon and the zoom choice used last; an edited landmark
    // replaces both below.
    dialogIcon = settings.lastLandmarkIcon;
    if (e) {
      const LandmarkFields f = FieldsOfLandmark(e);
      category = f.category;
      SetItemText(dlg, IdcLocName, f.name.text);
      SetItemText(dlg, IdcLocInfo1, f.info[0].text);
      SetItemText(dlg, IdcLocInfo2, f.info[1].text);
      SetItemText(dlg, IdcLocInfo3, f.info[2].text);
      allZooms = RecordClass(e) == kLandmarkClassAllZooms;
      dialogIcon = LandmarkIcon(e);
      // A landmark without an icon of its own starts with the one PlaceIcon gives for it. OK then
      // stores that icon in the record.
      if (dialogIcon == 0) dialogIcon = PlaceIcon(e, MapOfAddress(e));
    } else if (q->firstInfo) {
      SetItemText(dlg, IdcLocInfo1, q->firstInfo);
    }
    // Keeps the icon inside the strip: with 20 icons, a stored 25 becomes 19. Without a loaded
    // strip only the lower limit applies.
    if (dialogIcon < 1) dialogIcon = 1;
    if (iconCount > 1 && dialogIcon > iconCount - 1) dialogIcon = iconCount - 1;
    SetItemText(dlg, IdcLocCategory, category.text);
    ListSelect(dlg, IdcLocCategoryList, category.IsEmpty() ? -1 : ListFind(dlg, IdcLocCategoryList, category.text));
    SetCheck(dlg, IdcLocAllZooms, allZooms);
    return 1;
  }
  if (message != WM_COMMAND || !q) return 0;
  const int id = int(wp & 0xFFFF), code = int(wp >> 16);
  switch (id) {
    case IdcLocCategoryList:
      if (code == CBN_SELCHANGE) {
        char buffer[64];
        const int i = ListSelection(dlg, IdcLocCategoryList);
        // The choice is copied into the edit field, and OK reads only that field, so a new
        // category can be typed as well as chosen.
        if (i >= 0 && ListItemText(dlg, IdcLocCategoryList, i, buffer, sizeof buffer) >= 0)
          SetItemText(dlg, IdcLocCategory, buffer);
      }
      return 1;
    case IdcLocIconDown:
      if (dialogIcon > 1) dialogIcon--;
      ShowIcon(dlg);
      return 1;
    case IdcLocIconUp:
      // Without a strip the limit is 255, the highest value that fits the byte in which the
      // setting keeps the icon.
      if (dialogIcon < (iconCount > 1 ? iconCount - 1 : 255)) dialogIcon++;
      ShowIcon(dlg);
      return 1;
    case IDOK: {
      MapString category = ItemText(dlg, IdcLocCategory);
      MapString name = ItemText(dlg, IdcLocName);
      // Without a name nothing is stored or remembered, and the dialog stays open.
      if (name.IsEmpty()) {
        ShowInfo(textEnterLocationName);
        return 1;
      }
      lastLandmarkCategory = category;
      const bool allZooms = GetCheck(dlg, IdcLocAllZooms);
      settings.landmarkAllZooms = allZooms ? 1 : 0;
      settings.lastLandmarkIcon = uint8_t(dialogIcon);
      // Joins category, name and three information lines with bars, for example "Food|Corner
      // Cafe||Open late|". Empty lines keep their bars, because the fields are later found by
      // position: 0 is the category, 1 the name.
      MapString text = category;
      text.AppendBar();
      text += name;
      for (int info : {IdcLocInfo1, IdcLocInfo2, IdcLocInfo3}) {
        text.AppendBar();
        text += ItemText(dlg, info);
      }
      // Looked up again through the handle, since the map data may have changed while the dialog
      // was open.
      const uint8_t* old = q->editing ? Find(q->held) : nullptr;
      // An edited landmark stays where it is; the position in the request is meant for new ones.
      MapPoint at = old ? LandmarkPosition(old) : q->at;
      MapString address;
      // An edit keeps the stored address. Only a new location asks for the nearest one, and goes
      // without if no hook is set.
      if (old) address = FieldsOfLandmark(old).address;
      else if (pinsetHooks.nearestAddress) address = pinsetHooks.nearestAddress(at.x, at.y);
      q->stored = Replace(old, at.x, at.y, text.text, address.text,
                          allZooms ? kLandmarkClassAllZooms : kLandmarkClassNormal, dialogIcon,
                          settings.autoAddFavorites != 0) != nullptr;
      EndDialog(dlg, IDOK);
      return 1;
    }
    case IDCANCEL:
      EndDialog(dlg, IDCANCEL);
      return 1;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// The locations list.

const DialogControl locationsControls[] = {
    {CtlStatic, -1, "Category", 0, 0, 0},
    {CtlCombo, IdcLocsCategory, "", 0, 0, 0},
    {CtlStatic, -1, "Matching Locations:", 0, 0, 0},
    {CtlCustom, IdcLocsList, "LVQX", kExpand, 0, 160},
    {CtlButton, IdcLocsEdit, "Edit", 0, 0, 0},
    {CtlButton, IdcLocsDelete, "Delete", kSameRow, 0, 0},
    {CtlButton, IdcLocsGoTo, "Go To", kSameRow, 0, 0},
};
const DialogTemplate locationsDialog = {
    kDialogLocations, "Show Locations", locationsControls,
    int(sizeof locationsControls / sizeof locationsControls[0]), true, nullptr};

// Name and icon are copies, so the list can be drawn without reading the map data; the record
// itself is reached only through the handle.
struct LocationRow {
  HeldLandmark held;
  MapString name;
  int32_t icon;
};
// Filled by FillRows and read by index when the list asks for a text or an icon; ShowLocations
// empties it after the dialog.
std::vector<LocationRow> rows;

// SortPointers hands over the row pointers themselves, not pointers to them as qsort would.
// Capitals make no difference to the order.
int CompareRows(const void* a, const void* b) {
  const LocationRow* x = static_cast<const LocationRow*>(a);
  const LocationRow* y = static_cast<const LocationRow*>(b);
  return CompareNoCase(x->name.text, y->name.text);
}

Window* LocationsList(Window* dlg) { return GetDialogItem(dlg, IdcLocsList); }

// The rows of the chosen category, sorted by name.
void FillRows(Window* dlg) {
  char buffer[64] = "";
  const int chosen = ListSelection(dlg, IdcLocsCategory);
  // Entry 0 is "Any Category": the buffer stays unused and every landmark is taken.
  if (chosen > 0) ListItemText(dlg, IdcLocsCategory, chosen, buffer, sizeof buffer);
  struct Gather {
    const char* category;
    std::vector<LocationRow>* out;
  } g{chosen > 0 ? buffer : nullptr, new std::vector<LocationRow>()};
  ForEachLandmark(
      [](MapFile* map, const uint8_t* r, void* c) {
        Gather& g = *static_cast<Gather*>(c);
        // A landmark of another category is skipped by returning true, so that the walk goes on to
        // the next one.
        if (g.category && CompareNames(FieldOf(RecordName(r), 0).text, g.category) != 0) return true;
        LocationRow row;
        row.held = Hold(r);
        row.name = FieldOf(RecordName(r), 1);
        row.icon = PlaceIcon(r, map);
        g.out->push_back(row);
        return true;
      },
      &g);
  std::vector<LocationRow*> order;
  // Pointers are taken only when gathering is over, because a growing vector moves its rows.
  for (LocationRow& r : *g.out) order.push_back(&r);
  if (!order.empty()) SortPointers(reinterpret_cast<void**>(order.data()), int32_t(order.size()), CompareRows);
  rows.clear();
  // The rows are copied in sorted order before the gathered ones are deleted, as the pointers lead
  // into those.
  for (LocationRow* r : order) rows.push_back(*r);
  delete g.out;
  if (Window* list = LocationsList(dlg)) {
    // The count is sent after rows has its new content, since the list fetches texts and icons by
    // index from it. The cursor goes to the first row, so the buttons have something to work on.
    SendMessage(list, LV_SETCOUNT, rows.size(), 0);
    if (!rows.empty()) SendMessage(list, LV_SETCURRENT, 0, 0);
    InvalidateWindow(list, nullptr, true);
  }
}

// Gives the record of the selected row, or of the cursor's row when none is selected. Null means
// there is no such row or its landmark is gone.
const uint8_t* SelectedLandmark(Window* dlg) {
  int32_t i = -1;
  if (Window* list = LocationsList(dlg)) {
    SendMessage(list, LV_GETSELECTED, 0, intptr_t(&i));
    if (i < 0 && ListControlOf(list)) i = ListControlOf(list)->current;  // the row with the cursor
  }
  if (i < 0 || i >= int32_t(rows.size())) return nullptr;
  return Find(rows[size_t(i)].held);
}

intptr_t LocationsProc(Window* dlg, uint32_t message, uintptr_t wp, intptr_t lp) {
  switch (message) {
    case WM_INITDIALOG: {
      helpContext = "Mpt";
      ListAdd(dlg, IdcLocsCategory, "Any Category");
      StringList categories;
      CategoryList(categories, false);
      for (int32_t i = 0; i < categories.count; i++) ListAdd(dlg, IdcLocsCategory, categories[i]);
      int at = lastLandmarkCategory.IsEmpty() ? -1 : ListFind(dlg, IdcLocsCategory, lastLandmarkCategory.text);
      // A category that is not in the list, or none remembered, falls back to entry 0, "Any
      // Category".
      ListSelect(dlg, IdcLocsCategory, at > 0 ? at : 0);
      if (Window* list = LocationsList(dlg)) {
        const MapString strip = SharedDataFolder() + "icons.bmp";
        SendMessage(list, LV_SETICONS, 16, intptr_t(strip.text));
        SendMessage(list, LV_SETMODE, 1, 0);
      }
      // Must come after the category has been chosen, because FillRows reads that selection.
      FillRows(dlg);
      return 1;
    }
    case LVN_GETTEXT: {
      // The list gets a pointer into rows, good until the next FillRows; an index past the end
      // leaves the caller's value alone.
      if (wp < rows.size()) *reinterpret_cast<const char**>(lp) = rows[wp].name.text;
      return 1;
    }
    case LVN_GETICON: {
      if (wp < rows.size()) *reinterpret_cast<int32_t*>(lp) = rows[wp].icon;
      return 1;
    }
    case WM_COMMAND: {
      const int id = int(wp & 0xFFFF), code = int(wp >> 16);
      if (id == IdcLocsCategory && code == CBN_SELCHANGE) {
        FillRows(dlg);
        return 1;
      }
      // Looked up for every command, so the buttons act on the present data. With null, Edit,
      // Delete and Go To do nothing.
      const uint8_t* r = SelectedLandmark(dlg);
      if (id == IdcLocsEdit && r) {
        // The position is a filler, as the dialog takes the landmark's own. The rows are built
        // again afterwards because the edit replaces the record.
        RunLocationDialog(MapPoint{0, 0}, r, nullptr);
        FillRows(dlg);
        return 1;
      }
      if (id == IdcLocsDelete && r) {
        MapString name = FieldOf(RecordName(r), 1);
        if (ConfirmDelete(name.text)) {
          // The removal can shift other records, so all handles are renewed by FillRows and not
          // just the one row dropped.
          RemoveLandmark(r);
          SaveModifiedPinsets();
          RequestDeferredSave(kSaveState);
          RedrawMap();
          FillRows(dlg);
        }
        return 1;
      }
      if (id == IdcLocsGoTo && r) {
        SetCentre(LandmarkPosition(r), kRedrawFull);
        EndDialog(dlg, IDOK);
        return 1;
      }
      if (id == IDOK || id == IDCANCEL) {
        EndDialog(dlg, id);
        return 1;
      }
      return 0;
    }
  }
  return 0;
}

// ---------------------------------------------------------------------------
// The pop-up's landmark commands and the tap modes.

HeldLandmark moving;

void NewLocationAt(MapPoint at) { RunLocationDialog(at, nullptr, nullptr); }

// Moving is a removal and a new insertion at the tapped point, possibly in another Pinset. A
// landmark that vanished since the command is left out silently.
void MoveLandmarkTo(MapPoint at) {
  const uint8_t* r = Find(moving);
  // Emptied before the move, so that one command moves the landmark at most once.
  moving = HeldLandmark();
  if (!r) return;
  // Text and address are copied because Replace removes the record before it makes the new one.
  // The whole record name is taken, bars included, so category and information lines survive.
  MapString text(RecordName(r));
  MapString address = FieldsOfLandmark(r).address;
  Replace(r, at.x, at.y, text.text, address.text, RecordClass(r), LandmarkIcon(r), false);
}

// Gives the landmark under the pop-up, or null when the hit was not an icon of a Pinset. Going
// through Hold and Find checks that the record is still in the map.
const uint8_t* PopupLandmark() {
  const uint8_t* r = interaction.hitObject;
  if (interaction.hitKind != kHitIcon || !r || !interaction.hitMap || !IsPinset(interaction.hitMap)) return nullptr;
  return Find(Hold(r));
}

// Handles the pop-up's landmark commands. A return means the command is done, even if no landmark
// was hit; a break or an unknown command goes on to the handler installed before.
void LandmarkContextCommand(int command) {
  const uint8_t* landmark = PopupLandmark();
  switch (command) {
    case CmdEdit:
      if (landmark) RunLocationDialog(MapPoint{0, 0}, landmark, nullptr);
      return;
    case CmdDelete:
      if (landmark && ConfirmDelete(FieldOf(RecordName(landmark), 1).text)) {
        RemoveLandmark(landmark);
        SaveModifiedPinsets();
        RequestDeferredSave(kSaveState);
        RedrawMap();
      }
      return;
    case CmdMove:
      if (landmark) {
        // The command only remembers the landmark; the tap arrives later in MoveLandmarkTo through
        // the interaction hook.
        moving = Hold(landmark);
        EnterTapMode(2);
      }
      return;
    case CmdAddLandmark: {
      StringList lines;
      int emphasis = 0;
      PopupLines(lines, &emphasis);
      const MapPoint at = interaction.hitPoint;
      // The first line of the pop-up, if there is one, becomes the first information line of the
      // new location.
      MapString first = lines.count > 0 ? MapString(lines[0]) : MapString();
      RunLocationDialog(at, nullptr, first.text);
      return;
    }
    case CmdAddFavorite: {
      const uint8_t* r = interaction.hitObject;
      // A hit whose record lies in no open map cannot become a favorite here and is left to the
      // earlier handler.
      if (!r || !MapOfAddress(r)) break;
      if (RecordKind(r) == 2) {
        AddFavorite(kFavoriteLandmark, r, 0, nullptr, nullptr);
        return;
      }
      if (RecordKind(r) == 8 && interaction.hitKind == kHitAddress) {
        StringList lines;
        int emphasis = 0;
        PopupLines(lines, &emphasis);
        // The house number goes along as the favorite's extra value, from which FoundAddressOf can
        // geocode the place again.
        AddFavorite(kFavoriteAddress, r, uint32_t(interaction.hitHouse), nullptr, lines.count ? lines[0] : "");
        return;
      }
      break;
    }
  }
  if (shellContextCommand) shellContextCommand(command);
}

// ---------------------------------------------------------------------------
// Search's services for landmarks and favorites.

// The address of the street nearest to a point: "12 MAIN ST", or the
// street's name alone without house numbers; empty with no street near.
MapString NearestAddress(int32_t x, int32_t y) {
  MapString text;
  const StreetSnap snap = NearestStreet(x, y, -1);
  if (!snap.found || !snap.record || !snap.map) return text;
  AddressHit hit;
  // The number is added only when one above 0 was found, so no "0" appears before the street.
  if (AddressAtPoint(snap.record, snap.map, MapPoint{x, y}, &hit) && hit.houseNumber > 0) {
    text.AppendNumber(hit.houseNumber);
    text.AppendSpace();
  }
  text += PrimaryName(snap.record);
  return text;
}

// A found address favorite: the found marker again at the house number on
// its street, else at the street's middle.
bool FoundAddressOf(const uint8_t* street, uint32_t extra, MapPoint* at) {
  MapFile* map = MapOfAddress(street);
  if (!map) return false;
  AddressHit hit;
  // An extra value of 0 means no house number and skips the geocoding; that case and a number not
  // found both end at the street's middle.
  if (!(extra > 0 && Geocode(street, map, int32_t(extra), &hit))) hit = StreetMiddle(street, map);
  // Replaces the found markers by this one.
  SetFoundHits(&hit, 1);
  *at = hit.position;
  return true;
}

// Looks through the crossings of street a for the first whose other street is b. The records are
// compared by address, so b must point into the open map's data.
bool CrossingOf(const uint8_t* a, const uint8_t* b, MapPoint* at) {
  MapFile* map = MapOfAddress(a);
  if (!map) return false;
  CrossingList list;
  FindCrossings(a, map, &a, 1, list);
  bool found = false;
  for (int32_t i = 0; i < list.count && !found; i++)
    if (list.items[i].other == b) {
      *at = list.items[i].at;
      found = true;
    }
  // The list is released whether or not the crossing was found, which is why the loop has no early
  // return.
  list.Release();
  return found;
}

// Going to a favorite: a street map of the catalogue that holds the point is
// opened when no open one does (a landmark far from the maps now open), so
// that the view can go there.
bool StreetMap(uint16_t flags) { return !(flags & (MapKindPinset | MapKindOverview)); }

// Chooses a map in three steps: the current one, another open street map, then the first fitting
// one of the catalogue that opens. If none is found, the view still goes to the point.
void CentreOnFavorite(MapPoint at) {
  // Points on the border count as inside.
  auto holds = [at](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    return x0 <= at.x && at.x <= x1 && y0 <= at.y && at.y <= y1;
  };
  auto holder = [&]() -> MapFile* {
    // The current map comes first, so that overlapping maps do not cause a needless switch.
    if (currentMap && holds(currentMap->minX, currentMap->minY, currentMap->maxX, currentMap->maxY))
      return currentMap;
    for (MapFile* m = openMaps; m; m = m->next)
      if (StreetMap(m->flags) && holds(m->minX, m->minY, m->maxX, m->maxY)) return m;
    return nullptr;
  };
  MapFile* street = holder();
  for (int32_t i = 0; i < catalogue.count && !street; i++) {
    const CatalogueEntry& e = catalogue.entries[i];
    // Entries that are already open are skipped, as holder() has tried them. If opening fails,
    // street stays null and the loop tries the next entry.
    if (!StreetMap(e.flags) || MapOfEntry(e) || !holds(e.minX, e.minY, e.maxX, e.maxY)) continue;
    MapString path(catalogue.paths[i]);
    street = OpenMap(path.text);
  }
  // The street map that holds the point becomes the current map.
  if (street && street != currentMap) SetCurrentMap(street);
  SetView(at, 3);
  RedrawMap();
}

// ---------------------------------------------------------------------------
// Favorites menus.

std::vector<MenuItem> findItems;
// Owns the texts that findItems points to. The two belong together and are only changed in
// RebuildFavoritesMenu.
StringList findNames;

// The menu callback for OrganizeFavorites: it wraps the three arrays into items, adds the closing
// entry with null text and returns the chosen id. The items need to last only until TrackPopupMenu
// returns.
int FavoritesPopupMenu(const int* ids, const char* const* texts, const uint32_t* flags, int32_t n) {
  std::vector<MenuItem> items;
  for (int32_t i = 0; i < n; i++) items.push_back(MenuItem{ids[i], texts[i], flags[i], nullptr});
  items.push_back(MenuItem{0, nullptr, 0, nullptr});
  const UiPoint p = ClientToScreen(mainWindow, UiPoint{0, 0});
  return TrackPopupMenu(mainWindow, items.data(), p.x, p.y);
}

// Importing and exporting through the file dialogs.
void ImportCommand() {
  char path[1024] = "";
  if (!OpenFileDialog(mainWindow, "Import Landmarks", programFolder.text, "Landmarks (*.gpx *.csv)", path,
                      sizeof path))
    return;
  ImportReport report;
  // Wait(1) and Wait(0) form a pair; do not put a return between them.
  Wait(1);
  ImportLandmarksFile(path, report);
  Wait(0);
  RequestDeferredSave(kSaveState);
  RedrawMap();
  ShowInfo(ImportReportText(report).text);
}

void ExportCommand() {
  // The Pinset of the view's centre, else the first open one.
  MapFile* pinset = nullptr;
  for (MapFile* m = openMaps; m; m = m->next) {
    if (!IsPinset(m)) continue;
    // The first open Pinset is remembered as the fallback while the search goes on for one around
    // the view's centre.
    if (!pinset) pinset = m;
    const MapPoint c = theView.centre;
    if (m->minX < c.x && c.x < m->maxX && m->minY < c.y && c.y < m->maxY) {
      pinset = m;
      break;
    }
  }
  if (!pinset) {
    ShowInfo("No Pinset is open");
    return;
  }
  MapString name = BaseNameOf(PathOf(pinset)) + ".gpx";
  char path[1024] = "";
  if (!SaveFileDialog(mainWindow, "Export Landmarks", programFolder.text, name.text, "GPX (*.gpx);;CSV (*.csv)",
                      path, sizeof path))
    return;
  ExportLandmarks(pinset, path);
}

}  // namespace

// ---------------------------------------------------------------------------

bool RunLocationDialog(MapPoint at, const uint8_t* editing, const char* firstInfo) {
  // The template names the class "DRIQX", so it must exist before the dialog is made; the test
  // keeps it from being registered twice.
  if (!WindowClassRegistered("DRIQX")) RegisterWindowClass("DRIQX", IconProc);
  LocationRequest q;
  q.at = at;
  q.editing = editing;
  q.firstInfo = firstInfo;
  q.held = Hold(editing);
  q.stored = false;
  // The request can stay on the stack because DialogBox returns only after the dialog has ended.
  DialogBox(mainWindow, locationDialog, LocationProc, intptr_t(&q));
  AfterDialog();
  return q.stored;
}

void ShowLocations() {
  RegisterListControl();
  DialogBox(mainWindow, locationsDialog, LocationsProc, 0);
  rows.clear();
  AfterDialog();
}

// Runs through favoriteHooks.menuChanged whenever the favorites change, and joins the fixed Find
// entries with the present list.
void RebuildFavoritesMenu() {
  findNames.Empty();
  // All names are in place before any item takes a pointer to one, because adding more could move
  // them.
  for (int32_t i = 0; i < FavoriteCount(); i++) findNames.Add(FavoriteName(i));
  findItems.clear();
  for (const MenuItem* it = findMenuFixed; it->text; ++it) findItems.push_back(*it);
  // The separator appears only when favorites follow it.
  if (findNames.count > 0) findItems.push_back(MenuItem{0, "-", 0, nullptr});
  for (int32_t i = 0; i < findNames.count; i++)
    findItems.push_back(MenuItem{kCmdFavoriteFirst + i, findNames[i], 0, nullptr});
  findItems.push_back(MenuItem{0, nullptr, 0, nullptr});
  // Early in the program there may be no window yet; the lists are built all the same, and only
  // the window's menu is left alone.
  if (!mainWindow || !IsWindowAlive(mainWindow)) return;
  SetCommandBarMenu(mainWindow, CmdFind, findItems.data());
  SetMenuItemEnabled(CmdFavorites, FavoriteCount() > 0);
}

// Shows the favorites as a pop-up and goes to the chosen one, or routes to it. Ids are
// kCmdFavoriteFirst plus the index, so the third favorite has kCmdFavoriteFirst + 2.
void FavoritesMenu(bool forRoute) {
  if (FavoriteCount() == 0) {
    ShowInfo(textFavoritesEmpty);
    return;
  }
  std::vector<MenuItem> items;
  for (int32_t i = 0; i < FavoriteCount(); i++)
    items.push_back(MenuItem{kCmdFavoriteFirst + i, FavoriteName(i), 0, nullptr});
  // Organizing is offered only in the ordinary menu, not when a destination is being picked.
  if (!forRoute) {
    items.push_back(MenuItem{0, "-", 0, nullptr});
    items.push_back(MenuItem{kCmdOrganize, "Organize", 0, nullptr});
  }
  items.push_back(MenuItem{0, nullptr, 0, nullptr});
  const UiPoint p = ClientToScreen(mainWindow, UiPoint{0, 0});
  const int chosen = TrackPopupMenu(mainWindow, items.data(), p.x, p.y);
  if (chosen == kCmdOrganize) {
    if (OrganizeFavorites(FavoritesPopupMenu) == kCmdFavoriteHelp) ShowHelpFor("OFav");
    return;
  }
  const int32_t i = chosen - kCmdFavoriteFirst;
  // A menu closed without a choice gives an id outside the favorites and ends here.
  if (i < 0 || i >= FavoriteCount()) return;
  if (!forRoute) {
    GoToFavorite(i);
    return;
  }
  RouteToFavorite(i);
}

// Sets the favorite as the route's destination and computes the route. True only when a route was
// computed; a false can still leave the new destination set.
bool RouteToFavorite(int32_t i) {
  FavoriteTarget t;
  if (!ResolveFavorite(i, true, &t)) return false;
  const MapString name(FavoriteName(i));
  bool set = false;
  switch (t.kind) {
    case kFavoriteLandmark:
      set = SetEndpointFromPlace(false, t.record, t.map);
      break;
    case kFavoriteIntersection:
      set = SetEndpointFromIntersection(false, t.map, t.record, t.second, name.text);
      break;
    // Favorites that are neither landmarks nor intersections are reduced to their position and
    // name.
    default: {
      MapPoint at{0, 0};
      set = FavoritePosition(i, &at) && SetEndpointFromPoint(false, at, name.text);
    }
  }
  if (!set) return false;
  // With a running receiver and a valid fix the route starts at the present position; otherwise
  // the start set earlier is used.
  if (gpsReceiver.running && uiFix.valid) SetCurrentPosition(true);
  RedrawMap();
  // Without a start there is nothing to compute yet, but the redraw above has already shown the
  // destination.
  if (routeStart.status == EndpointNotSet) return false;
  const bool computed = ComputeRoute();
  RedrawMap();
  if (computed && routeComputedHook) routeComputedHook();
  return computed;
}

// Joins this code to the favorites, Pinset, search and interaction modules. It must run after the
// shell has set its context command, as that handler is saved here and called later.
void InstallLandmarkCommands() {
  InstallPinsets();
  favoriteHooks.menuChanged = RebuildFavoritesMenu;
  favoriteHooks.requestSave = RequestDeferredSave;
  favoriteHooks.centreAt = CentreOnFavorite;
  if (!routeComputedHook) routeComputedHook = FitRouteInView;
  favoriteHooks.showFoundAddress = FoundAddressOf;
  favoriteHooks.clearSelection = ClearFoundMarkers;
  favoriteHooks.crossing = CrossingOf;
  pinsetHooks.changed = [](MapFile*) { RedrawMap(); };
  pinsetHooks.nearestAddress = NearestAddress;
  // The place search's category list is built again when landmarks change.
  if (!placeCategoriesResetHook) placeCategoriesResetHook = ResetPlaceCategories;
  interactionHooks.newLocation = NewLocationAt;
  interactionHooks.moveLandmark = MoveLandmarkTo;
  // Without this test a second call would save LandmarkContextCommand as its own predecessor, and
  // an unhandled command would call itself without end.
  if (interactionHooks.contextCommand != LandmarkContextCommand) {
    shellContextCommand = interactionHooks.contextCommand;
    interactionHooks.contextCommand = LandmarkContextCommand;
  }
}

// True means the command was dealt with here; false leaves it to the caller. The numbered commands
// map straight to indices, so CmdFavorite0 + 3 goes to favorite 3.
bool HandleLandmarkCommand(int command) {
  if (command >= CmdFavorite0 && command <= CmdFavorite7) {
    GoToFavorite(command - CmdFavorite0);
    return true;
  }
  switch (command) {
    case CmdAddLocation:
      // Nothing is stored yet: the next tap on the map reaches NewLocationAt, which opens the
      // location dialog.
      EnterTapMode(1);
      return true;
    case CmdShowLocations:
      ShowLocations();
      return true;
    case CmdFavorites:
      FavoritesMenu(false);
      return true;
    case CmdImportLandmarks:
      ImportCommand();
      return true;
    case CmdExportLandmarks:
      ExportCommand();
      return true;
  }
  return false;
}
