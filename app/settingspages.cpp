// The eight settings pages, run by one loop so that a page can jump to another.
#include "app/settingspages.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/buttons.h"
#include "app/commands.h"
#include "app/shell.h"
#include "core/fatal.h"
#include "core/files.h"
#include "core/settings.h"
#include "display/listview.h"
#include "display/render.h"
#include "display/surface.h"
#include "display/view.h"
#include "gps/receiver.h"
#include "gps/tracklog.h"
#include "mapdata/mapset.h"
#include "platform/serial/serial.h"
#include "platform/ui/dialog.h"
#include "speech/speech.h"
#include "platform/ui/window.h"

namespace {

// The command number does three jobs: menu id, key of the page, and dialog result that tells
// RunSettings which page to open next.
struct Page {
  int command;
  int resource;
  const char* context;
  const char* title;
};
// The order must match the templates in TemplateOf, which are picked by the index found here.
const Page pages[8] = {
    {40035, 113, "Mft", "Map Features"},   {40070, 143, "Pgo", "Program Options"},
    {40065, 139, "Gpo", "GPS Options"},    {40108, 170, "Rto", "Routing Options"},
    {40109, 148, "Nvo", "Navigation Options"}, {40036, 122, "Clr", "Map Colors"},
    {40112, 150, "Hwb", "Hardware Buttons"}, {40161, 156, "Snd", "Sounds"},
};

// Null means the number is not a page. RunSettings relies on this to stop, since IDOK and IDCANCEL
// are not in the table.
const Page* PageOf(int command) {
  for (const Page& p : pages)
    if (p.command == command)
      return &p;
  return nullptr;
}

// The ids are the page commands themselves, so a choice here reaches PageProc as a page number and
// needs no translation.
const MenuItem allSettingsMenu[] = {
    {40035, "Map Features", 0, nullptr},   {40070, "Program Options", 0, nullptr},
    {40065, "GPS Options", 0, nullptr},    {40108, "Routing Options", 0, nullptr},
    {40109, "Navigation Options", 0, nullptr}, {40036, "Map Colors", 0, nullptr},
    {40112, "Hardware Buttons", 0, nullptr}, {40161, "Sounds", 0, nullptr},
    {0, nullptr, 0, nullptr},
};
const MenuItem settingsMenuBar[] = {
    {40022, "Help", 0, nullptr},
    {1, "All Settings", 0, allSettingsMenu},
    {40158, "Defaults", 0, nullptr},
    {0, nullptr, 0, nullptr},
};

// Check-box rows: control and settings byte.
struct CheckRow {
  int control;
  int byte;
  const char* text;
};
// Control numbers are unique only within a page: 1007 is "Street Names" here and "Auto Zoom" among
// the GPS rows. A row is therefore meaningful only together with its page's table.
const CheckRow mapFeatureRows[] = {
    {1007, 5, "Street Names"},   {1012, 11, "Bold Font"},        {1013, 1, "Scale Bar"},
    {1008, 7, "City/Town Names"}, {1017, 8, "City Boundaries"},  {1009, 3, "Landmarks"},
    {1151, 47, "GPS Trail"},     {1015, 2, "Show Coordinates"},  {1122, 25, "Show City Name"},
    {1167, 73, "Show Speed Data"},
};
const CheckRow gpsRows[] = {
    {1094, 18, "Disable Auto Power Off"}, {1087, 15, "Auto-Scroll"}, {1095, 16, "Auto-Rotate"},
    {1007, 17, "Auto Zoom"}, {1162, 52, "Center View Forward"}, {1169, 75, "Lock To Road"},
    {1150, 45, "Log Data"},
};
const CheckRow routingRows[] = {{1168, 74, "Avoid Toll Roads"}};
const CheckRow navigationRows[] = {
    {1156, 55, "Large Format"}, {1158, 51, "Show Automatically"}, {1007, 44, "Show ETA"},
    {1267, 24, "Turn at Next Street Prompt"}, {1242, 90, "Recite Route Step Text"}, {1255, 91, "Time"},
    {1260, 92, "Speed"}, {1262, 93, "Hdg/Loc"}, {1263, 94, "ETA"}, {1264, 95, "Altitude"},
    {1265, 96, "Next Turn"},
};
const CheckRow programRows[] = {
    {1011, 6, "Use Metric Units"}, {1181, 82, "Activate GPS at Program Start"},
    {1014, 9, "Show Splash Menu at Start"}, {1007, 26, "Auto Add Locations to Favorites"},
};

// Ties a page to its rows, so that InitPage and ReadBackPage handle plain check boxes in one loop.
// A new box needs a row here and a control of the same number in the page's template.
struct CheckTable {
  int command;
  const CheckRow* rows;
  int count;
};
const CheckTable checkTables[] = {
    {40035, mapFeatureRows, int(sizeof mapFeatureRows / sizeof mapFeatureRows[0])},
    {40065, gpsRows, int(sizeof gpsRows / sizeof gpsRows[0])},
    {40108, routingRows, 1},
    {40109, navigationRows, int(sizeof navigationRows / sizeof navigationRows[0])},
    {40070, programRows, int(sizeof programRows / sizeof programRows[0])},
};

// Null for Map Colors, Hardware Buttons and Sounds, which handle their own controls.
const CheckTable* CheckTableOf(int command) {
  for (const CheckTable& t : checkTables)
    if (t.command == command)
      return &t;
  return nullptr;
}

#define CHECK(id, text) {CtlCheck, id, text, 0, 0, 0}
#define HEAD(id, text) {CtlHeading, id, text, 0, 0, 0}
#define TEXT(text) {CtlStatic, -1, text, 0, 0, 0}
#define TEXT_R(text) {CtlStatic, -1, text, kSameRow, 0, 0}

// The GPS port field: "Auto-Detect", the receivers' lasting names (they
// survive replugging), the ports of the system, and the configured port even
// when it is not there now; any device path may be typed in.
static const char textAutoDetect[] = "Auto-Detect";

// "Auto-Detect" must be added first, as PortFromField recognises it by row 0. Names already in the
// list are skipped, so a port found both ways appears once.
static void FillPortList(Window* dlg) {
  ListClear(dlg, 1017);
  ListAdd(dlg, 1017, textAutoDetect);
  std::vector<std::string> lasting;
  platform::ListLastingSerialNames(lasting);
  for (const std::string& name : lasting)
    if (ListFind(dlg, 1017, name.c_str()) < 0)
      ListAdd(dlg, 1017, name.c_str());
  StringList ports;
  BuildPortList(ports, true);
  for (int32_t i = 0; i < ports.count; i++)
    if (ListFind(dlg, 1017, ports[i]) < 0)
      ListAdd(dlg, 1017, ports[i]);
  // The name is copied under the program lock and searched for afterwards, so the lock is not held
  // during the list calls.
  MapString port;
  {
    ProgramLockGuard lock;
    port = state.gpsPortName;
  }
  const int found = port.IsEmpty() ? -1 : ListFind(dlg, 1017, port.text);
  ListSelect(dlg, 1017, found < 0 ? 0 : found);
}

// What the field holds: a chosen or typed port; "" for Auto-Detect.
static MapString PortFromField(Window* dlg) {
  char text[256] = "";
  GetItemText(dlg, 1017, text, sizeof text);
  MapString port(text);
  TrimSpaces(port);
  // A blank field and a match with row 0 both mean Auto-Detect and store no port name. Spaces were
  // trimmed first, so a field of spaces counts as blank.
  if (port.IsEmpty() || ListFind(dlg, 1017, port.text) == 0)
    return MapString();
  return port;
}

const DialogControl mapFeatureControls[] = {
    HEAD(1268, "Show on Map"),
    CHECK(1007, "Street Names"), CHECK(1008, "City/Town Names"), CHECK(1017, "City Boundaries"),
    CHECK(1009, "Landmarks"), CHECK(1151, "GPS Trail"), CHECK(1013, "Scale Bar"),
    CHECK(1012, "Bold Font"),
    HEAD(1269, "Pop-up Information"),
    CHECK(1015, "Show Coordinates"), CHECK(1122, "Show City Name"), CHECK(1167, "Show Speed Data"),
};
const DialogControl programControls[] = {
    HEAD(1268, "Program"),
    CHECK(1011, "Use Metric Units"), CHECK(1181, "Activate GPS at Program Start"),
    CHECK(1014, "Show Splash Menu at Start"), CHECK(1007, "Auto Add Locations to Favorites"),
};
const DialogControl gpsControls[] = {
    HEAD(1268, "Receiver"),
    TEXT("Port:"), {CtlCombo, 1017, nullptr, kSameRow | kEditable, 0, 0},
    TEXT("Baud:"), {CtlCombo, 1018, nullptr, kSameRow, 0, 0},
    HEAD(1269, "Map"),
    CHECK(1087, "Auto-Scroll"), CHECK(1095, "Auto-Rotate"), CHECK(1007, "Auto Zoom"),
    CHECK(1162, "Center View Forward"), CHECK(1169, "Lock To Road"), CHECK(1094, "Disable Auto Power Off"),
    HEAD(1270, "GPS Log"),
    CHECK(1150, "Log Data"),
    TEXT("File Size (K)"), {CtlNumber, 1183, nullptr, kSameRow, 50, 0}, {CtlSpin, 1184, nullptr, kSameRow, 0, 0},
    {CtlButton, 1189, "Clear Log", kSameRow, 0, 0},
};
const DialogControl routingControls[] = {
    HEAD(1268, "Route Search"),
    TEXT("Quick"), {CtlSlider, 1177, nullptr, kSameRow, 0, 0}, TEXT_R("Exhaustive"),
    HEAD(1269, "Route Type"),
    {CtlRadio, 1148, "Fastest", kGroup, 0, 0}, {CtlRadio, 1149, "Shortest", kSameRow, 0, 0},
    HEAD(1270, "Freeways"),
    {CtlRadio, 1178, "Neutral (Fastest)", kGroup, 0, 0}, {CtlRadio, 1179, "Prefer", kSameRow, 0, 0},
    {CtlRadio, 1180, "Avoid", kSameRow, 0, 0},
    CHECK(1168, "Avoid Toll Roads"),
};
const DialogControl navigationControls[] = {
    HEAD(1268, "Navigation Pane"),
    CHECK(1156, "Large Format"), CHECK(1158, "Show Automatically"), CHECK(1007, "Show ETA"),
    HEAD(1269, "Voice Prompts (seconds)"),
    TEXT("Start:"), {CtlNumber, 1134, nullptr, kSameRow, 50, 0}, {CtlSpin, 1141, nullptr, kSameRow, 0, 0},
    {CtlStatic, -1, "At:", kSameRow, 0, 0}, {CtlNumber, 1137, nullptr, kSameRow, 50, 0},
    {CtlSpin, 1142, nullptr, kSameRow, 0, 0},
    CHECK(1267, "Turn at Next Street Prompt"), CHECK(1242, "Recite Route Step Text"),
    HEAD(1270, "Voiced Status Update"),
    CHECK(1255, "Time"), {CtlCheck, 1260, "Speed", kSameRow, 0, 0}, {CtlCheck, 1262, "Hdg/Loc", kSameRow, 0, 0},
    CHECK(1263, "ETA"), {CtlCheck, 1264, "Altitude", kSameRow, 0, 0}, {CtlCheck, 1265, "Next Turn", kSameRow, 0, 0},
};
// The slider numbers do not follow the order on screen: 1043 is red, 1041 green and 1042 blue. The
// code that reads and sets them depends on this pairing.
const DialogControl colourControls[] = {
    {CtlRadio, 1159, "Normal", kGroup, 0, 0}, {CtlRadio, 1160, "Night", kSameRow, 0, 0},
    {CtlCustom, 1006, "LVQX", kExpand, 0, 120},
    TEXT("RED"), {CtlSlider, 1043, nullptr, kSameRow, 0, 0},
    TEXT("GREEN"), {CtlSlider, 1041, nullptr, kSameRow, 0, 0},
    TEXT("BLUE"), {CtlSlider, 1042, nullptr, kSameRow, 0, 0},
};
// The radio buttons must stay numbered in sequence from 1144, because the button index is found by
// subtracting 1144: 1147 is index 3, labelled "4".
const DialogControl buttonControls[] = {
    HEAD(1268, "Button"),
    {CtlRadio, 1144, "1", kGroup, 0, 0}, {CtlRadio, 1145, "2", kSameRow, 0, 0}, {CtlRadio, 1146, "3", kSameRow, 0, 0},
    {CtlRadio, 1147, "4", kSameRow, 0, 0}, {CtlRadio, 1148, "5", kSameRow, 0, 0}, {CtlRadio, 1149, "6", kSameRow, 0, 0},
    HEAD(1269, "Function"),
    {CtlList, 1030, nullptr, kExpand, 0, 0},
    CHECK(1007, "Use as Global Hot Keys"),
};
const DialogControl soundControls[] = {
    HEAD(1268, "Sound Events"),
    {CtlCombo, 1017, nullptr, 0, 0, 0},
    {CtlList, 1030, nullptr, kExpand, 0, 0},
    {CtlButton, 1165, "Test", 0, 0, 0},
    CHECK(1007, "Alert Speed Above"), {CtlNumber, 1031, nullptr, kSameRow, 50, 0}, {CtlSpin, 1140, nullptr, kSameRow, 0, 0},
    HEAD(1269, "Voice"),
    TEXT("Off"), {CtlSlider, 1163, nullptr, kSameRow, 0, 0}, TEXT_R("Loud"),
    TEXT("Slow"), {CtlSlider, 1164, nullptr, kSameRow, 0, 0}, TEXT_R("Fast"),
};

// The length comes from sizeof, so the argument must be the array itself; a pointer would give a
// wrong count.
#define TEMPLATE(res, title, controls) \
  DialogTemplate{res, title, controls, int(sizeof controls / sizeof controls[0]), true, settingsMenuBar}

// The templates are static, so the returned reference stays good after the call. RunSettings asks
// only for numbers that PageOf knows, so the final return is a fallback it does not reach.
const DialogTemplate& TemplateOf(int command) {
  static const DialogTemplate templates[8] = {
      TEMPLATE(113, "Map Features", mapFeatureControls),
      TEMPLATE(143, "Program Options", programControls),
      TEMPLATE(139, "GPS Options", gpsControls),
      TEMPLATE(170, "Routing Options", routingControls),
      TEMPLATE(148, "Navigation Options", navigationControls),
      TEMPLATE(122, "Map Colors", colourControls),
      TEMPLATE(150, "Hardware Buttons", buttonControls),
      TEMPLATE(156, "Sounds", soundControls),
  };
  for (int i = 0; i < 8; i++)
    if (pages[i].command == command)
      return templates[i];
  return templates[0];
}

// "Auto-Detect" takes row 0 of the Baud list, so rate i stands in row i + 1, and a stored rate of
// 0 means automatic.
const uint32_t baudRates[] = {2400, 4800, 9600, 14400, 19200, 38400, 56000, 57600, 115200, 128000, 256000};


// Holds the page's command number, not an index, and 0 when no page is open. PageProc needs it to
// tell apart control numbers that several pages share.
int currentPage = 0;
// While set, Close ends the page without copying its controls into the settings. Each page clears
// it when it opens.
bool skipReadBack = false;
int selectedButton = 0;    // Hardware Buttons page
int selectedEvent = 0;     // Sounds page, kept while the program runs
int selectedColour = 0;    // Map Colors page
// Refilled by RunSettings just before the Sounds page opens. The page puts "NONE" in row 0, so
// file i stands in row i + 1.
StringList soundFiles;

// ---------------------------------------------------------------------------

uint8_t* WorkingColours() { return state.colours + (settings.nightColours ? 78 : 0); }

// A value at or above top is shown as "NONE". Fields without such a state pass 100000, far above
// their spin range, so that a number appears.
void ShowNumberField(Window* dlg, int field, int spin, int value, int top) {
  SetPosition(dlg, spin, value);
  if (value >= top)
    SetItemText(dlg, field, "NONE");
  else {
    MapString s(value);
    SetItemText(dlg, field, s.text);
  }
}

// The reverse of ShowNumberField: "NONE" becomes top, and a negative number becomes the fallback.
// Callers clamp the result to the field's range themselves.
int ReadNumberField(Window* dlg, int field, int top, int fallback) {
  char text[32];
  GetItemText(dlg, field, text, sizeof text);
  if (std::strcmp(text, "NONE") == 0)
    return top;
  const int32_t v = ParseDecimal(text, 0);
  return v < 0 ? fallback : v;
}

void ShowColourSliders(Window* dlg) {
  // Each colour takes three bytes, so colour 4 starts at byte 12 with blue, then green at 13 and
  // red at 14. The night set begins 78 bytes after the normal one, which leaves room for 26
  // colours.
  const uint8_t* c = WorkingColours() + selectedColour * 3;  // blue, green, red
  SetPosition(dlg, 1043, c[2]);
  SetPosition(dlg, 1041, c[1]);
  SetPosition(dlg, 1042, c[0]);
}

// Sets the boxes listed in the page's table first, then the controls special to the page.
// ReadBackPage is its counterpart, so a control added to one usually needs the other.
void InitPage(Window* dlg) {
  const int command = currentPage;
  if (const CheckTable* t = CheckTableOf(command))
    for (int i = 0; i < t->count; i++)
      SetCheck(dlg, t->rows[i].control, SettingByte(t->rows[i].byte) != 0);
  switch (command) {
    case 40108:
      SetRange(dlg, 1177, 0, 4);
      SetPosition(dlg, 1177, std::min<int>(settings.routeEffort, 4));
      SetCheck(dlg, settings.routeShortest ? 1149 : 1148, true);
      // The three radio buttons are numbered in the order of the setting: 0 gives 1178 Neutral, 1
      // gives 1179 Prefer, 2 gives 1180 Avoid. The limit of 2 keeps a larger stored value within
      // them.
      SetCheck(dlg, 1178 + std::min<int>(settings.freeways, 2), true);
      break;
    case 40109:
      SetRange(dlg, 1141, 15, 240);
      SetRange(dlg, 1142, 15, 120);
      // 240 is both the top of the spin range and the value shown as "NONE"; for the second field
      // that value is 120.
      ShowNumberField(dlg, 1134, 1141, settings.promptStartSeconds, 240);
      ShowNumberField(dlg, 1137, 1142, settings.promptAtSeconds, 120);
      break;
    case 40065: {
      FillPortList(dlg);
      ListAdd(dlg, 1018, "Auto-Detect");
      // Stays 0, the "Auto-Detect" row, if the stored rate is not in the table. A stored 9600 is
      // entry 2 and selects row 3.
      int baudIndex = 0;
      for (size_t i = 0; i < sizeof baudRates / sizeof baudRates[0]; i++) {
        MapString s{int32_t(baudRates[i])};
        ListAdd(dlg, 1018, s.text);
        if (baudRates[i] == settings.gpsBaudRate)
          baudIndex = int(i) + 1;
      }
      ListSelect(dlg, 1018, baudIndex);
      SetRange(dlg, 1184, 10, 256);
      ShowNumberField(dlg, 1183, 1184, settings.logFileSizeK, 100000);
      break;
    }
    case 40036: {
      SetCheck(dlg, settings.nightColours ? 1160 : 1159, true);
      Window* list = GetDialogItem(dlg, 1006);
      SendMessage(list, LV_SETICONS, 16, 0);
      // The list gets only a count of rows. It asks for names and colour samples through
      // LVN_GETTEXT and LVN_DRAWICON, which PageProc answers.
      SendMessage(list, LV_SETCOUNT, kNamedColours, 0);
      SendMessage(list, LV_SETCURRENT, uintptr_t(selectedColour), 0);
      SendMessage(list, LV_SETSTATE, uintptr_t(selectedColour), 1);
      for (int id : {1043, 1041, 1042})
        SetRange(dlg, id, 0, 255);
      ShowColourSliders(dlg);
      break;
    }
    case 40112:
      for (int i = 0; i < kButtonFunctionCount; i++)
        ListAdd(dlg, 1030, buttonFunctionNames[i]);
      SetCheck(dlg, 1144 + selectedButton, true);
      // The names were added in the order of their function numbers, so the stored number is also
      // the row.
      ListSelect(dlg, 1030, settings.buttonFunction[selectedButton]);
      SetCheck(dlg, 1007, settings.globalHotKeys != 0);
      // The page takes the hardware buttons for itself so that a press arrives as WM_HOTKEY and
      // selects that button. ReadBackPage gives them back.
      for (int i = 0; i < kHardwareButtons; i++)
        RegisterHotKey(dlg, i);
      break;
    case 40161: {
      for (const char* name : soundEventNames)
        ListAdd(dlg, 1017, name);
      ListSelect(dlg, 1017, selectedEvent);
      ListAdd(dlg, 1030, "NONE");
      for (int32_t i = 0; i < soundFiles.count; i++)
        ListAdd(dlg, 1030, soundFiles[i]);
      // The list of choices may be shorter than the event's index. An event without an entry, or
      // with a file no longer found, falls back to row 0, "NONE".
      const char* chosen = selectedEvent < state.soundChoices.count ? state.soundChoices[selectedEvent] : "";
      const int at = chosen && *chosen ? ListFind(dlg, 1030, chosen) : 0;
      ListSelect(dlg, 1030, at < 0 ? 0 : at);
      SetCheck(dlg, 1007, settings.speedAlert != 0);
      SetRange(dlg, 1140, 1, 150);
      ShowNumberField(dlg, 1031, 1140, settings.speedAlertLimit, 100000);
      SetRange(dlg, 1163, 0, 9);
      SetPosition(dlg, 1163, std::min<int>(settings.voiceVolume, 9));
      SetRange(dlg, 1164, 0, 9);
      SetPosition(dlg, 1164, std::min<int>(settings.speechSpeed, 9));
      break;
    }
    default:
      break;
  }
}

// Reads the page back into the settings; `cancelled` for the cancel button.
void ReadBackPage(Window* dlg, bool cancelled) {
  // This runs for Cancel as well as OK. The flag is looked at on the Sounds page alone; the other
  // pages store their values either way.
  const int command = currentPage;
  if (const CheckTable* t = CheckTableOf(command))
    for (int i = 0; i < t->count; i++)
      SettingByte(t->rows[i].byte) = GetCheck(dlg, t->rows[i].control) ? 1 : 0;
  switch (command) {
    case 40108:
      settings.routeShortest = GetCheck(dlg, 1149) ? 1 : 0;
      settings.freeways = GetCheck(dlg, 1180) ? 2 : GetCheck(dlg, 1179) ? 1 : 0;
      break;
    case 40109:
      // "NONE" is read as 240, so it is stored as the top value and shown as "NONE" again next
      // time. The clamp also keeps the number within a byte.
      settings.promptStartSeconds = uint8_t(std::clamp(ReadNumberField(dlg, 1134, 240, 60), 0, 240));
      settings.promptAtSeconds = uint8_t(std::clamp(ReadNumberField(dlg, 1137, 120, 15), 0, 120));
      break;
    case 40065: {
      {
        // The field is read before the lock is taken, so the lock covers only the assignment.
        const MapString port = PortFromField(dlg);
        ProgramLockGuard lock;
        state.gpsPortName = port;
      }
      const int baud = ListSelection(dlg, 1018);
      // Undoes the shift made by the "Auto-Detect" row: row 3 gives baudRates[2], 9600. Row 0 or
      // no selection stores 0.
      settings.gpsBaudRate = baud > 0 && baud <= int(sizeof baudRates / sizeof baudRates[0]) ? baudRates[baud - 1] : 0;
      const int size = ReadNumberField(dlg, 1183, 256, settings.logFileSizeK);
      settings.logFileSizeK = uint16_t(std::clamp(size, 10, 256));
      break;
    }
    case 40112:
      settings.globalHotKeys = GetCheck(dlg, 1007) ? 1 : 0;
      // Releases what InitPage registered. This has to happen before RunSettings takes the buttons
      // again for global use.
      for (int i = 0; i < kHardwareButtons; i++)
        UnregisterHotKey(dlg, i);
      break;
    case 40161:
      if (!cancelled) {
        settings.speedAlert = GetCheck(dlg, 1007) ? 1 : 0;
        settings.speedAlertLimit = uint8_t(std::clamp(ReadNumberField(dlg, 1031, 150, settings.speedAlertLimit), 1, 150));
      }
      break;
    default:
      break;
  }
}

void RestoreDefaults(Window* dlg) {
  const int command = currentPage;
  // Colours are reset on the open page, so the sliders and list are refreshed here. The other
  // pages that have defaults are closed and opened again instead.
  if (command == 40036) {
    if (!ShowMessageBox(dlg, 3, textCaption, "Restore Default Colors?"))
      return;
    ResetColours();
    ShowColourSliders(dlg);
    InvalidateWindow(GetDialogItem(dlg, 1006), nullptr, true);
    return;
  }
  if (command == 40035 || command == 40065 || command == 40070) {
    ShowInfo("There are no defaults for these options");
    return;
  }
  if (!ConfirmRestoreDefaults())
    return;
  switch (command) {
    case 40108:
      settings.routeShortest = 0;
      settings.freeways = 0;
      settings.avoidTolls = 0;
      settings.routeEffort = 2;
      break;
    case 40109:
      settings.navPaneLarge = 1;
      settings.navPaneAutoShow = 1;
      settings.showEta = 0;
      settings.promptStartSeconds = 60;
      settings.promptAtSeconds = 15;
      // Going by the navigation rows, bytes 90 to 94 are the step text, Time, Speed, Hdg/Loc and
      // ETA. They are turned off, while altitude and next turn are turned on below.
      for (int b = 90; b <= 94; b++)
        SettingByte(b) = 0;
      settings.speakAltitude = 1;
      settings.speakNextTurn = 1;
      break;
    case 40112:
      for (int b = 32; b <= 39; b++)
        SettingByte(b) = 0;
      break;
    case 40161:
      if (resetSoundEventsHook)
        resetSoundEventsHook();
      settings.speechSpeed = 4;
      settings.voiceVolume = 4;
      settings.speedAlert = 0;
      break;
    default:
      break;
  }
  // The page opens again with the new values.
  skipReadBack = true;
  // The page's own command as the result makes RunSettings open the same page again. Ending
  // directly, without Close, keeps the old control values from overwriting the defaults.
  EndDialog(dlg, command);
}

// The controls are read before EndDialog, while the dialog and its contents are still there.
void Close(Window* dlg, intptr_t result, bool cancelled) {
  if (!skipReadBack)
    ReadBackPage(dlg, cancelled);
  EndDialog(dlg, result);
}

// One procedure serves all eight pages. Since they share control numbers, a case that belongs to
// one page tests currentPage before it acts.
intptr_t PageProc(Window* dlg, uint32_t msg, uintptr_t wp, intptr_t lp) {
  switch (msg) {
    case WM_INITDIALOG:
      messageOwner = dlg;
      skipReadBack = false;
      CheckMenuItem(dlg, currentPage, true);
      InitPage(dlg);
      return 1;
    case WM_HELP:
      ShowHelp();
      return 1;
    case WM_HOTKEY:
      // The Hardware Buttons page holds the buttons: a press picks its radio button.
      if (currentPage == 40112 && wp < 6) {
        // The old radio button is cleared before selectedButton changes, because its number is
        // computed from that variable.
        SetCheck(dlg, 1144 + selectedButton, false);
        selectedButton = int(wp);
        SetCheck(dlg, 1144 + selectedButton, true);
        ListSelect(dlg, 1030, settings.buttonFunction[selectedButton]);
      }
      return 1;
    case WM_HSCROLL: {
      const int id = int(lp), pos = int(wp);
      if (id == 1177) {
        settings.routeEffort = uint8_t(pos >= 5 ? 2 : pos);
      } else if (id == 1043 || id == 1041 || id == 1042) {
        // The slider writes straight into the colour set in use, so the change shows at once and
        // is not taken back by Cancel.
        uint8_t* c = WorkingColours() + selectedColour * 3;
        // Maps the slider to the byte order of a colour: 1043 red is byte 2, 1041 green is byte 1,
        // and 1042 blue is byte 0.
        c[id == 1043 ? 2 : id == 1041 ? 1 : 0] = uint8_t(std::clamp(pos, 0, 255));
        SendMessage(GetDialogItem(dlg, 1006), LV_REPAINT, uintptr_t(selectedColour), 0);
      } else if (id == 1163 || id == 1164) {
        if (id == 1163)
          settings.voiceVolume = uint8_t(pos);
        else
          settings.speechSpeed = uint8_t(pos);
        // Speech still running is stopped first, so moving the slider does not pile up samples and
        // the one heard uses the latest setting.
        StopSpeech();
        QueueText("testing");
        RequestDeferredSave(kSaveState);
      }
      return 1;
    }
    case WM_VSCROLL: {
      const int id = int(lp), pos = int(wp);
      // At the top of its range the spin control stands for "NONE", so the number in the field is
      // replaced by the word that ReadNumberField expects.
      if (id == 1141 && pos >= 240)
        SetItemText(dlg, 1134, "NONE");
      else if (id == 1142 && pos >= 120)
        SetItemText(dlg, 1137, "NONE");
      return 1;
    }
    case LVN_GETTEXT: {
      // The list passes the row in wp and, in lp, the address where the text pointer goes. A row
      // beyond the named colours leaves the slot untouched.
      auto** slot = reinterpret_cast<const char**>(lp);
      if (wp < uintptr_t(kNamedColours))
        *slot = colourNames[wp];
      return 1;
    }
    case LVN_DRAWICON: {
      auto* cell = reinterpret_cast<ListIconCell*>(lp);
      if (wp < uintptr_t(kNamedColours)) {
        // The stored order is blue, green, red, so the bytes are passed to Rgb in reverse.
        const uint8_t* c = WorkingColours() + wp * 3;
        CanvasFill(cell->canvas, UiRect{cell->left, cell->top, cell->right, cell->bottom}, Rgb(c[2], c[1], c[0]));
        CanvasFrame(cell->canvas, UiRect{cell->left, cell->top, cell->right, cell->bottom}, Rgb(0, 0, 0));
      }
      return 1;
    }
    case LVN_CURRENT:
      if (currentPage == 40036 && wp < uintptr_t(kNamedColours)) {
        selectedColour = int(wp);
        ShowColourSliders(dlg);
      }
      return 1;
    case WM_COMMAND: {
      const int id = LowWord(wp), code = HighWord(wp);
      // A page command with code 0 is a jump to another page. The current page is read back first,
      // so its changes are kept on the way.
      if (PageOf(id) && code == 0) {
        Close(dlg, id, false);
        return 1;
      }
      switch (id) {
        case IDOK:
          Close(dlg, IDOK, false);
          return 1;
        case IDCANCEL:
          Close(dlg, IDCANCEL, true);
          return 1;
        case 40022:
          ShowHelp();
          return 1;
        case 40158:
          RestoreDefaults(dlg);
          return 1;
        case 1189:
          if (currentPage == 40065 && ConfirmDelete("GPS Log"))
            ClearLog();
          return 1;
        case 1159:
        case 1160:
          if (currentPage == 40036) {
            settings.nightColours = id == 1160 ? 1 : 0;
            // The switch changes which colour set WorkingColours returns, so both the sliders and
            // the whole list have to be shown afresh.
            ShowColourSliders(dlg);
            InvalidateWindow(GetDialogItem(dlg, 1006), nullptr, true);
          }
          return 1;
        case 1144: case 1145: case 1146: case 1147: case 1148: case 1149:
          // The page test matters here: 1148 and 1149 are also the "Fastest" and "Shortest"
          // buttons of Routing Options.
          if (currentPage == 40112) {
            selectedButton = id - 1144;
            ListSelect(dlg, 1030, settings.buttonFunction[selectedButton]);
          }
          return 1;
        case 1030:
          if (code == CBN_SELCHANGE && currentPage == 40112) {
            const int f = ListSelection(dlg, 1030);
            if (f >= 0 && f < kButtonFunctionCount)
              settings.buttonFunction[selectedButton] = uint8_t(f);
          } else if (code == CBN_SELCHANGE && currentPage == 40161) {
            const int s = ListSelection(dlg, 1030);
            char name[256] = "";
            if (s > 0)
              ListItemText(dlg, 1030, s, name, sizeof name);
            // The list is filled up with blank entries until the event has one to replace. With 1
            // entry and event 3 selected, three are added, which makes index 3 valid.
            while (state.soundChoices.count <= selectedEvent)
              state.soundChoices.Add("");
            state.soundChoices.Replace(selectedEvent, name);
            RequestDeferredSave(kSaveState);
          }
          return 1;
        case 1017:
          if (code == CBN_SELCHANGE && currentPage == 40161) {
            // With nothing selected the list gives a negative row; it is raised to 0, as
            // selectedEvent is used as an index.
            selectedEvent = std::max(ListSelection(dlg, 1017), 0);
            const char* chosen = selectedEvent < state.soundChoices.count ? state.soundChoices[selectedEvent] : "";
            const int at = chosen && *chosen ? ListFind(dlg, 1030, chosen) : 0;
            ListSelect(dlg, 1030, at < 0 ? 0 : at);
          }
          return 1;
        case 1165:
          // Event n is queued as sound 50 + n, so event 2 plays as 52.
          QueueSound(50 + selectedEvent);
          return 1;
        default:
          return 0;
      }
    }
    default:
      return 0;
  }
}

}  // namespace

bool IsSettingsCommand(int command) { return PageOf(command) != nullptr; }

void ListSoundFiles(const char* folder) {
  // Emptied first because the folder is listed again each time the Sounds page opens. Only base
  // names are kept, and these are what the sound choices store.
  soundFiles.Empty();
  StringList files;
  FindFiles("*.wav", folder, files, false);
  for (int32_t i = 0; i < files.count; i++) {
    MapString name = BaseNameOf(files[i]);
    if (!name.IsEmpty())
      soundFiles.InsertSortedUnique(name.text);
  }
}

// Each page's result is the next command: a jump from GPS Options to Sounds returns 40161 and goes
// round again, while IDOK or IDCANCEL matches no page and ends the loop.
void RunSettings(int command) {
  uint8_t before[sizeof(Settings)];
  // Kept from before the first page, so that a single comparison at the end covers the changes of
  // all pages visited.
  std::memcpy(before, &settings, sizeof before);
  while (const Page* page = PageOf(command)) {
    currentPage = command;
    helpContext = page->context;
    // The program's own hold on the buttons must end before the page registers them for itself in
    // InitPage.
    if (command == 40112)
      ReleaseButtons();
    // InitPage fills its list from soundFiles, so the folder has to be read before the dialog
    // opens.
    if (command == 40161) {
      MapString folder = SoundFolder();
      ListSoundFiles(folder.text);
    }
    const intptr_t result = DialogBox(mainWindow, TemplateOf(command), PageProc, 0);
    // Taken again only after the page has closed and only if global hot keys are wanted; otherwise
    // the buttons stay released.
    if (command == 40112 && settings.globalHotKeys)
      TakeButtons();
    if (command == 40036)
      ApplyPalette();
    command = int(result);
  }
  currentPage = 0;
  // Compares the raw bytes, so a value changed and then set back on another visit asks for no
  // save.
  if (std::memcmp(before, &settings, sizeof before) != 0)
    RequestDeferredSave(kSaveState);
  AfterDialog();
  // The main window may have been closed while a page was open, so it is tested before its size is
  // asked for or anything is drawn.
  if (IsWindowAlive(mainWindow)) {
    if (surface.front) {
      // The palette may have changed: the pictures are made again with it.
      int32_t w, h;
      GetClientSize(mainWindow, w, h);
      SetUpSurface(w, h);
    }
    if (currentMap)
      Redraw(kRedrawFull);
  }
  RequestLayout();
}
