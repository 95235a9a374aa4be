// The choose-map dialog ("Choose Map(s)") of the map set.
#include <algorithm>
#include <cstring>
#include <vector>

#include "app/commands.h"
#include "app/settingspages.h"
#include "app/shell.h"
#include "core/fatal.h"
#include "core/files.h"
#include "core/settings.h"
#include "display/listview.h"
#include "mapdata/mapset.h"
#include "platform/ui/dialog.h"
#include "platform/ui/window.h"

namespace {

// Lets the user tick which catalogue maps to open, see their dates, sizes or folders, and narrow
// them to one folder. RunChooseMap runs the modal dialog; ChooseMapProc fills the list from the
// catalogue and answers its requests for texts and icons. The ticks live in the list control until
// Done copies them to the entries' selected fields. The two vectors of row texts run parallel to
// the catalogue, so they must change together with it. The dialog ends with 1 to open the
// selection, 0 to leave it, or 1017 after a change of folder.
const MenuItem viewMenu[] = {
    {40062, "No Details", 0, nullptr},
    {40059, "Creation Dates", 0, nullptr},
    {40061, "Types/Sizes", 0, nullptr},
    {40063, "Folders", 0, nullptr},
    {0, nullptr, 0, nullptr},
};
const MenuItem selectionMenu[] = {
    {40081, "Single Select", 0, nullptr},
    {40082, "Multiple Select", 0, nullptr},
    {40146, "Unselect All", 0, nullptr},
    {0, nullptr, 0, nullptr},
};
const MenuItem chooseMapMenuBar[] = {
    {40022, "Help", 0, nullptr},
    {1, "View", 0, viewMenu},
    {1, "Selection", 0, selectionMenu},
    {0, nullptr, 0, nullptr},
};
const DialogControl chooseMapControls[] = {
    {CtlCombo, 1017, nullptr, 0, 0, 0},
    {CtlCustom, 1006, "LVQX", kExpand, 0, 160},
    {CtlCheck, 1007, "Also open all Contiguous maps", 0, 0, 0},
};
const DialogTemplate chooseMapTemplate{
    137, "Choose Map(s)", chooseMapControls, int(sizeof chooseMapControls / sizeof chooseMapControls[0]), true,
    chooseMapMenuBar};

// The position of a command here is the value kept in settings.mapListView: 40059 at index 1 is
// the view with dates. Another order would no longer match the cases in BuildRowTexts.
const int viewCommands[4] = {40062, 40059, 40061, 40063};

// Indexed by catalogue row. LVN_GETTEXT hands out pointers into these strings, so they have to
// outlive the message.
std::vector<MapString> firstLines, secondLines;
// Also guards the closing of the combo: until the folders are filled in, its one entry has no
// counterpart in folderList.
bool foldersFilled = false;
bool mapsClosed = false;  // a map was closed or deleted while the dialog was up
StringList folderList;  // the folders shown after "ALL FOLDERS", without trailing "/"

const char textAllFolders[] = "ALL FOLDERS";

Window* ListOf(Window* dlg) { return GetDialogItem(dlg, 1006); }

// Shortens a text of 1 to 249 characters wider than maxWidth: characters go
// from its end (at least one stays) until it fits in maxWidth less the width
// of "...", which is then appended. Measured in the list's font.
void FitFolder(MapString& text, int32_t maxWidth) {
  const int32_t n = text.Length();
  if (n < 1 || n > 249 || TextWidth(text.text, false) <= maxWidth)
    return;
  const int32_t room = maxWidth - TextWidth("...", false);
  while (text.Length() > 1 && TextWidth(text.text, false) > room)
    DropLastChar(text);
  // Widths do not add up exactly (kerning, fractional advances): the text
  // with its "..." is measured again, so that the whole of it fits.
  MapString kept = text;
  text += "...";
  // The dots are dropped and added again on every turn, since shortening the text itself would eat
  // the dots and not the folder name.
  while (kept.Length() > 1 && TextWidth(text.text, false) > maxWidth) {
    DropLastChar(kept);
    text = kept;
    text += "...";
  }
}

// Both vectors get one empty string per row first, so a view without a second line leaves that
// line empty and no old text stays behind.
void BuildRowTexts(Window* dlg) {
  firstLines.assign(size_t(catalogue.count), MapString());
  secondLines.assign(size_t(catalogue.count), MapString());
  int32_t clientW = 240, clientH = 0;
  GetClientSize(dlg, clientW, clientH);
  // Three quarters of the dialog's width, but at least 40: a client width of 240 leaves 180 for
  // the folder.
  const int32_t folderWidth = std::max<int32_t>(clientW * 3 / 4, 40);
  for (int32_t i = 0; i < catalogue.count; i++) {
    const char* path = catalogue.paths[i];
    firstLines[size_t(i)] = BaseNameOf(path);
    const CatalogueEntry& e = catalogue.entries[i];
    switch (settings.mapListView) {
      case 1:
        secondLines[size_t(i)] = DateText(int64_t(e.date));
        break;
      case 2: {
        MapString s(int32_t(e.sizeKB));
        s += "K";
        secondLines[size_t(i)] = s;
        break;
      }
      case 3: {
        MapString folder = FolderOf(path);
        FitFolder(folder, folderWidth);
        secondLines[size_t(i)] = folder;
        break;
      }
      default:
        break;
    }
  }
}

// The texts are built before the row count is sent, so a request for a row's text finds it ready.
// The ticks are set from the catalogue; ticks the user has made since are lost unless the caller
// saves them, as the change of view does.
void FillList(Window* dlg) {
  Window* list = ListOf(dlg);
  BuildRowTexts(dlg);
  MapString strip = SharedDataFolder() + "maplist.bmp";
  SendMessage(list, LV_SETICONS, 16, intptr_t(strip.text));
  // View 0 has names alone and needs one line per row; the other views need two.
  SendMessage(list, LV_SETLINES, settings.mapListView == 0 ? 1 : 2, 0);
  SendMessage(list, LV_SETMODE, settings.multiSelectMaps ? 2 : 1, 0);
  SendMessage(list, LV_SETCOUNT, uintptr_t(catalogue.count), 0);
  int32_t firstTicked = -1;
  for (int32_t i = 0; i < catalogue.count; i++) {
    if (catalogue.entries[i].selected) {
      SendMessage(list, LV_SETSTATE, uintptr_t(i), 1);
      if (firstTicked < 0)
        firstTicked = i;
    }
  }
  if (firstTicked >= 0)
    SendMessage(list, LV_SETCURRENT, uintptr_t(firstTicked), 0);
  for (int v = 0; v < 4; v++)
    CheckMenuItem(dlg, viewCommands[v], settings.mapListView == v);
  CheckMenuItem(dlg, 40081, settings.multiSelectMaps == 0);
  CheckMenuItem(dlg, 40082, settings.multiSelectMaps != 0);
}

// The result goes into the low 16 bits of the LVN_GETICON answer. Kinds not tested for here share
// icon 2.
int IconOfEntry(const CatalogueEntry& e) {
  const int kind = e.flags & MapKindMask;
  if (kind == MapKindPinset)
    return 1;
  if (kind == MapKindOverview)
    return 4;
  if (kind == MapKindRoutable64 || kind == MapKindRoutable128)
    return 0;
  return 2;
}

// Searches for map files at the first drop-down of the combo. Later drop-downs return at once, so
// a folder that gains its first map meanwhile is not listed until the dialog is opened again.
void FillFolders(Window* dlg) {
  if (foldersFilled)
    return;
  foldersFilled = true;
  Wait(1);
  StringList roots, files;
  SearchRoots(roots);
  for (int32_t r = 0; r < roots.count; r++)
    FindFiles("*.mlp", roots[r], files, true);
  folderList.Empty();
  for (int32_t i = 0; i < files.count; i++) {
    if (!MatchesPattern(FileNameOf(files[i]).text, "*.mlp"))
      continue;
    MapString folder = FolderOf(files[i]);
    // Takes off the trailing "/"; the length test keeps a bare "/" from becoming empty.
    if (folder.Length() > 1)
      DropLastChar(folder);
    // Several maps in one folder give a single entry.
    folderList.InsertSortedUnique(folder.text);
  }
  // Removes the single entry that WM_INITDIALOG put in as a placeholder.
  ListClear(dlg, 1017);
  ListAdd(dlg, 1017, textAllFolders);
  // The stored folder ends in "/" but the entries of folderList do not, so it is cut before the
  // comparison.
  MapString current = state.mapFolder;
  if (current.Length() > 1 && current.text[current.Length() - 1] == '/')
    DropLastChar(current);
  // Entry 0, "ALL FOLDERS", stays selected when no folder is set or the set one was not found.
  int selected = 0;
  for (int32_t i = 0; i < folderList.count; i++) {
    const int at = ListAdd(dlg, 1017, folderList[i]);
    if (!current.IsEmpty() && std::strcmp(folderList[i], current.text) == 0)
      selected = at;
  }
  ListSelect(dlg, 1017, selected);
  Wait(0);
}

// Moves the present mark to the tapped row. The row must be ticked, and pinsets and overview maps
// cannot take the mark.
void RowTapped(Window* dlg, int32_t row) {
  if (row < 0 || row >= catalogue.count)
    return;
  int32_t state = 0;
  SendMessage(ListOf(dlg), LV_GETSTATE, uintptr_t(row), intptr_t(&state));
  const int kind = catalogue.entries[row].flags & MapKindMask;
  if (!(state & 1) || kind == MapKindPinset || kind == MapKindOverview)
    return;
  // Clearing the other rows first leaves one marked row at the end; rows that did not change are
  // not repainted.
  for (int32_t i = 0; i < catalogue.count; i++) {
    if (catalogue.entries[i].present && i != row) {
      catalogue.entries[i].present = 0;
      SendMessage(ListOf(dlg), LV_REPAINT, uintptr_t(i), 0);
    }
  }
  catalogue.entries[row].present = 1;
  SendMessage(ListOf(dlg), LV_REPAINT, uintptr_t(row), 0);
}

const char textLoadedInMemory[] = "%s is read into memory when it opens.";
const char textReadFromCard[] = "%s is read from the card when it opens.";

void RowMenu(Window* dlg, int32_t row, intptr_t point) {
  if (row < 0 || row >= catalogue.count)
    return;
  CatalogueEntry& e = catalogue.entries[row];
  // Packed as BuildPopupMenu expects it: the command in the low 16 bits, the menu flags above
  // them.
  uint32_t load = 40041;
  if (e.flags & MapFlagLoadInMemory)
    load |= uint32_t(kMenuChecked) << 16;
  if (!IsOnStorageCard(catalogue.paths[row]))
    load |= uint32_t(kMenuGrayed) << 16;
  const uint32_t words[2] = {40040, load};
  std::vector<MenuItem> menu = BuildPopupMenu(words, 2);
  const int chosen = TrackPopupMenu(dlg, menu.data(), SignedLow(point), SignedHigh(point));
  if (chosen == 40041) {
    e.flags ^= MapFlagLoadInMemory;
    // An open map was opened under the old flag, so it is closed; mapsClosed then makes even
    // Cancel end with 1, so that the selection is opened again.
    if (MapFile* open = MapOfEntry(e)) {
      CloseMap(open);
      mapsClosed = true;
    }
    SendMessage(ListOf(dlg), LV_REPAINT, uintptr_t(row), 0);
    // The choice shows nowhere on the row: say what it did.
    MapString said((e.flags & MapFlagLoadInMemory) ? textLoadedInMemory : textReadFromCard);
    said.ReplacePercentS(FileNameOf(catalogue.paths[row]).text);
    ShowInfo(said.text);
  } else if (chosen == 40040) {
    MapString name = FileNameOf(catalogue.paths[row]);
    if (ConfirmDelete(name.text)) {
      // The ticks of the rows stay with their rows.
      if (MapOfEntry(e))
        mapsClosed = true;
      // Comes after MapOfEntry, because e refers to the catalogue's entry for this row.
      DeleteMapFile(row);
      // Keeps the texts in step with the rows: when row 2 of 5 goes, the texts of rows 3 and 4
      // move to 2 and 3. Without this the rows below would show their neighbours' names.
      firstLines.erase(firstLines.begin() + row);
      secondLines.erase(secondLines.begin() + row);
      SendMessage(ListOf(dlg), LV_REMOVE, uintptr_t(row), 0);
    }
  }
}

intptr_t ChooseMapProc(Window* dlg, uint32_t msg, uintptr_t wp, intptr_t lp) {
  switch (msg) {
    case WM_INITDIALOG: {
      messageOwner = dlg;
      helpContext = "Cmp";
      // These flags outlive the dialog, so each opening starts them afresh.
      foldersFilled = false;
      mapsClosed = false;
      SetCheck(dlg, 1007, settings.openContiguous != 0);
      MapString folder = state.mapFolder;
      if (folder.Length() > 1 && folder.text[folder.Length() - 1] == '/')
        DropLastChar(folder);
      ListAdd(dlg, 1017, folder.IsEmpty() ? textAllFolders : folder.text);
      ListSelect(dlg, 1017, 0);
      FillList(dlg);
      return 1;
    }
    case LVN_GETTEXT:
    case LVN_GETTEXT + 1: {
      auto** slot = reinterpret_cast<const char**>(lp);
      const std::vector<MapString>& lines = msg == LVN_GETTEXT ? firstLines : secondLines;
      // A row beyond the texts leaves the caller's pointer as it was.
      if (wp < lines.size())
        *slot = lines[wp].text;
      return 1;
    }
    case LVN_GETICON: {
      // The icon goes in the low 16 bits and a 3 above them for the present map: icon 2 on a
      // present row gives 196610.
      auto* slot = reinterpret_cast<int32_t*>(lp);
      if (int32_t(wp) < catalogue.count) {
        const CatalogueEntry& e = catalogue.entries[wp];
        *slot = IconOfEntry(e) | (e.present ? (3 << 16) : 0);
      }
      return 1;
    }
    case LVN_CURRENT:
      RowTapped(dlg, int32_t(wp));
      return 1;
    case LVN_HOLD:
      RowMenu(dlg, int32_t(wp), lp);
      return 1;
    case WM_HELP:
      ShowHelp();
      return 1;
    case WM_COMMAND: {
      const int id = LowWord(wp), code = HighWord(wp);
      switch (id) {
        case IDOK: {
          Window* list = ListOf(dlg);
          // The ticks are gathered apart from the catalogue, so that refusing an empty choice
          // leaves the selected fields untouched. An empty catalogue is not refused.
          std::vector<uint8_t> ticked(size_t(catalogue.count), 0);
          bool any = false;
          for (int32_t i = 0; i < catalogue.count; i++) {
            int32_t state = 0;
            SendMessage(list, LV_GETSTATE, uintptr_t(i), intptr_t(&state));
            ticked[size_t(i)] = (state & 1) ? 1 : 0;
            any = any || ticked[size_t(i)];
          }
          // Nothing ticked would close every map and leave none to show: the
          // user is told and the dialog stays, the maps as they are.
          if (!any && catalogue.count > 0) {
            ShowInfo(textNoStreetMapsSelected);
            return 1;
          }
          for (int32_t i = 0; i < catalogue.count; i++)
            catalogue.entries[i].selected = ticked[size_t(i)];
          EndDialog(dlg, 1);
          return 1;
        }
        case IDCANCEL:
          // Cancel keeps the maps as they were, unless the dialog closed one
          // ("Load in Memory", "Delete Map"): then the selection is opened
          // again, as after Done but without reading the ticks.
          EndDialog(dlg, mapsClosed ? 1 : 0);
          return 1;
        case 40022:
          ShowHelp();
          return 1;
        case 1007:
          // Stored at once, like the view and the selection mode, so Cancel does not take it back.
          settings.openContiguous = GetCheck(dlg, 1007) ? 1 : 0;
          return 1;
        case 40062: case 40059: case 40061: case 40063:
          // Turns the command into its index, 40061 into 2. The case labels are the same four
          // values, so the search cannot miss.
          settings.mapListView = uint8_t(std::find(viewCommands, viewCommands + 4, id) - viewCommands);
          {
            // The ticks survive the change of view.
            std::vector<uint8_t> ticks(size_t(catalogue.count), 0);
            for (int32_t i = 0; i < catalogue.count; i++) {
              int32_t s = 0;
              SendMessage(ListOf(dlg), LV_GETSTATE, uintptr_t(i), intptr_t(&s));
              ticks[size_t(i)] = uint8_t(s & 1);
            }
            FillList(dlg);
            for (int32_t i = 0; i < catalogue.count; i++)
              SendMessage(ListOf(dlg), LV_SETSTATE, uintptr_t(i), ticks[size_t(i)]);
          }
          return 1;
        case 40081:
        case 40082:
          settings.multiSelectMaps = id == 40082 ? 1 : 0;
          SendMessage(ListOf(dlg), LV_SETMODE, settings.multiSelectMaps ? 2 : 1, 0);
          CheckMenuItem(dlg, 40081, settings.multiSelectMaps == 0);
          CheckMenuItem(dlg, 40082, settings.multiSelectMaps != 0);
          return 1;
        case 40146:
          // Clears the ticks in the list alone; the catalogue keeps its selection until Done.
          for (int32_t i = 0; i < catalogue.count; i++)
            SendMessage(ListOf(dlg), LV_SETSTATE, uintptr_t(i), 0);
          return 1;
        case 1017:
          if (code == CBN_DROPDOWN) {
            FillFolders(dlg);
          } else if (code == CBN_CLOSEUP && foldersFilled) {
            // Entry 1 is folderList[0], hence the minus one. Entry 0 leaves chosen empty, which
            // stands for all folders.
            const int at = ListSelection(dlg, 1017);
            MapString chosen;
            if (at > 0 && at - 1 < folderList.count) {
              chosen = folderList[at - 1];
              // Puts back the "/" that the list leaves out; otherwise the comparison below would
              // take the current folder for a new one.
              chosen += "/";
            }
            if (!chosen.Equals(state.mapFolder.text)) {
              state.mapFolder = chosen;
              EndDialog(dlg, 1017);
            }
          }
          return 1;
        default:
          return 0;
      }
    }
    default:
      return 0;
  }
}

// Passes 0 and 1 through and turns the control number 1017, the sign of a changed folder, into 2.
int32_t ChooseMapHook() {
  const int r = RunChooseMap();
  return r == 1017 ? 2 : r;
}

}  // namespace

int RunChooseMap() {
  // The template names its list by window class, so the class has to be registered before the
  // dialog is created.
  RegisterListControl();
  const intptr_t r = DialogBox(mainWindow, chooseMapTemplate, ChooseMapProc, 0);
  AfterDialog();
  return int(r);
}

void InstallChooseMap() { chooseMapDialogHook = ChooseMapHook; }
