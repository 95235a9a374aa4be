// The find dialogs and the found markers.
//
// The search dialogs are modeless and run their own loop: every change of
// the input marks it changed; the loop runs a scan of the open maps, which
// yields to the window messages every second block and is abandoned when new
// input or an action arrives.
#include "app/finddialogs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/landmarkdialogs.h"
#include "app/routecommands.h"
#include "app/shell.h"
#include "core/fatal.h"
#include "core/settings.h"
#include "display/interaction.h"
#include "display/listview.h"
#include "display/render.h"
#include "guidance/dirwindow.h"
#include "display/view.h"
#include "landmarks/favorites.h"
#include "gps/receiver.h"
#include "mapdata/mapset.h"
#include "mapdata/network.h"
#include "platform/base/registry.h"
#include "platform/ui/dialog.h"
#include "platform/ui/window.h"
#include "routing/storage.h"
#include "routing/route.h"
#include "search/contacts.h"

// Runs the searches for addresses, intersections, places, contacts and coordinates, and hands what
// the user chose to the map, the route or the caller through globals such as findHits and
// findStreets. The address and place searches share one state object, fd: the dialog procedure
// stores input and sets flags there, and RunFindLoop reacts to them by scanning, filling the list
// or ending. The intersection search begins as a street search and passes the chosen streets to a
// second, modal dialog. A contact's address is first searched directly, and the address dialog
// opens when that gives no single house. Results must be read before the next search resets their
// counts.
AddressHit findHits[kMaxAddressHits];
// Number of valid entries in findHits. A new search resets just this count, so entries beyond it
// are stale.
int32_t findHitCount = 0;
// Chosen places, or streets chosen without a house number; findStreetCount tells how many entries
// are valid.
SearchMatch findStreets[kMaxStreets];
int32_t findStreetCount = 0;
// Written when the crossing dialog ends with OK. After a cancel it still holds the earlier choice,
// so callers must test FindIntersection's result first.
CrossingHit findCrossing;
// Set when FindPlace succeeds for a caller; it is a copy of findStreets[0].
SearchMatch findPlace;
// Called after a finished scan once its rows are in the list. A scan that was abandoned does not
// call it.
void (*findResultsHook)(Window* dialog, int resource) = nullptr;
// Called once per dialog run, when the controls are filled and before the first scan.
void (*findOpenedHook)(Window* dialog, int resource) = nullptr;

namespace {

const char kNoMatches[] = "* No Matches Found *";
const char kInProgress[] =
    "Search in progress (To speed searches, try entering more data, use a filter, or open fewer maps). Do you "
    "want to Cancel?";

// The favorites use a block of consecutive ids: the handler gets the favorite's index as id -
// 41230, so 41230 to 41237 must stay free of other commands. The stored origin lies just below the
// block because the handler tests for favorites with >=.
enum : int {
  kCmdOrderAlpha = 41201,
  kCmdOrderDistance = 41202,
  kCmdOriginGps = 41203,
  kCmdOriginView = 41204,
  kCmdShowAddresses = 41205,
  kCmdShowDistances = 41206,
  kCmdSingleSelect = 41207,
  kCmdMultipleSelect = 41208,
  kCmdSelectAll = 41209,
  kHoldStart = 41210,
  kHoldDestination = 41211,
  kHoldLandmark = 41212,
  kCmdOriginStored = 41229,
  kCmdOriginFavorite0 = 41230,  // .. + 7
  kHoldFavorite = 41213,
};

// The text of a found address: "150 Row 2 St".
MapString HitText(const AddressHit& hit) {
  MapString text;
  // A hit for a whole street has house number 0 and gives the name alone.
  if (hit.houseNumber > 0) {
    text.AppendNumber(hit.houseNumber);
    text += " ";
  }
  // A record name can hold several names separated by bars; namePart picks the one this hit refers
  // to.
  MapString name = FieldOf(RecordName(hit.record), hit.namePart);
  TitleCaseWords(name);
  text += name;
  return text;
}

// A found address as a route endpoint.
RouteHit RouteHitOf(const AddressHit& hit) {
  // Zeroed first, so that fields not filled below have a defined value.
  RouteHit r{};
  r.record = hit.record;
  r.map = hit.map;
  r.pointIndex = hit.segmentStart;
  r.end0 = hit.end0;
  r.end1 = hit.end1;
  r.thousandths = hit.fraction;
  r.resulting = hit.position;
  // Family 1 is the left side and 0 the right; other values give no side.
  r.side = hit.family == 1 ? SideLeft : hit.family == 0 ? SideRight : SideNone;
  r.text = HitText(hit);
  return r;
}


void AddHitToFavorites(const AddressHit& hit) {
  // A favorite address keeps its house number (0 for a whole street).
  AddFavorite(kFavoriteAddress, hit.record, uint32_t(hit.houseNumber > 0 ? hit.houseNumber : 0), nullptr,
              HitText(hit).text);
}

// Used after a successful search and subject to the user's setting. The pop-up menu calls
// AddHitToFavorites directly, so an explicit request works with the setting off.
void AutoAddToFavorites(const AddressHit& hit) {
  if (settings.autoAddFavorites)
    AddHitToFavorites(hit);
}

// Without an installed hook the answer is no, so OK pressed during a search then lets the search
// go on.
bool Ask(const char* text) { return messageBoxHook && messageBoxHook(MessageQuestion, "Quillmere", text); }

// ---------------------------------------------------------------------------
// Found markers.

std::vector<FoundMarker> markers;

// The pointer goes straight into the vector, so it is good until the markers next change. An empty
// list gives null and a count of 0.
const FoundMarker* FoundMarkersOf(int32_t* count) {
  *count = int32_t(markers.size());
  return markers.empty() ? nullptr : markers.data();
}

// Registered as the map close hook, so that nothing here refers to a closed map. Markers are
// filtered one by one, but a single hit or street of the closing map empties its whole result
// list.
void DropMarkersOf(MapFile* map) {
  std::vector<FoundMarker> kept;
  for (const FoundMarker& m : markers)
    if (m.map != map)
      kept.push_back(m);
  markers = kept;
  for (int32_t i = 0; i < findHitCount; i++)
    if (findHits[i].map == map) {
      findHitCount = 0;
      break;
    }
  for (int32_t i = 0; i < findStreetCount; i++)
    if (findStreets[i].map == map) {
      findStreetCount = 0;
      break;
    }
}

// The house number at a tapped point of a street (0: none).
int32_t HouseNumberAt(const uint8_t* street, const MapFile* map, MapPoint at) {
  AddressHit hit;
  // The cast is needed because AddressAtPoint takes a non-const map while the hook's signature has
  // a const one.
  if (!AddressAtPoint(street, const_cast<MapFile*>(map), at, &hit))
    return 0;
  return hit.houseNumber;
}

MapRect ViewBox() {
  // Shifting pixels left by zoomShift gives map units. A view 240 pixels wide at shift 3 covers
  // 1920 units, 960 on each side of the centre. The 64-bit type keeps the shift from overflowing
  // at large zoom values.
  const int64_t halfW = (int64_t(theView.width) << theView.zoomShift) / 2;
  const int64_t halfH = (int64_t(theView.height) << theView.zoomShift) / 2;
  return MapRect{int32_t(theView.centre.x - halfW), int32_t(theView.centre.y - halfH),
                 int32_t(theView.centre.x + halfW), int32_t(theView.centre.y + halfH)};
}

// Brings the points into view: none just redraws, a single one is centred at zoom 3, and several
// are fitted by their bounding box. The single point is handled apart because its box has no
// extent to derive a zoom from.
void ShowPoints(const MapPoint* points, int32_t n) {
  if (n <= 0) {
    Redraw(kRedrawFull);
    return;
  }
  if (n == 1) {
    SetView(points[0], 3);
    return;
  }
  // Starts from the first point, which exists because the empty case has returned; the loop then
  // begins at 1.
  MapRect box{points[0].x, points[0].y, points[0].x, points[0].y};
  for (int32_t i = 1; i < n; i++) {
    box.minX = std::min(box.minX, points[i].x);
    box.minY = std::min(box.minY, points[i].y);
    box.maxX = std::max(box.maxX, points[i].x);
    box.maxY = std::max(box.maxY, points[i].y);
  }
  MapPoint centre;
  // Before the view has a size, 240 by 300 stands in for it, so that a zoom can still be worked
  // out.
  const int32_t z = ZoomForBox(box, theView.width > 0 ? theView.width : 240, theView.height > 0 ? theView.height : 300,
                               &centre);
  SetView(centre, z);
}

// ---------------------------------------------------------------------------
// The search dialog's state (one dialog at a time).

struct FindDialog {
  int resource = 123;
  // FindForMap, FindForCaller or FindFirstStreet. It sets the lowest record kind scanned and
  // whether OK insists on exactly one result.
  int32_t mode = 0;
  bool place = false;       // the place search
  MapString street;         // the typed text
  // 0 means no house number, which switches the rows, the scan and the choice to whole streets.
  int32_t number = 0;
  // The number used by the last finished scan. When it differs from number, the user has typed a
  // new one that a recent entry must not overwrite.
  int32_t numberUsed = 0;
  // Empty means no restriction by category.
  MapString category;       // place search
  // The input differs from what was last scanned. It stops a running scan and makes the loop start
  // another.
  bool changed = false;
  int action = 0;           // 1 OK, 2 Cancel, 3 Change
  bool searching = false;
  // Ends the idle wait. It has to be set together with changed or action, or the loop sleeps on
  // without noticing them.
  bool wake = false;
  bool byDistance = false;
  // When true, a row number is an index into results. When false, a row stands for a group of
  // results and must go through RowToResult.
  bool oneRowPerRecord = false;
  // Raw output of the scan. After an abandoned scan it can be incomplete, so the list is built
  // from results instead.
  MatchArray matches;
  std::vector<SearchMatch> results;  // the shown results
  // One text per row. Address rows fill the first two, place rows all three.
  std::vector<MapString> line0, line1, line2;
  std::vector<uint8_t> ready;  // place rows whose second and third lines are made
  // Rows shown, which can be fewer than the results when streets are grouped.
  int32_t rows = 0;
};
// Outlives each dialog, so an opening must reset whatever it does not want to inherit. FindPlace
// with byType relies on the category staying.
FindDialog fd;

// Both flags are needed: changed stops a scan in progress, and wake ends the nested loop when
// nothing is running.
void MarkChanged() {
  fd.changed = true;
  fd.wake = true;
}

// Returning true abandons the scan. Pumping messages lets the dialog procedure run in the middle
// of ScanRecords, so fd can change while RunScan is waiting for it.
bool ScanYield() {
  PumpMessages();
  return fd.changed || fd.action != 0 || QuitRequested();
}

MapPoint OriginNow() {
  // A last GPS position of 0, 0 counts as none; the origin then falls through to the position
  // stored in searchOrigin.
  if (searchOrigin.name.Equals(kOriginGps) && (settings.lastGpsX || settings.lastGpsY))
    return MapPoint{settings.lastGpsX, settings.lastGpsY};
  // An unnamed origin means the view centre, read anew here so that it follows the map.
  if (searchOrigin.name.IsEmpty())
    return theView.centre;
  return searchOrigin.at;
}

// Called by the scan for a candidate street. With a house number, a street on which that house
// cannot be placed is rejected and the others take the house's position; without one, the street's
// point nearest the origin counts. The distance computed here is what the order by distance uses.
bool AcceptWithNumber(SearchMatch& m, void*) {
  AddressHit hit;
  if (fd.number > 0) {
    if (!Geocode(m.record, m.map, fd.number, &hit))
      return false;
    m.at = hit.position;
  } else {
    m.at = NearestRecordPoint(m.map, m.record, searchOrigin.at);
  }
  m.distance = IntHypot(m.at.x - searchOrigin.at.x, m.at.y - searchOrigin.at.y);
  return true;
}

// Accepts whatever the scan offers and measures it from its first point, the same point
// ShowChosenOnMap later centres on. A record without points is put at 0, 0.
bool AcceptPlace(SearchMatch& m, void*) {
  int32_t count = 0;
  const MapPoint* pts = DecodeRecordPoints(m.map, m.record, &count);
  m.at = count ? pts[0] : MapPoint{0, 0};
  m.distance = IntHypot(m.at.x - searchOrigin.at.x, m.at.y - searchOrigin.at.y);
  return true;
}

// The address and distance lines of a place row: the place's own address,
// else the nearest street's ("On/Near ..."), and the places of the place or
// of that street.
void PlaceLines(int32_t row) {
  // The ready flag makes the costly part run once per row, however often the list asks for its
  // text. Place rows map one to one to results, so the row is used as the index directly.
  if (row < 0 || size_t(row) >= fd.ready.size() || fd.ready[size_t(row)])
    return;
  fd.ready[size_t(row)] = 1;
  const SearchMatch& m = fd.results[size_t(row)];
  const bool metric = settings.useMetric != 0;
  // Field 2 of a place's name is its address. When it is empty, the nearest street takes its
  // place.
  MapString address = FieldOf(RecordName(m.record), 2);
  const StreetSnap snap = NearestStreet(m.at.x, m.at.y, -1);
  if (address.IsEmpty() && snap.found && snap.record) {
    // With house 150 found on Row 2 St this gives "On/Near 150 Row 2 St"; without a house number
    // it gives "On/Near Row 2 St".
    address = "On/Near ";
    AddressHit hit;
    if (AddressAtPoint(snap.record, snap.map, m.at, &hit) && hit.houseNumber > 0) {
      address.AppendNumber(hit.houseNumber);
      address += " ";
    }
    address += PrimaryName(snap.record);
  }
  TitleCaseWords(address);
  fd.line1[size_t(row)] = address.IsEmpty() ? MapString("No Address") : address;
  uint16_t places[4];
  int32_t k = RecordPlaces(m.map, m.record, places, 4);
  // The indices in places go with the map they were read from, so this pointer must change
  // whenever they do.
  const MapFile* placesMap = m.map;
  if (k == 0 && snap.found && snap.record) {
    // The places of the stretch the nearest point lies on: those of the last
    // point at or before it that names them.
    for (int32_t i = snap.pointIndex; i >= 0 && k == 0; i--)
      k = PointPlaces(snap.map, snap.record, i, places);
    placesMap = snap.map;
  }
  fd.line2[size_t(row)] = DistanceLine(searchOrigin.at, m.at, placesMap, places, k, metric);
}

// The texts of every row.
void BuildRows() {
  fd.line0.clear();
  fd.line1.clear();
  fd.line2.clear();
  const bool metric = settings.useMetric != 0;
  const int32_t n = int32_t(fd.results.size());
  // Three results in groups of two and one give two rows; with one row per record they give three.
  fd.rows = fd.oneRowPerRecord ? n : RowCount(fd.results.data(), n);
  // Place rows start out not ready, because each needs a nearest-street search that would delay a
  // long list. Address rows keep no flags.
  fd.ready.assign(size_t(fd.place ? fd.rows : 0), 0);
  for (int32_t row = 0; row < fd.rows; row++) {
    const int32_t i = fd.oneRowPerRecord ? row : RowToResult(fd.results.data(), n, row);
    const SearchMatch& m = fd.results[size_t(i)];
    MapString text;
    if (fd.place) {
      text = FieldOf(RecordName(m.record), 1);
      TitleCaseWords(text);
      fd.line0.push_back(text);
      // The address and distance lines are made when the list shows the row.
      fd.line1.push_back(MapString());
      fd.line2.push_back(MapString());
      continue;
    }
    if (fd.number > 0) {
      text.AppendNumber(fd.number);
      text += " ";
    }
    MapString part;
    // The match can run on into the record's further names, so it is cut at the bar: "row 2 st|old
    // rd" gives "row 2 st".
    const char* bar = std::strchr(m.part, '|');
    if (bar)
      part.Assign(m.part, int32_t(bar - m.part));
    else
      part = m.part;
    TitleCaseWords(part);
    text += part;
    // Marks a row that stands for several records; choosing it takes the whole group, see
    // RowRecords.
    if (!fd.oneRowPerRecord && GroupSize(fd.results.data(), n, i) > 1)
      text += " (>1)";
    fd.line0.push_back(text);
    uint16_t places[4];
    int32_t k = 0;
    // With a house number the places come from the stretch on which the house lies, which is
    // narrower than the record as a whole. The record's own places are the fallback.
    if (fd.number > 0) {
      AddressHit hit;
      if (Geocode(m.record, m.map, fd.number, &hit))
        k = PointPlaces(m.map, m.record, hit.segmentStart, places);
    }
    if (k == 0)
      k = RecordPlaces(m.map, m.record, places, 4);
    fd.line1.push_back(DistanceLine(searchOrigin.at, m.at, m.map, places, k, metric));
  }
}

Window* ListOf(Window* dlg) { return GetDialogItem(dlg, 1039); }

void ShowResults(Window* dlg) {
  Window* list = ListOf(dlg);
  BuildRows();
  // A place row has one line for the name and one for each enabled extra, so one to three. Address
  // rows get the distance line when each row is a single record, since a group has no single
  // distance.
  int lines = 1;
  if (fd.place)
    lines = 1 + (settings.showAddresses ? 1 : 0) + (settings.showDistances ? 1 : 0);
  else if (fd.oneRowPerRecord && fd.rows > 0)
    lines = 2;
  SendMessage(list, LV_SETLINES, uintptr_t(lines), 0);
  // An empty result still gets one row, so that the list asks for its text and LVN_GETTEXT can
  // supply the message.
  SendMessage(list, LV_SETCOUNT, uintptr_t(fd.rows > 0 ? fd.rows : 1), 0);
  SendMessage(list, LV_SETCURRENT, 0, 0);
  SendMessage(list, LV_REPAINT, uintptr_t(-1), 0);
}

// One scan for the current input.
bool RunScan() {
  // False means the scan was abandoned. The results then remain those of the earlier scan, and
  // RunFindLoop goes back to look at the new input or action.
  ScanRequest q;
  // A copy, because the dialog procedure can replace fd.street while the scan yields.
  MapString pattern = fd.street;
  TrimSpaces(pattern);
  q.pattern = pattern.text;
  q.anyPart = settings.matchAnyPart != 0;
  if (fd.place) {
    // Places are the records of kind 2, so the range is closed at both ends.
    q.minKind = q.maxKind = 2;
    q.placeRule = true;
    q.category = fd.category.IsEmpty() ? nullptr : fd.category.text;
    q.accept = AcceptPlace;
    fd.byDistance = settings.placeListOrder != 0;
  } else {
    // A caller gets streets from kind 8 up, the other modes from kind 6 up. This fits
    // CollectChoice, which turns a street of kind 8 into a single hit for a caller.
    q.minKind = fd.mode == FindForCaller ? 8 : 6;
    q.accept = AcceptWithNumber;
    fd.byDistance = settings.streetResultOrder != 0;
  }
  // Brought up to date before the scan, because the accept functions measure their distances from
  // this point.
  searchOrigin.at = OriginNow();
  // Installed for this one scan and removed before the result is examined, so that scans started
  // elsewhere are not stopped by this dialog's flags.
  scanYieldHook = ScanYield;
  const bool done = ScanRecords(q, fd.matches);
  scanYieldHook = nullptr;
  if (!done)
    return false;
  fd.results.clear();
  if (fd.byDistance) {
    // The list is static and keeps its contents between scans, so its count is reset before it is
    // filled.
    static DistanceList list;
    list.count = 0;
    for (int32_t i = 0; i < fd.matches.count; i++)
      InsertByDistance(list, fd.matches.items[i]);
    fd.results.assign(list.items, list.items + list.count);
  } else {
    SortMatchesByName(fd.matches);
    fd.results.assign(fd.matches.items, fd.matches.items + fd.matches.count);
  }
  // Grouping needs the records of a group side by side, which the sort by name provides, and it
  // makes sense just where no row needs a distance of its own. That leaves streets without a
  // number in alphabetical order.
  fd.oneRowPerRecord = fd.place || fd.number > 0 || fd.byDistance;
  fd.numberUsed = fd.number;
  return true;
}

void FillFilterCombo(Window* dlg) {
  StringList list;
  BuildFilterList(list, settings.useMetric != 0);
  ListClear(dlg, 1017);
  for (int32_t i = 0; i < list.count; i++)
    ListAdd(dlg, 1017, list[i]);
  // A filter name missing from the new list selects the first row.
  const int at = ListFind(dlg, 1017, searchFilter.name.text);
  ListSelect(dlg, 1017, at < 0 ? 0 : at);
}

// Shows the first field of each "text|area|number" entry. The rows must stay in history order and
// complete, because the handler of 1034 uses the row as an index into the history.
void FillRecent(Window* dlg, int id, const StringList& recent) {
  ListClear(dlg, id);
  for (int32_t i = 0; i < recent.count; i++) {
    MapString shown = FieldOf(recent[i], 0);
    ListAdd(dlg, id, shown.text);
  }
}

// The Origin menu: the last GPS position, the view centre, the favorites,
// and the stored position of a favorite that is gone.
std::vector<MenuItem> originItems;
// Owns the names that originItems points to, so it must stay unchanged while the menu is in use.
std::vector<MapString> originTexts;
// Global for the same reason: the open dialog's template holds a pointer into it.
std::vector<MenuItem> menuBar;

// Changes the origin in use and the saved one together. The position is saved beside the name so
// that RefreshOrigin can still place an origin whose favorite has been deleted.
void SetOrigin(const char* name, MapPoint at) {
  searchOrigin.name = name;
  searchOrigin.at = at;
  state.searchOriginName = name;
  settings.searchOriginX = at.x;
  settings.searchOriginY = at.y;
  RequestDeferredSave(kSaveState);
}

// The origin from its name as a dialog opens.
void RefreshOrigin() {
  // The name decides, and the position is looked up afresh: a favorite may have moved since, and
  // the view centre nearly always has.
  searchOrigin.name = state.searchOriginName;
  if (searchOrigin.name.IsEmpty() || searchOrigin.name.Equals(kOriginView)) {
    searchOrigin.at = theView.centre;
    return;
  }
  if (searchOrigin.name.Equals(kOriginGps)) {
    searchOrigin.at = MapPoint{settings.lastGpsX, settings.lastGpsY};
    return;
  }
  for (int32_t i = 0; i < FavoriteCount(); i++)
    if (CompareNoCase(FavoriteName(i), searchOrigin.name.text) == 0 && FavoritePosition(i, &searchOrigin.at))
      return;
  // No favorite has this name any more, so the position saved when it was chosen is used.
  searchOrigin.at = MapPoint{settings.searchOriginX, settings.searchOriginY};
}

void UpdateMenus(Window* dlg) {
  const bool distance = fd.place ? settings.placeListOrder != 0 : settings.streetResultOrder != 0;
  CheckMenuItem(dlg, kCmdOrderAlpha, !distance);
  CheckMenuItem(dlg, kCmdOrderDistance, distance);
  bool named = false;
  // The bound leaves out the last element, which is the end item and has no command.
  for (size_t k = 0; k + 1 < originItems.size(); k++) {
    const int id = originItems[k].id;
    bool on;
    if (id == kCmdOriginGps)
      on = searchOrigin.name.Equals(kOriginGps);
    else if (id == kCmdOriginView)
      on = searchOrigin.name.IsEmpty() || searchOrigin.name.Equals(kOriginView);
    else
      on = !named && CompareNoCase(originItems[k].text, searchOrigin.name.text) == 0;
    // Two favorites may share a name. Remembering the first match keeps the second from being
    // checked as well.
    named |= on && id != kCmdOriginView && id != kCmdOriginGps;
    CheckMenuItem(dlg, id, on);
  }
  // The GPS origin can be picked once there is a last position; 0, 0 means there is none.
  EnableMenuItem(dlg, kCmdOriginGps, settings.lastGpsX != 0 || settings.lastGpsY != 0);
  if (fd.place) {
    CheckMenuItem(dlg, kCmdShowAddresses, settings.showAddresses != 0);
    CheckMenuItem(dlg, kCmdShowDistances, settings.showDistances != 0);
  }
}

// The row's chosen records: the row's group (or its record).
void RowRecords(int32_t row, std::vector<SearchMatch>& out) {
  // Appends to out without clearing it, so CollectChoice can gather several rows in one vector.
  const int32_t n = int32_t(fd.results.size());
  if (row < 0 || row >= fd.rows)
    return;
  if (fd.oneRowPerRecord) {
    out.push_back(fd.results[size_t(row)]);
    return;
  }
  // With groups of two and one results, row 1 starts at result 2 and adds that one record; row 0
  // adds results 0 and 1.
  const int32_t first = RowToResult(fd.results.data(), n, row);
  const int32_t size = GroupSize(fd.results.data(), n, first);
  for (int32_t i = first; i < first + size; i++)
    out.push_back(fd.results[size_t(i)]);
}

// Builds the entry that the recent list reads back by field. For "Row 2 St" and 150 with no area
// it is the street, the name for anywhere and 150, with bars between them; a number of 0 leaves
// the third field out.
void AddRecent(StringList& history, const char* text, const char* area, int32_t number, int32_t max) {
  MapString entry(text);
  entry += "|";
  entry += area[0] ? area : kFilterAnywhereName;
  if (number > 0) {
    entry += "|";
    entry.AppendNumber(number);
  }
  AddToHistory(history, entry.text, max);
  RequestDeferredSave(kSaveState);
}

// Collects the chosen rows; true when something was chosen.
bool CollectChoice(Window* dlg) {
  // Both counts are cleared first, so a failed attempt leaves no results of an earlier one.
  // Afterwards findHits holds the choice when a house number was given, and findStreets holds it
  // otherwise.
  findHitCount = 0;
  findStreetCount = 0;
  if (fd.rows == 0 || fd.results.empty())
    return false;
  Window* list = ListOf(dlg);
  std::vector<SearchMatch> chosen;
  for (int32_t row = 0; row < fd.rows; row++) {
    int32_t state = 0;
    SendMessage(list, LV_GETSTATE, uintptr_t(row), intptr_t(&state));
    // Bit 0 of the row state means selected. A lone row counts as chosen even if it was not
    // tapped.
    if ((state & 1) || fd.rows == 1)
      RowRecords(row, chosen);
  }
  if (fd.place) {
    // Choices beyond the array's size are dropped.
    for (const SearchMatch& m : chosen)
      if (findStreetCount < kMaxStreets)
        findStreets[findStreetCount++] = m;
    if (findStreetCount > 0)
      AddRecent(state.recentPlaces, fd.street.text, fd.category.text, 0, 6);
    if (findStreetCount == 1 && settings.autoAddFavorites)
      AddFavorite(kFavoriteLandmark, findStreets[0].record, 0, nullptr, nullptr);
    return findStreetCount > 0;
  }
  if (fd.number > 0) {
    // The match carries a position but not the segment and side that a hit needs, so the house is
    // located again here.
    for (const SearchMatch& m : chosen) {
      if (findHitCount >= kMaxAddressHits)
        break;
      AddressHit hit;
      hit.namePart = m.partIndex;
      if (Geocode(m.record, m.map, fd.number, &hit))
        findHits[findHitCount++] = hit;
    }
    if (findHitCount > 0) {
      AddRecent(state.recentAddresses, fd.street.text, searchFilter.name.text, fd.number, 7);
      // With several houses chosen, just the first becomes a favorite.
      AutoAddToFavorites(findHits[0]);
    }
  } else {
    for (const SearchMatch& m : chosen)
      if (findStreetCount < kMaxStreets)
        findStreets[findStreetCount++] = m;
    if (findStreetCount > 0)
      AddRecent(state.recentAddresses, fd.street.text, searchFilter.name.text, 0, 7);
    // A caller expects a hit, not a street. For a street of kind 8 without a number, the middle of
    // the first chosen street serves as that hit, which also satisfies the one-result test in
    // RunFindLoop.
    if (fd.mode == FindForCaller && findHitCount != 1 && findStreetCount > 0 && RecordKind(findStreets[0].record) == 8) {
      findHits[0] = StreetMiddle(findStreets[0].record, findStreets[0].map);
      findHitCount = 1;
    }
  }
  return findHitCount > 0 || findStreetCount > 0;
}

// Tap and hold on a row: the route endpoints.
void HoldMenu(Window* dlg, int32_t row, intptr_t point) {
  // Holding the row that carries the no-matches text does nothing.
  if (row < 0 || row >= fd.rows || fd.results.empty())
    return;
  // The address rows (with a house number) offer the landmark editor too.
  const bool address = !fd.place && fd.number > 0;
  // For rows without a house number the fourth item has id 0 and no text, so it ends the menu
  // early and three choices remain.
  const MenuItem items[] = {
      {kHoldStart, "Set Start", 0, nullptr},
      {kHoldDestination, "Set Destination", 0, nullptr},
      {address ? kHoldLandmark : kHoldFavorite, address ? "Add Landmark" : "Add to Favorites", 0, nullptr},
      {address ? kHoldFavorite : 0, address ? "Add to Favorites" : nullptr, 0, nullptr},
      {0, nullptr, 0, nullptr},
  };
  // The point packs x in the low 16 bits and y in the next 16: 0x00500020 is x 32, y 80.
  const int choice = TrackPopupMenu(dlg, items, int(point & 0xFFFF), int((point >> 16) & 0xFFFF));
  if (choice == 0)
    return;
  // A grouped row is represented by its first record.
  const SearchMatch& m = fd.results[size_t(fd.oneRowPerRecord ? row : RowToResult(fd.results.data(), int32_t(fd.results.size()), row))];
  if (fd.place) {
    if (choice == kHoldFavorite)
      AddFavorite(kFavoriteLandmark, m.record, 0, nullptr, nullptr);
    else
      SetEndpointFromPlace(choice == kHoldStart, m.record, m.map);
    return;
  }
  AddressHit hit;
  hit.namePart = m.partIndex;
  // Without a number, or when the house cannot be placed, the middle of the street is used. That
  // replaces the whole hit, so the name index has to be set again.
  if (fd.number <= 0 || !Geocode(m.record, m.map, fd.number, &hit)) {
    hit = StreetMiddle(m.record, m.map);
    hit.namePart = m.partIndex;
  }
  if (choice == kHoldLandmark)
    RunLocationDialog(hit.position, nullptr, HitText(hit).text);
  else if (choice == kHoldFavorite)
    AddHitToFavorites(hit);
  else
    SetEndpointFromHit(choice == kHoldStart, RouteHitOf(hit));
}

// Can run in the middle of a scan, through ScanYield. Handlers therefore record input in fd and
// leave scanning and closing the dialog to RunFindLoop.
intptr_t FindDialogProc(Window* dlg, uint32_t msg, uintptr_t wp, intptr_t lp) {
  switch (msg) {
    case WM_INITDIALOG:
      // Message boxes belong to this dialog while it is open; RunFindLoop hands them back to the
      // main window.
      messageOwner = dlg;
      return 1;
    case LVN_GETTEXT:
    case LVN_GETTEXT + 1:
    case LVN_GETTEXT + 2: {
      // lp is the address of a pointer that receives the text. The text stays in fd and is
      // replaced when BuildRows runs again.
      auto** slot = reinterpret_cast<const char**>(lp);
      const size_t row = wp;
      // The single placeholder row stays blank during a search and reports no matches once the
      // search is over.
      if (fd.rows == 0) {
        if (msg == LVN_GETTEXT)
          *slot = fd.searching ? "" : kNoMatches;
        return 1;
      }
      int line = int(msg - LVN_GETTEXT);
      if (fd.place && line >= 1 && !settings.showAddresses)
        line++;
      // The address and distance texts are made here, at the first request for them.
      if (fd.place && line >= 1)
        PlaceLines(int32_t(row));
      const std::vector<MapString>& lines = line == 0 ? fd.line0 : line == 1 ? fd.line1 : fd.line2;
      if (row < lines.size())
        *slot = lines[row].text;
      return 1;
    }
    case LVN_GETICON: {
      auto* slot = reinterpret_cast<int32_t*>(lp);
      // Place rows equal result indices, so wp is used directly. -1 means no icon, as for the
      // address rows and the placeholder.
      if (fd.place && wp < fd.results.size())
        *slot = renderHooks.placeIcon ? renderHooks.placeIcon(fd.results[wp].record, fd.results[wp].map) : -1;
      else
        *slot = -1;
      return 1;
    }
    case LVN_HOLD:
      HoldMenu(dlg, int32_t(wp), lp);
      return 1;
    case WM_COMMAND: {
      const int id = LowWord(wp), code = HighWord(wp);
      switch (id) {
        case IDOK:
          // Accepting during a search would take an unfinished result, so the user is asked first;
          // a no lets the search continue. Cancel asks nothing.
          if (fd.searching && !Ask(kInProgress))
            return 1;
          fd.action = 1;
          fd.wake = true;
          return 1;
        case IDCANCEL:
          fd.action = 2;
          fd.wake = true;
          return 1;
        case 3:
          fd.action = 3;
          fd.wake = true;
          return 1;
        case 1031: {
          if (code != EN_CHANGE)
            return 1;
          char text[32];
          GetItemText(dlg, 1031, text, sizeof text);
          int32_t n = 0;
          bool bad = false;
          for (const char* p = text; *p; p++) {
            // The limit is tested before the next digit is added: 0x7FFFFF / 10 is 838860, so
            // 838860 may take one more digit, while a larger value may not. An overlong number or
            // a character that is no digit beeps and counts as no number.
            if (*p < '0' || *p > '9' || n > 0x7FFFFF / 10) {
              bad = true;
              break;
            }
            n = n * 10 + (*p - '0');
          }
          if (bad) {
            Beep();
            n = 0;
          }
          // Compared by value, so changing "7" to "07" starts no new scan.
          if (n != fd.number) {
            fd.number = n;
            MarkChanged();
          }
          return 1;
        }
        case 1032: {
          if (code != EN_CHANGE)
            return 1;
          char text[128];
          GetItemText(dlg, 1032, text, sizeof text);
          MapString s(text);
          TrimSpaces(s);
          // Compared after trimming, so typing a space at the end starts no new scan.
          if (!s.Equals(fd.street.text)) {
            fd.street = s;
            MarkChanged();
          }
          return 1;
        }
        case 1034: {
          // A recent search: street (or place), area (or category), number.
          if (code != CBN_SELCHANGE)
            return 1;
          const int at = ListSelection(dlg, 1034);
          const StringList& recent = fd.place ? state.recentPlaces : state.recentAddresses;
          if (at < 0 || at >= recent.count)
            return 1;
          const MapString text = FieldOf(recent[at], 0);
          const MapString area = FieldOf(recent[at], 1);
          const MapString number = FieldOf(recent[at], 2);
          if (fd.place) {
            fd.category = area;
            const int c = ListFind(dlg, 1030, area.text);
            if (c >= 0)
              ListSelect(dlg, 1030, c);
          } else {
            // A number typed since the last scan is kept, so a new house can be looked up on a
            // recent street. If the last scan ran without a number and 150 was typed since, 150
            // stays; otherwise the entry's own number replaces it.
            if (!(fd.number > 0 && fd.number != fd.numberUsed)) {
              SetItemText(dlg, 1031, number.text);
              fd.number = int32_t(ParseUnsigned(number.text));
            }
            // The filter is left alone when the entry names the current one. An entry made for
            // anywhere also leaves an active distance filter in place.
            if (!area.Equals(searchFilter.name.text) &&
                !(area.Equals(kFilterAnywhereName) && searchFilter.mode == FilterDistance)) {
              ApplyFilter(area.text, ViewBox());
              FillFilterCombo(dlg);
            }
          }
          SetItemText(dlg, 1032, text.text);
          fd.street = text;
          MarkChanged();
          return 1;
        }
        case 1007:
          settings.matchAnyPart = GetCheck(dlg, 1007) ? 1 : 0;
          RequestDeferredSave(kSaveState);
          MarkChanged();
          return 1;
        case 1017: {
          if (code != CBN_SELCHANGE)
            return 1;
          char name[128];
          ListItemText(dlg, 1017, ListSelection(dlg, 1017), name, sizeof name);
          ApplyFilter(name, ViewBox());
          MarkChanged();
          return 1;
        }
        case 1030: {
          if (code != CBN_SELCHANGE)
            return 1;
          char name[128];
          ListItemText(dlg, 1030, ListSelection(dlg, 1030), name, sizeof name);
          // The entry for any category is stored as an empty string, which RunScan turns into no
          // restriction.
          fd.category = CompareNoCase(name, kAnyCategory) == 0 ? MapString() : MapString(name);
          state.placeCategory = fd.category;
          MarkChanged();
          return 1;
        }
        case kCmdOrderAlpha:
        case kCmdOrderDistance: {
          // Places and streets keep separate orders. A change needs a full scan, because RunScan
          // orders and groups the results as it finishes.
          uint8_t& order = fd.place ? settings.placeListOrder : settings.streetResultOrder;
          order = id == kCmdOrderDistance ? 1 : 0;
          RequestDeferredSave(kSaveState);
          UpdateMenus(dlg);
          MarkChanged();
          return 1;
        }
        case kCmdOriginGps:
        case kCmdOriginView:
        case kCmdOriginStored:
        case kCmdOriginFavorite0 + 0: case kCmdOriginFavorite0 + 1: case kCmdOriginFavorite0 + 2:
        case kCmdOriginFavorite0 + 3: case kCmdOriginFavorite0 + 4: case kCmdOriginFavorite0 + 5:
        case kCmdOriginFavorite0 + 6: case kCmdOriginFavorite0 + 7:
          if (id == kCmdOriginGps) {
            SetOrigin(kOriginGps, MapPoint{settings.lastGpsX, settings.lastGpsY});
          } else if (id == kCmdOriginView) {
            SetOrigin("", theView.centre);
          } else if (id >= kCmdOriginFavorite0) {
            MapPoint at;
            const int32_t i = id - kCmdOriginFavorite0;
            // If the favorite no longer exists, the origin stays as it is.
            if (FavoritePosition(i, &at))
              SetOrigin(FavoriteName(i), at);
          }
          // A distance filter depends on the origin, so it is applied again before the scan that
          // MarkChanged starts.
          if (searchFilter.mode == FilterDistance)
            ApplyFilter(searchFilter.name.text, ViewBox());
          UpdateMenus(dlg);
          MarkChanged();
          return 1;
        case kCmdSingleSelect:
        case kCmdMultipleSelect:
          // Mode 1 allows one selected row, mode 2 several.
          SendMessage(ListOf(dlg), LV_SETMODE, id == kCmdSingleSelect ? 1 : 2, 0);
          CheckMenuItem(dlg, kCmdSingleSelect, id == kCmdSingleSelect);
          CheckMenuItem(dlg, kCmdMultipleSelect, id == kCmdMultipleSelect);
          return 1;
        case kCmdSelectAll:
          // Multiple mode is set first, since the rows are to be selected together.
          SendMessage(ListOf(dlg), LV_SETMODE, 2, 0);
          CheckMenuItem(dlg, kCmdMultipleSelect, true);
          CheckMenuItem(dlg, kCmdSingleSelect, false);
          for (int32_t row = 0; row < fd.rows; row++)
            SendMessage(ListOf(dlg), LV_SETSTATE, uintptr_t(row), 1);
          return 1;
        case kCmdShowAddresses:
          // Needs no scan: ShowResults rebuilds the rows and sets the new number of lines from the
          // results already held. The selection goes back to the first row.
          settings.showAddresses = settings.showAddresses ? 0 : 1;
          UpdateMenus(dlg);
          ShowResults(dlg);
          return 1;
        case kCmdShowDistances:
          settings.showDistances = settings.showDistances ? 0 : 1;
          UpdateMenus(dlg);
          ShowResults(dlg);
          return 1;
        default:
          return 0;
      }
    }
    case WM_DESTROY:
      return 1;
    default:
      return 0;
  }
}

const MenuItem viewMenu[] = {
    {kCmdOrderAlpha, "Order Alphabetically", 0, nullptr},
    {kCmdOrderDistance, "Order by Distance", 0, nullptr},
    {0, nullptr, 0, nullptr},
};
// A zero id with the text "-" is a separating line; a zero id with no text ends the menu.
const MenuItem placeViewMenu[] = {
    {kCmdOrderAlpha, "Order Alphabetically", 0, nullptr},
    {kCmdOrderDistance, "Order by Distance", 0, nullptr},
    {0, "-", 0, nullptr},
    {kCmdShowAddresses, "Show Addresses", 0, nullptr},
    {kCmdShowDistances, "Show Distances", 0, nullptr},
    {0, nullptr, 0, nullptr},
};
const MenuItem originMenu[] = {
    {kCmdOriginGps, kOriginGps, 0, nullptr},
    {kCmdOriginView, kOriginView, 0, nullptr},
    {0, nullptr, 0, nullptr},
};
// These bars belong to the constant templates. RunFindLoop replaces them with the one from
// BuildMenuBar, which also lists the favorites as origins.
const MenuItem addressMenuBar[] = {
    {1, "View", 0, viewMenu},
    {1, "Origin", 0, originMenu},
    {0, nullptr, 0, nullptr},
};
const MenuItem placeMenuBar[] = {
    {1, "View", 0, placeViewMenu},
    {1, "Origin", 0, originMenu},
    {0, nullptr, 0, nullptr},
};

// Used by the address and first-street templates. The ids are shared with placeControls where the
// purpose is the same, which lets FindDialogProc serve both; 1031 exists just here and 1030 just
// for places.
const DialogControl addressControls[] = {
    {CtlCombo, 1017, nullptr, 0, 0, 0},
    {CtlStatic, -1, "Number:", 0, 0, 0},
    {CtlNumber, 1031, nullptr, kSameRow, 60, 0},
    {CtlStatic, -1, "Street:", 0, 0, 0},
    {CtlEdit, 1032, nullptr, kSameRow, 0, 0},
    {CtlCombo, 1034, nullptr, kSameRow, 30, 0},
    {CtlCheck, 1007, "Match Any Part of Street Name", 0, 0, 0},
    {CtlCustom, 1039, "LVQX", kExpand, 0, 120},
    {CtlStatic, 1157, "Searching...", 0, 0, 0},
    {CtlButton, IDCANCEL, "Cancel", 0, 0, 0},
};
const DialogTemplate addressTemplate{123, "Find Address", addressControls,
                                     int(sizeof addressControls / sizeof addressControls[0]), true, addressMenuBar};
const DialogTemplate firstStreetTemplate{130, "Find Intersection: First Street", addressControls,
                                         int(sizeof addressControls / sizeof addressControls[0]), true,
                                         addressMenuBar};
const DialogControl placeControls[] = {
    {CtlCombo, 1030, nullptr, 0, 0, 0},
    {CtlCheck, 1007, "Match Any Part of Name:", 0, 0, 0},
    {CtlEdit, 1032, nullptr, 0, 0, 0},
    {CtlCombo, 1034, nullptr, kSameRow, 30, 0},
    {CtlCombo, 1017, nullptr, 0, 0, 0},
    {CtlCustom, 1039, "LVQX", kExpand, 0, 120},
    {CtlStatic, 1157, "Searching...", 0, 0, 0},
    {CtlButton, IDCANCEL, "Cancel", 0, 0, 0},
};
const DialogTemplate placeTemplate{124, "Find Place", placeControls, int(sizeof placeControls / sizeof placeControls[0]),
                                   true, placeMenuBar};

const MenuItem selectionMenu[] = {
    {kCmdSingleSelect, "Single Select", 0, nullptr},
    {kCmdMultipleSelect, "Multiple Select", 0, nullptr},
    {kCmdSelectAll, "Select All", 0, nullptr},
    {0, nullptr, 0, nullptr},
};

// Returns a pointer into global vectors, so one bar exists at a time and it lasts until the next
// call. The origin must be refreshed before, because its name decides which items appear.
const MenuItem* BuildMenuBar(const MenuItem* view) {
  originItems.clear();
  originTexts.clear();
  // At most nine names are added, eight favorites and the stored origin, so the vector never grows
  // past its reserve. Growing would move the strings whose text the menu items point to.
  originTexts.reserve(10);
  originItems.push_back(MenuItem{kCmdOriginGps, kOriginGps, 0, nullptr});
  originItems.push_back(MenuItem{kCmdOriginView, kOriginView, 0, nullptr});
  bool currentListed = searchOrigin.name.IsEmpty() || searchOrigin.name.Equals(kOriginGps) ||
                       searchOrigin.name.Equals(kOriginView);
  for (int32_t i = 0; i < FavoriteCount() && i < 8; i++) {
    originTexts.push_back(MapString(FavoriteName(i)));
    originItems.push_back(MenuItem{kCmdOriginFavorite0 + i, originTexts.back().text, 0, nullptr});
    currentListed |= CompareNoCase(FavoriteName(i), searchOrigin.name.text) == 0;
  }
  // The current origin matches none of the listed names, as with a deleted favorite. It gets its
  // own item so that the menu can show it checked.
  if (!currentListed) {
    originTexts.push_back(searchOrigin.name);
    originItems.push_back(MenuItem{kCmdOriginStored, originTexts.back().text, 0, nullptr});
  }
  originItems.push_back(MenuItem{0, nullptr, 0, nullptr});
  menuBar = {MenuItem{1, "View", 0, view}};
  if (fd.place)
    menuBar.push_back(MenuItem{1, "Selection", 0, selectionMenu});
  // originItems has to be complete here, end item included, because a later push could move its
  // storage.
  menuBar.push_back(MenuItem{1, "Origin", 0, originItems.data()});
  menuBar.push_back(MenuItem{0, nullptr, 0, nullptr});
  return menuBar.data();
}

// The search cycle of every search dialog. Returns the action (1 OK, 2
// Cancel, 3 Change).
int RunFindLoop(const DialogTemplate& t) {
  fd.resource = t.resource;
  fd.matches.Clear();
  fd.results.clear();
  fd.rows = 0;
  // changed is left as the caller set it: a preset address or a place search sets it to get a scan
  // as soon as the dialog is open.
  fd.action = 0;
  fd.searching = false;
  // Comes before the filter and the menu bar, because the menu is built from the origin's name and
  // a distance filter depends on its position.
  RefreshOrigin();
  ApplyFilter(searchFilter.name.IsEmpty() ? kFilterAnywhereName : searchFilter.name.text, ViewBox());
  // A copy with its own menu bar; the constant template stays untouched. It lives until the dialog
  // has been destroyed.
  DialogTemplate withOrigins = t;
  withOrigins.menuBar = BuildMenuBar(fd.place ? placeViewMenu : viewMenu);
  const MapString savedHelp = helpContext;
  helpContext = fd.place ? "FPl" : fd.mode == FindFirstStreet ? "FInt" : "FAdd";
  RegisterListControl();
  Window* dlg = CreateModelessDialog(mainWindow, withOrigins, FindDialogProc, 0);
  FillFilterCombo(dlg);
  FillRecent(dlg, 1034, fd.place ? state.recentPlaces : state.recentAddresses);
  SetCheck(dlg, 1007, settings.matchAnyPart != 0);
  // The text comes from fd itself, so a change notice caused by it finds no difference and starts
  // no extra scan.
  SetItemText(dlg, 1032, fd.street.text);
  if (fd.number > 0) {
    MapString n;
    n.AppendNumber(fd.number);
    SetItemText(dlg, 1031, n.text);
  }
  if (fd.place) {
    const StringList& cats = PlaceCategories();
    for (int32_t i = 0; i < cats.count; i++)
      ListAdd(dlg, 1030, cats[i]);
    // No category, or one missing from the list, selects the first entry.
    const int at = fd.category.IsEmpty() ? 0 : ListFind(dlg, 1030, fd.category.text);
    ListSelect(dlg, 1030, at < 0 ? 0 : at);
  }
  SendMessage(ListOf(dlg), LV_SETMODE, 2, 0);
  UpdateMenus(dlg);
  ShowItem(dlg, 1157, false);
  ShowResults(dlg);
  if (findOpenedHook)
    findOpenedHook(dlg, t.resource);
  // Each turn looks first at OK, then at the reasons to end, then waits if the input is unchanged,
  // and otherwise scans. Actions therefore win over pending input.
  for (;;) {
    if (fd.action == 1) {
      // CollectChoice stands first so that it runs in every mode. The map and first-street modes
      // end even with nothing chosen; a caller needs exactly one result, and otherwise gets a
      // warning and the loop goes on.
      if (CollectChoice(dlg) || fd.mode != FindForCaller) {
        const bool one = fd.place ? findStreetCount == 1 : findHitCount == 1;
        if (fd.mode != FindForCaller || one)
          break;
      }
      fd.action = 0;
      ShowWarning(fd.place ? "Please select one item" : "Please select an address.");
      continue;
    }
    // Quitting the program or losing the window ends the loop as well, with action still 0.
    if (fd.action != 0 || QuitRequested() || !IsWindowAlive(dlg))
      break;
    if (!fd.changed) {
      // The flag can still be set from the input that led to the last scan. Left set, it would end
      // the wait at once and keep the loop spinning.
      fd.wake = false;
      RunNestedLoop(&fd.wake);
      continue;
    }
    // Cleared before the scan, so that input arriving during it sets the flag again and is not
    // lost.
    fd.changed = false;
    fd.searching = true;
    ShowItem(dlg, 1157, true);
    // Setting the count again makes the placeholder row ask for its text, which is blank while
    // searching is set.
    if (fd.rows == 0)
      SendMessage(ListOf(dlg), LV_SETCOUNT, 1, 0);
    const bool done = RunScan();
    fd.searching = false;
    // The scan was abandoned. The searching label stays visible, since the top of the loop either
    // scans again or ends the dialog.
    if (!done)
      continue;
    ShowItem(dlg, 1157, false);
    ShowResults(dlg);
    if (findResultsHook)
      findResultsHook(dlg, t.resource);
  }
  // Ending without an action, by quitting or a vanished window, counts as a cancel.
  const int action = fd.action == 0 ? 2 : fd.action;
  if (IsWindowAlive(dlg))
    DestroyModelessDialog(dlg);
  messageOwner = mainWindow;
  helpContext = savedHelp;
  // The raw matches are no longer needed: the choice was copied to findHits or findStreets.
  fd.matches.Release();
  AfterDialog();
  return action;
}

// Splits text such as "150 Row 2 St" into the number 150 and the street "Row 2 St". Null leaves
// both fields blank and requests no scan.
void PresetAddress(const char* preset) {
  fd.number = 0;
  fd.street.Clear();
  if (!preset)
    return;
  const char* p = preset;
  int32_t n = 0;
  while (*p >= '0' && *p <= '9') {
    // Digits that would make the number too large are passed over, not treated as street text:
    // "12345678" gives 1234567.
    if (n < 0x7FFFFF / 10)
      n = n * 10 + (*p - '0');
    p++;
  }
  fd.number = n;
  // Skips what stands between number and name, so "12, Oak" gives "Oak". Letters, digits, hyphen,
  // apostrophe and bytes from 0xC0 up begin the name.
  while (*p && !((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z') || (*p >= '0' && *p <= '9') || *p == '-' ||
                 *p == '\'' || uint8_t(*p) >= 0xC0))
    p++;
  fd.street = p;
  TrimSpaces(fd.street);
  if (!fd.street.IsEmpty() || fd.number > 0)
    fd.changed = true;
}

void ShowChosenOnMap() {
  // Hits take precedence over streets and get markers. Streets get none, and the view is fitted to
  // the points of all chosen streets.
  if (findHitCount > 0) {
    SetFoundHits(findHits, findHitCount);
    // Large enough because CollectChoice stops adding hits at kMaxAddressHits.
    MapPoint pts[kMaxAddressHits];
    for (int32_t i = 0; i < findHitCount; i++)
      pts[i] = findHits[i].position;
    ShowPoints(pts, findHitCount);
    return;
  }
  if (findStreetCount > 0) {
    ClearFoundMarkers();
    std::vector<MapPoint> pts;
    for (int32_t i = 0; i < findStreetCount; i++) {
      int32_t count = 0;
      const MapPoint* p = DecodeRecordPoints(findStreets[i].map, findStreets[i].record, &count);
      for (int32_t k = 0; k < count; k++)
        pts.push_back(p[k]);
    }
    // A single place is centred on its first point, even if it has an outline that could be
    // fitted.
    if (findStreetCount == 1 && RecordKind(findStreets[0].record) == 2 && !pts.empty()) {
      SetView(pts[0], 3);
      return;
    }
    ShowPoints(pts.data(), int32_t(pts.size()));
    return;
  }
  Redraw(kRedrawFull);
}

}  // namespace

// Makes the point the lasting origin, saved just like a choice from the Origin menu.
void SetSearchOriginAt(const char* name, MapPoint at) { SetOrigin(name, at); }

// ---------------------------------------------------------------------------
// Found markers.

void SetFoundHits(const AddressHit* hits, int32_t count) {
  // Replaces the earlier markers; it does not add to them.
  markers.clear();
  for (int32_t i = 0; i < count; i++) {
    FoundMarker m{};
    m.record = hits[i].record;
    m.map = hits[i].map;
    m.end0 = hits[i].end0;
    m.end1 = hits[i].end1;
    m.fraction = hits[i].fraction;
    // Markers know two sides, so a family other than 0 goes to side 1, whereas RouteHitOf keeps a
    // third case without a side.
    m.side = hits[i].family == 0 ? 0 : 1;
    m.houseNumber = hits[i].houseNumber;
    markers.push_back(m);
  }
}

void ClearFoundMarkers() { markers.clear(); }
int32_t FoundMarkerCount() { return int32_t(markers.size()); }

// Connects this code to the renderer, to taps on the map and to the closing of maps. Until it has
// run, found markers are not handed to the renderer and a closing map does not remove its results
// here.
void InstallFindHooks() {
  renderHooks.foundMarkers = FoundMarkersOf;
  interactionHooks.houseNumberAt = HouseNumberAt;
  AddMapCloseHook(DropMarkersOf);
  placeCategoriesResetHook = ResetPlaceCategories;
  searchFilter.name = kFilterAnywhereName;
}

// ---------------------------------------------------------------------------
// The dialogs.

int32_t FindAddress(int32_t mode, const char* presetText) {
  // The result depends on the mode: for the map it tells whether something was shown, for a first
  // street it is the number of streets in findStreets, and for a caller it is 1 when findHits[0]
  // is set. Cancel gives 0.
  if (!openMaps) {
    ShowWarning("No street maps selected");
    return 0;
  }
  fd.mode = mode;
  fd.place = false;
  findHitCount = findStreetCount = 0;
  PresetAddress(presetText);
  const int action = RunFindLoop(mode == FindFirstStreet ? firstStreetTemplate : addressTemplate);
  if (action != 1) {
    // An OK that was refused with a warning may have filled the arrays before the user cancelled.
    findHitCount = findStreetCount = 0;
    if (mode == FindForMap)
      Redraw(kRedrawFull);
    return 0;
  }
  if (mode == FindForMap) {
    ShowChosenOnMap();
    return findHitCount > 0 || findStreetCount > 0;
  }
  if (mode == FindFirstStreet)
    return findStreetCount;
  return findHitCount == 1 ? 1 : 0;
}

int32_t FindPlace(int32_t mode, bool byType) {
  if (!openMaps) {
    ShowWarning("No street maps selected");
    return 0;
  }
  fd.mode = mode;
  fd.place = true;
  // The state is shared with the address search, whose number and text would otherwise carry over
  // into this one.
  fd.number = 0;
  fd.street.Clear();
  // By type, the category of the last place search is kept.
  if (!byType)
    fd.category.Clear();
  // Scans at once even though no text is typed, so the list starts with the places of the
  // category.
  fd.changed = true;
  findHitCount = findStreetCount = 0;
  const int action = RunFindLoop(placeTemplate);
  // Put back so that the shared state is again that of an address search.
  fd.place = false;
  if (action != 1) {
    Redraw(kRedrawFull);
    return 0;
  }
  if (mode == FindForCaller) {
    // findStreets[0] is valid: for a caller the loop accepts OK just with exactly one place.
    findPlace = findStreets[0];
    return 1;
  }
  ShowChosenOnMap();
  return findStreetCount;
}

// ---------------------------------------------------------------------------
// Find Intersection.

namespace {

struct CrossingDialog {
  CrossingList list;
  // Indices into list.items, in display order. The row number in the list control is an index into
  // this vector.
  std::vector<int32_t> shown;
  MapString second;
  // True when the crossings spread at least as far in x as in y. It selects the sort axis and the
  // direction words.
  bool eastWest = true;
  MapString firstName;
};
CrossingDialog cd;

// Rebuilds the list after each change of the typed name or the order; the crossings themselves are
// not searched again.
void FilterCrossings(Window* dlg) {
  cd.shown.clear();
  for (int32_t i = 0; i < cd.list.count; i++)
    if (cd.second.IsEmpty() || RecordNameMatches(cd.list.items[i].other, cd.second.text, true))
      cd.shown.push_back(i);
  // Bit 1 (value 2) of the setting selects the order by position, and bit 0 reverses it. A value
  // of 3 on an east-west street therefore means going west, with the largest x first.
  const bool byPosition = (settings.intersectionOrder & 2) != 0;
  const bool reverse = (settings.intersectionOrder & 1) != 0;
  std::stable_sort(cd.shown.begin(), cd.shown.end(), [&](int32_t a, int32_t b) {
    const CrossingHit& x = cd.list.items[a];
    const CrossingHit& y = cd.list.items[b];
    // The order by name ignores the reverse bit, which stays stored for the next use of the
    // position order.
    if (!byPosition)
      return CompareNames(RecordName(x.other), RecordName(y.other)) < 0;
    const int32_t u = cd.eastWest ? x.at.x : x.at.y, v = cd.eastWest ? y.at.x : y.at.y;
    return reverse ? u > v : u < v;
  });
  ListClear(dlg, 1039);
  for (int32_t i : cd.shown) {
    MapString name = PrimaryName(cd.list.items[i].other);
    TitleCaseWords(name);
    ListAdd(dlg, 1039, name.text);
  }
  if (cd.shown.empty())
    ListAdd(dlg, 1039, kNoMatches);
  else
    ListSelect(dlg, 1039, 0);
  const char* dir = cd.eastWest ? (reverse ? "West" : "East") : (reverse ? "South" : "North");
  MapString going("Going %s");
  going.ReplacePercentS(dir);
  SetItemText(dlg, 1063, going.text);
  SetCheck(dlg, 1063, byPosition);
  SetCheck(dlg, 1061, !byPosition);
}

intptr_t CrossingProc(Window* dlg, uint32_t msg, uintptr_t wp, intptr_t) {
  if (msg == WM_INITDIALOG) {
    messageOwner = dlg;
    SetItemText(dlg, 1064, cd.firstName.text);
    FilterCrossings(dlg);
    return 1;
  }
  if (msg != WM_COMMAND)
    return 0;
  const int id = LowWord(wp), code = HighWord(wp);
  switch (id) {
    case 1061:
      // Clears just the position bit, so the direction is remembered.
      settings.intersectionOrder &= uint8_t(~2);
      FilterCrossings(dlg);
      return 1;
    case 1063:
      // The first tap selects the order by position and a further tap turns the direction. On an
      // east-west street, starting from 0, the setting goes to 2 (East), then 3 (West), then 2
      // again.
      if (settings.intersectionOrder & 2)
        settings.intersectionOrder ^= 1;
      settings.intersectionOrder |= 2;
      FilterCrossings(dlg);
      return 1;
    case 1032: {
      if (code != EN_CHANGE)
        return 1;
      char text[128];
      GetItemText(dlg, 1032, text, sizeof text);
      cd.second = text;
      TrimSpaces(cd.second);
      FilterCrossings(dlg);
      return 1;
    }
    case IDOK: {
      const int at = ListSelection(dlg, 1039);
      // Also covers the no-matches row, which has no entry in shown.
      if (at < 0 || at >= int(cd.shown.size()))
        return 1;
      // A copy, so it outlasts the release of the crossing list.
      findCrossing = cd.list.items[cd.shown[size_t(at)]];
      EndDialog(dlg, 1);
      return 1;
    }
    case 3:
      // 3 sends FindIntersection back to the choice of the first street.
      EndDialog(dlg, 3);
      return 1;
    case IDCANCEL:
      EndDialog(dlg, 2);
      return 1;
    default:
      return 0;
  }
}

const DialogControl crossingControls[] = {
    {CtlStatic, 1064, "", 0, 0, 0},
    {CtlRadio, 1061, "Alphabetically", kGroup, 0, 0},
    {CtlRadio, 1063, "Going East", kSameRow, 0, 0},
    {CtlStatic, -1, "Second Street Name", 0, 0, 0},
    {CtlEdit, 1032, nullptr, 0, 0, 0},
    {CtlList, 1039, nullptr, kExpand, 0, 120},
    {CtlButton, 3, "Change", 0, 0, 0},
    {CtlButton, IDCANCEL, "Cancel", kSameRow, 0, 0},
};
const DialogTemplate crossingTemplate{132, "Find Intersection", crossingControls,
                                      int(sizeof crossingControls / sizeof crossingControls[0]), true, nullptr};

}  // namespace

bool FindIntersection(bool forRoute) {
  // Repeats from the first street for as long as the second dialog ends with Change; every other
  // outcome returns.
  for (;;) {
    if (FindAddress(FindFirstStreet, nullptr) == 0)
      return false;
    // FindCrossings is called once per chosen street and gathers everything in this one list, so
    // it has to start empty.
    cd.list.Release();
    std::vector<const uint8_t*> chosen;
    for (int32_t i = 0; i < findStreetCount; i++)
      chosen.push_back(findStreets[i].record);
    for (int32_t i = 0; i < findStreetCount; i++)
      FindCrossings(findStreets[i].record, findStreets[i].map, chosen.data(), int32_t(chosen.size()), cd.list);
    if (cd.list.count == 0)
      return false;
    MapRect box{cd.list.items[0].at.x, cd.list.items[0].at.y, cd.list.items[0].at.x, cd.list.items[0].at.y};
    for (int32_t i = 1; i < cd.list.count; i++) {
      box.minX = std::min(box.minX, cd.list.items[i].at.x);
      box.maxX = std::max(box.maxX, cd.list.items[i].at.x);
      box.minY = std::min(box.minY, cd.list.items[i].at.y);
      box.maxY = std::max(box.maxY, cd.list.items[i].at.y);
    }
    // Crossings spread over 500 units in x and 200 in y make an east-west street, ordered by x. A
    // tie counts as east-west.
    cd.eastWest = (box.maxX - box.minX) >= (box.maxY - box.minY);
    cd.firstName = PrimaryName(findStreets[0].record);
    TitleCaseWords(cd.firstName);
    cd.second.Clear();
    const MapString savedHelp = helpContext;
    helpContext = "FInt";
    const intptr_t r = DialogBox(mainWindow, crossingTemplate, CrossingProc, 0);
    helpContext = savedHelp;
    messageOwner = mainWindow;
    AfterDialog();
    if (r == 3)
      continue;
    cd.list.Release();
    if (r != 1)
      return false;
    if (settings.autoAddFavorites)
      AddFavorite(kFavoriteIntersection, findCrossing.first, 0, findCrossing.other, nullptr);
    // For a route the caller takes the position from findCrossing, and the view and markers stay
    // as they are.
    if (!forRoute) {
      ClearFoundMarkers();
      SetView(findCrossing.at, 3);
    }
    return true;
  }
}

// ---------------------------------------------------------------------------
// Find Latitude/Longitude.

namespace {

// Each number field is followed by its spin control, whose id is one higher: degrees, minutes and
// thousandths of a minute, first for latitude and then for longitude.
const DialogControl latLonControls[] = {
    {CtlStatic, -1, "Latitude", 0, 0, 0},
    {CtlCombo, 1017, nullptr, 0, 40, 0},
    {CtlNumber, 1191, nullptr, kSameRow, 40, 0},
    {CtlSpin, 1192, nullptr, kSameRow, 0, 0},
    {CtlNumber, 1193, nullptr, kSameRow, 40, 0},
    {CtlSpin, 1194, nullptr, kSameRow, 0, 0},
    {CtlNumber, 1195, nullptr, kSameRow, 50, 0},
    {CtlSpin, 1196, nullptr, kSameRow, 0, 0},
    {CtlStatic, -1, "Longitude", 0, 0, 0},
    {CtlCombo, 1018, nullptr, 0, 40, 0},
    {CtlNumber, 1197, nullptr, kSameRow, 40, 0},
    {CtlSpin, 1198, nullptr, kSameRow, 0, 0},
    {CtlNumber, 1199, nullptr, kSameRow, 40, 0},
    {CtlSpin, 1200, nullptr, kSameRow, 0, 0},
    {CtlNumber, 1201, nullptr, kSameRow, 50, 0},
    {CtlSpin, 1202, nullptr, kSameRow, 0, 0},
    {CtlStretch, -1, nullptr, 0, 0, 0},
    {CtlButton, 1203, "Add Landmark", 0, 0, 0},
    {CtlButton, IDCANCEL, "Cancel", kSameRow, 0, 0},
};
const DialogTemplate latLonTemplate{165, "Latitude/Longitude", latLonControls,
                                    int(sizeof latLonControls / sizeof latLonControls[0]), true, nullptr};

// Set when the dialog ends with 1 or 2; after a cancel it is not to be used.
MapPoint latLonChosen;

int32_t FieldValue(Window* dlg, int id) {
  char text[16];
  GetItemText(dlg, id, text, sizeof text);
  // The cap keeps a long row of digits from overflowing the 32-bit result.
  return int32_t(ParseUnsigned(text) > 1000000 ? 1000000 : ParseUnsigned(text));
}

void SetField(Window* dlg, int id, int32_t v) {
  MapString s;
  s.AppendNumber(v);
  SetItemText(dlg, id, s.text);
}

intptr_t LatLonProc(Window* dlg, uint32_t msg, uintptr_t wp, intptr_t) {
  if (msg == WM_INITDIALOG) {
    messageOwner = dlg;
    ListAdd(dlg, 1017, "N");
    ListAdd(dlg, 1017, "S");
    ListAdd(dlg, 1018, "E");
    ListAdd(dlg, 1018, "W");
    // The fields hold magnitudes; the sign lives in the N/S and E/W lists.
    ListSelect(dlg, 1017, theView.centre.y < 0 ? 1 : 0);
    ListSelect(dlg, 1018, theView.centre.x < 0 ? 1 : 0);
    // The view centre in degrees, minutes and thousandths.
    const int64_t latMicro = int64_t(theView.centre.y < 0 ? -theView.centre.y : theView.centre.y) * 100000000 / 11111111;
    const int64_t lonMicro = int64_t(theView.centre.x < 0 ? -theView.centre.x : theView.centre.x) * 100000000 / 8511605;
    const int ids[2][3] = {{1191, 1193, 1195}, {1197, 1199, 1201}};
    const int spins[2][3] = {{1192, 1194, 1196}, {1198, 1200, 1202}};
    const int64_t micro[2] = {latMicro, lonMicro};
    const int maxDeg[2] = {89, 179};
    for (int k = 0; k < 2; k++) {
      const int64_t deg = micro[k] / 1000000;
      // A degree has 60000 thousandths of a minute, so millionths are scaled by 60000 / 1000000,
      // which is 3 / 50. A remainder of 500000 gives 30000, shown as 30 minutes and 0 thousandths.
      const int64_t thousandthsOfMinute = (micro[k] % 1000000) * 3 / 50;
      SetRange(dlg, spins[k][0], 0, maxDeg[k]);
      SetRange(dlg, spins[k][1], 0, 59);
      SetRange(dlg, spins[k][2], 0, 999);
      SetField(dlg, ids[k][0], int32_t(deg));
      SetField(dlg, ids[k][1], int32_t(thousandthsOfMinute / 1000));
      SetField(dlg, ids[k][2], int32_t(thousandthsOfMinute % 1000));
    }
    return 1;
  }
  if (msg != WM_COMMAND)
    return 0;
  const int id = LowWord(wp);
  if (id == IDOK || id == 1203) {
    // The values are combined without a sign, which the hemisphere lists then supply.
    const int32_t lat = DegreesMinutes(FieldValue(dlg, 1191), FieldValue(dlg, 1193), FieldValue(dlg, 1195));
    const int32_t lon = DegreesMinutes(FieldValue(dlg, 1197), FieldValue(dlg, 1199), FieldValue(dlg, 1201));
    latLonChosen.y = LatitudeToY(ListSelection(dlg, 1017) == 1 ? -lat : lat);
    latLonChosen.x = LongitudeToX(ListSelection(dlg, 1018) == 1 ? -lon : lon);
    // 1 shows the position, 2 also opens the landmark editor, and 0 is kept for cancel.
    EndDialog(dlg, id == 1203 ? 2 : 1);
    return 1;
  }
  if (id == IDCANCEL) {
    EndDialog(dlg, 0);
    return 1;
  }
  return 0;
}

}  // namespace

bool FindLatLon() {
  const MapString savedHelp = helpContext;
  helpContext = "FCoo";
  const intptr_t r = DialogBox(mainWindow, latLonTemplate, LatLonProc, 0);
  helpContext = savedHelp;
  messageOwner = mainWindow;
  AfterDialog();
  if (r == 0)
    return false;
  ClearFoundMarkers();
  // The current zoom is kept. The view moves before the landmark editor opens, so the map already
  // shows the point.
  SetView(latLonChosen, theView.zoomShift);
  if (r == 2)
    RunLocationDialog(latLonChosen, nullptr, nullptr);
  return true;
}

// ---------------------------------------------------------------------------
// Find Contact.

namespace {

struct ContactDialog {
  std::vector<Contact> all;
  std::vector<int32_t> shown;  // indices into all
  // An index into all, not a row number, so it keeps its meaning when the name filter changes the
  // rows. -1 means none.
  int32_t chosen = -1;
  // 0 home, 1 work, 2 other; also the offset from control 1106. It carries over from one contact
  // to the next.
  int32_t kind = 0;
  MapString filter;
};
ContactDialog ct;

// Derives the chosen contact from the list's selection and updates the address buttons and lines
// to match. It has to run after each change of the selection or the address kind.
void ShowContact(Window* dlg) {
  const int at = ListSelection(dlg, 1039);
  ct.chosen = at >= 0 && at < int(ct.shown.size()) ? ct.shown[size_t(at)] : -1;
  const char* labels[3] = {"Home", "Work", "Other"};
  int first = -1;
  for (int k = 0; k < 3; k++) {
    // An address counts as present when it has a street; a button without one is hidden.
    const bool present = ct.chosen >= 0 && !ct.all[size_t(ct.chosen)].address[k].street.IsEmpty();
    ShowItem(dlg, 1106 + k, present);
    SetItemText(dlg, 1106 + k, labels[k]);
    if (present && first < 0)
      first = k;
  }
  // Nothing is selected, or the contact has no address. The contact stays chosen, so that OK can
  // name it in its warning.
  if (ct.chosen < 0 || first < 0) {
    SetItemText(dlg, 1101, "No Addresses for ");
    SetItemText(dlg, 1102, ct.chosen >= 0 ? ct.all[size_t(ct.chosen)].name.text : "");
    return;
  }
  const Contact& c = ct.all[size_t(ct.chosen)];
  // The kind used for the last contact is kept if this one has it, otherwise its first present
  // address is taken. With work selected and only a home address, home becomes current.
  if (c.address[ct.kind].street.IsEmpty())
    ct.kind = first;
  SetCheck(dlg, 1106 + ct.kind, true);
  SetItemText(dlg, 1101, c.address[ct.kind].street.text);
  MapString line = c.address[ct.kind].city;
  line += " ";
  line += c.address[ct.kind].postal;
  SetItemText(dlg, 1102, line.text);
}

// The address book the user chose, kept beside the settings in the
// registry store; read with the contacts folder.
const char kContactsKey[] = "Software\\Quillmere";
const char kContactsValue[] = "Contacts File";

// An empty result means that no file has been chosen yet.
std::string ChosenContactsFile() {
  std::string path;
  if (!platform::RegGetString(platform::RegCurrentUser, kContactsKey, kContactsValue, path))
    path.clear();
  return path;
}

// The open-file dialog for a vCard file; the choice is kept. True when one
// was chosen.
bool PickContactsFile(Window* owner) {
  char path[1024] = "";
  const std::string now = ChosenContactsFile();
  if (!OpenFileDialog(owner, "Contacts File", programFolder.text, "vCard (*.vcf)", path, int(sizeof path)))
    return false;
  // The key may not exist at the first choice, so it is created before the value is written.
  platform::RegCreateKey(platform::RegCurrentUser, kContactsKey);
  platform::RegSetString(platform::RegCurrentUser, kContactsKey, kContactsValue, path);
  // Choosing the file already in use is reported as no change, so callers do not read it again.
  return path[0] != 0 && now != path;
}

void FillContacts(Window* dlg) {
  // Remembered first, because ShowContact sets ct.chosen anew from the selection.
  const int32_t previous = ct.chosen;
  ct.shown.clear();
  ListClear(dlg, 1039);
  for (int32_t i = 0; i < int32_t(ct.all.size()); i++)
    if (MatchPrefix(ct.all[size_t(i)].name.text, ct.filter.text)) {
      ct.shown.push_back(i);
      ListAdd(dlg, 1039, ct.all[size_t(i)].name.text);
    }
  // The chosen contact stays selected if it passes the filter, otherwise the first row is taken.
  // With contact 5 chosen and rows 2, 5, 9, row 1 is selected.
  int select = ct.shown.empty() ? -1 : 0;
  for (size_t k = 0; k < ct.shown.size(); k++)
    if (ct.shown[k] == previous)
      select = int(k);
  ListSelect(dlg, 1039, select);
  ShowContact(dlg);
}

intptr_t ContactProc(Window* dlg, uint32_t msg, uintptr_t wp, intptr_t) {
  if (msg == WM_INITDIALOG) {
    messageOwner = dlg;
    FillContacts(dlg);
    return 1;
  }
  if (msg != WM_COMMAND)
    return 0;
  const int id = LowWord(wp), code = HighWord(wp);
  switch (id) {
    case 1050: {
      if (code != EN_CHANGE)
        return 1;
      char text[128];
      GetItemText(dlg, 1050, text, sizeof text);
      ct.filter = text;
      FillContacts(dlg);
      return 1;
    }
    case 1039:
      ShowContact(dlg);
      return 1;
    case 1106:
    case 1107:
    case 1108:
      // ShowContact moves on to another kind if this one turns out to be empty.
      ct.kind = id - 1106;
      ShowContact(dlg);
      return 1;
    case IDOK:
      if (ct.chosen < 0) {
        EndDialog(dlg, 0);
        return 1;
      }
      // The dialog stays open with a warning, so a result of 1 means that the chosen address has a
      // street.
      if (ct.all[size_t(ct.chosen)].address[ct.kind].street.IsEmpty()) {
        MapString text("No Addresses for ");
        text += ct.all[size_t(ct.chosen)].name;
        ShowWarning(text.text);
        return 1;
      }
      EndDialog(dlg, 1);
      return 1;
    case IDCANCEL:
      EndDialog(dlg, 0);
      return 1;
    case 1109: {
      // Another address book: read it with the contacts folder.
      if (!PickContactsFile(dlg))
        return 1;
      // Read into a separate vector, so a file that fails or is empty leaves the contacts on
      // screen as they are.
      std::vector<Contact> read;
      if (LoadContacts(ChosenContactsFile().c_str(), read) && !read.empty()) {
        // Sorting comes before FillContacts, which stores positions in this order. Being stable,
        // it keeps equal names in file order.
        std::stable_sort(read.begin(), read.end(), [](const Contact& a, const Contact& b) {
          return CompareNoCase(a.name.text, b.name.text) < 0;
        });
        ct.all = std::move(read);
        // The old index means nothing in the new list.
        ct.chosen = -1;
        FillContacts(dlg);
      } else {
        ShowWarning("Contacts Database is Empty");
      }
      return 1;
    }
    default:
      return 0;
  }
}

// The three address buttons must keep consecutive ids, because the code reaches them as 1106 +
// kind.
const DialogControl contactControls[] = {
    {CtlStatic, -1, "Search Names For:", 0, 0, 0},
    {CtlEdit, 1050, nullptr, kSameRow, 0, 0},
    {CtlList, 1039, nullptr, kExpand, 0, 120},
    {CtlRadio, 1106, "Home", kGroup, 0, 0},
    {CtlRadio, 1107, "Work", kSameRow, 0, 0},
    {CtlRadio, 1108, "Other", kSameRow, 0, 0},
    {CtlStatic, 1101, "", 0, 0, 0},
    {CtlStatic, 1102, "", 0, 0, 0},
    {CtlButton, IDCANCEL, "Cancel", 0, 0, 0},
    {CtlButton, 1109, "Contacts File...", kSameRow, 0, 0},
};
const DialogTemplate contactTemplate{141, "Find Contact", contactControls,
                                     int(sizeof contactControls / sizeof contactControls[0]), true, nullptr};

}  // namespace

int32_t ContactFind(int32_t mode, const char* street, const char* city, const char* postal) {
  // Tries to settle the address without a dialog, which works when one hit with a house number is
  // left. In other cases FindAddress opens with the cleaned street line typed in.
  const MapString line = CleanStreetLine(street);
  ParsedAddress parsed;
  AddressHit hits[kMaxAddressHits];
  int32_t n = 0;
  if (ParseAddress(line.text, postal, parsed)) {
    Wait(1);
    n = SearchOpenMaps(parsed, hits);
    Wait(0);
    if (city && city[0]) {
      // The city narrows the hits below and stays set as the filter for the dialog, should it
      // open.
      ApplyFilter(city, ViewBox());
      if (n >= 2 && searchFilter.mode == FilterPlace) {
        // The city decides just when exactly one hit lies in it. Of three hits, one passing leaves
        // n at 1; none or two passing leaves it at 3, and the user chooses in the dialog.
        int32_t passing = 0, which = -1;
        for (int32_t i = 0; i < n; i++)
          if (RecordPasses(hits[i].map, hits[i].record)) {
            passing++;
            which = i;
          }
        if (passing == 1) {
          hits[0] = hits[which];
          n = 1;
        }
      }
    } else {
      // Without a city, a filter left from an earlier search could hide the address in the dialog.
      ApplyFilter(kFilterAnywhereName, ViewBox());
    }
  }
  // A hit on a street without a house number is too vague and goes to the dialog.
  if (n == 1 && hits[0].houseNumber > 0) {
    MapString text(FieldOf(RecordName(hits[0].record), hits[0].namePart));
    AddRecent(state.recentAddresses, text.text, searchFilter.name.text, hits[0].houseNumber, 7);
    // Left here for callers, in the same place where the dialog would put its result.
    findHits[0] = hits[0];
    findHitCount = 1;
    AutoAddToFavorites(hits[0]);
    if (mode == FindForMap) {
      SetFoundHits(hits, 1);
      SetView(hits[0].position, 3);
    }
    return 1;
  }
  return FindAddress(mode, line.text);
}

int32_t FindContact(int32_t mode) {
  // Repeats until contacts are read or the user declines to name another file.
  for (;;) {
    ct.all.clear();
    const bool read = LoadContacts(ChosenContactsFile().c_str(), ct.all);
    if (read && !ct.all.empty())
      break;
    ShowWarning(read ? "Contacts Database is Empty" : "Unable to open Contacts Database");
    // Without contacts the user may name an address book (a vCard file).
    if (!messageBoxHook || !messageBoxHook(MessageQuestion, "Quillmere", "Choose a contacts file (vCard)?") ||
        !PickContactsFile(mainWindow))
      return 0;
  }
  std::stable_sort(ct.all.begin(), ct.all.end(),
                   [](const Contact& a, const Contact& b) { return CompareNoCase(a.name.text, b.name.text) < 0; });
  // The list opens complete; the text typed last time does not carry over.
  ct.filter.Clear();
  const MapString savedHelp = helpContext;
  helpContext = "FCta";
  const intptr_t r = DialogBox(mainWindow, contactTemplate, ContactProc, 0);
  helpContext = savedHelp;
  messageOwner = mainWindow;
  AfterDialog();
  // Result 1 implies a chosen contact whose current address kind has a street, as checked when OK
  // was pressed.
  if (r != 1 || ct.chosen < 0)
    return 0;
  // Copied, because the texts are passed on as plain pointers and must last through the search and
  // its dialogs.
  const ContactAddress a = ct.all[size_t(ct.chosen)].address[ct.kind];
  return ContactFind(mode, a.street.text, a.city.text, a.postal.text);
}

// ---------------------------------------------------------------------------
// The command line's find request.

bool RunFindRequestValues(const char* address, const char* city, const char* postal, const char* lat,
                          const char* lon, int32_t zoom) {
  // The fields for options, start address and file keep their defaults, since this form of the
  // request does not carry them.
  FindRequest r;
  r.address = address;
  r.city = city;
  r.postal = postal;
  r.lat = lat;
  r.lon = lon;
  r.zoom = zoom;
  return RunFindRequest(r);
}

namespace {

// "Please Choose one of the following:": one row per hit.
AddressHit* choiceHits = nullptr;
// Set by FindOne before it opens the dialog. The matching choiceHits points at an array local to
// FindOne, so both mean something just while that modal dialog runs.
int32_t choiceCount = 0;
// Row of the chosen hit, or -1. Rows are added in the order of the hits, so it is also the index
// into them.
int32_t choiceMade = -1;

intptr_t ChoiceProc(Window* dlg, uint32_t msg, uintptr_t wp, intptr_t) {
  if (msg == WM_INITDIALOG) {
    messageOwner = dlg;
    for (int32_t i = 0; i < choiceCount; i++) {
      const AddressHit& h = choiceHits[i];
      MapString row;
      if (h.houseNumber > 0) {
        row.AppendNumber(h.houseNumber);
        row += " ";
      }
      MapString name = FieldOf(RecordName(h.record), h.namePart);
      TitleCaseWords(name);
      row += name;
      // The places go in brackets after the address, so that equal street names can be told apart.
      const MapString places = HitPlaces(h);
      if (!places.IsEmpty()) {
        row += " (";
        row += places;
        row += ")";
      }
      ListAdd(dlg, 1060, row.text);
    }
    ListSelect(dlg, 1060, 0);
    // A full array means that further matches may have been left out.
    SetItemText(dlg, 1061, choiceCount >= kMaxAddressHits ? "Unable to Show All Matches" : "");
    return 1;
  }
  if (msg != WM_COMMAND)
    return 0;
  const int id = LowWord(wp);
  if (id == IDOK) {
    choiceMade = ListSelection(dlg, 1060);
    EndDialog(dlg, choiceMade >= 0 ? 1 : 0);
    return 1;
  }
  if (id == IDCANCEL) {
    EndDialog(dlg, 0);
    return 1;
  }
  return 0;
}

const DialogControl choiceControls[] = {
    {CtlStatic, -1, "Please Choose one of the following:", 0, 0, 0},
    {CtlList, 1060, nullptr, kExpand, 0, 140},
    {CtlStatic, 1061, "", 0, 0, 0},
    {CtlButton, IDCANCEL, "Cancel", 0, 0, 0},
};
const DialogTemplate choiceTemplate{129, "Find Address", choiceControls,
                                    int(sizeof choiceControls / sizeof choiceControls[0]), true, nullptr};

// Reduces an address to a single hit, asking the user when there are several. A hit without a
// house number becomes the middle of its street, so a true result has a position. False means no
// match, which is reported, or a cancel, which is not.
bool FindOne(const char* address, const char* city, const char* postal, AddressHit* hit) {
  AddressHit hits[kMaxAddressHits];
  const int32_t n = FindAddressHits(address, city, postal, hits);
  if (n == 0) {
    ShowWarning(NoMatchText(address, city, postal).text);
    return false;
  }
  int32_t chosen = 0;
  if (n > 1) {
    choiceHits = hits;
    choiceCount = n;
    choiceMade = -1;
    const intptr_t r = DialogBox(mainWindow, choiceTemplate, ChoiceProc, 0);
    messageOwner = mainWindow;
    AfterDialog();
    if (r != 1 || choiceMade < 0 || choiceMade >= n)
      return false;
    chosen = choiceMade;
  }
  *hit = hits[chosen].houseNumber > 0 ? hits[chosen] : StreetMiddle(hits[chosen].record, hits[chosen].map);
  AutoAddToFavorites(*hit);
  return true;
}

}  // namespace

bool RunFindRequest(const FindRequest& q) {
  // Null and empty coordinates are treated alike from here on.
  const char* lat = q.lat ? q.lat : "";
  const char* lon = q.lon ? q.lon : "";
  const int32_t zoom = q.zoom;
  // The options are searched for these letters anywhere in the text. The GPS option is looked at
  // just when a route is asked for.
  const bool route = q.options && std::strstr(q.options, "RT");
  const bool gps = q.options && std::strstr(q.options, "GPS");
  // One coordinate is enough to choose the position branch; the address is then ignored.
  if (!lat[0] && !lon[0]) {
    AddressHit hit;
    if (!FindOne(q.address, q.city, q.postal, &hit))
      return false;
    findHits[0] = hit;
    findHitCount = 1;
    if (!route) {
      SetFoundHits(&hit, 1);
      SetView(hit.position, zoom);
      return true;
    }
    // A route to the address: from the start address, else from the
    // current position.
    if (!SetEndpointFromHit(false, RouteHitOf(hit)))
      return false;
    // The destination is set by now and the start comes second. A failure here ends the request
    // with the destination already in place.
    if (q.startAddress && q.startAddress[0]) {
      AddressHit start;
      if (!FindOne(q.startAddress, q.startCity, q.startPostal, &start))
        return false;
      if (!SetEndpointFromHit(true, RouteHitOf(start)))
        return false;
    } else {
      SetCurrentPosition(true);
    }
    if (!ComputeRoute())
      return false;
    // A receiver that is already running is left alone. If it cannot be started, the request ends
    // after the route was computed.
    if (gps && !gpsReceiver.running.load() && !StartGps())
      return false;
    if (q.file && q.file[0]) {
      // Saved for later: the normal start goes on.
      SaveRouteTo(q.file, nullptr);
      return false;
    }
    // The route on the map, then the navigation pane while the GPS runs,
    // else the directions.
    FitRouteInView();
    Redraw(kRedrawFull);
    if (!gpsReceiver.running.load())
      ShowDirections();
    return true;
  }
  // The parser supplies the warning text together with its failure.
  MapPoint at;
  const char* message = nullptr;
  if (!ParsePosition(lon, lat, &at, &message)) {
    ShowWarning(message);
    return false;
  }
  // Fills the catalogue that the loop below goes through.
  EnsureScanned();
  MapFile* last = nullptr;
  for (int32_t i = 0; i < catalogue.count; i++) {
    const CatalogueEntry& e = catalogue.entries[i];
    // The upper edges are excluded: with minX 100 and maxX 200, an x of 100 is inside and 200 is
    // not. A point on the border of two adjoining maps thus belongs to one of them.
    if (at.x < e.minX || at.x >= e.maxX || at.y < e.minY || at.y >= e.maxY)
      continue;
    // A map that is already open is used as it is; the others covering the point are opened. Each
    // stays open, and the last one found becomes the current map.
    MapFile* m = MapOfEntry(e);
    if (!m)
      m = OpenMap(catalogue.paths[i]);
    if (m)
      last = m;
  }
  // No map covers the position or none could be opened. False lets the normal start go on.
  if (!last)
    return false;
  SetCurrentMap(last);
  ClearFoundMarkers();
  SetView(at, zoom);
  return true;
}
