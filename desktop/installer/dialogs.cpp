// The installer's dialogs: progress (102), confirm download (107), target
// folder (110) and voice output (111).
#include <cstring>

#include "desktop/installer/loadwell.h"
#include "platform/base/registry.h"
#include "platform/ui/dialog.h"
#include "platform/ui/window.h"

// Builds the installer's dialogs from static control tables and moves their values to and from the
// shared installer state. The modal boxes report true only for IDOK. The confirm box can open the
// folder dialog on top of itself, and the folder and voice boxes share one procedure that checks
// the entry, keeps it in installer.targetFolder and saves it to the registry. The progress box is
// modeless: the sending loop calls UpdateProgress again and again, which creates the box when
// there is none and destroys it on code 101.
void (*progressShownHook)(Window* box) = nullptr;

namespace {

const DialogControl progressControls[] = {
    {CtlStatic, kIdStatus, "", 0, 260, 0},
    {CtlProgress, kIdProgressBar, "", 0, 260, 0},
    {CtlStatic, kIdPercent, "", 0, 0, 0},
};
const DialogTemplate progressDialog = {kDlgProgress, "Quillmere Map Installer", progressControls,
                                       int(sizeof progressControls / sizeof progressControls[0]), false, nullptr};

// kIdFolder is static text here but an edit field in the folder and voice dialogs, so this box
// only shows the folder and Change is the way to alter it.
const DialogControl confirmControls[] = {
    {CtlStatic, kIdQuestion, "", 0, 0, 0},
    {CtlStatic, kIdMapName, "", 0, 0, 0},
    {CtlStatic, -1, "Default Target Folder:", 0, 0, 0},
    {CtlStatic, kIdFolder, "", 0, 0, 0},
    {CtlButton, IDOK, "OK", kDefault, 0, 0},
    {CtlButton, IDCANCEL, "Cancel", kSameRow, 0, 0},
    {CtlButton, kIdChange, "Change", kSameRow, 0, 0},
};
const DialogTemplate confirmDialog = {kDlgConfirm, "Quillmere Map Installer", confirmControls,
                                      int(sizeof confirmControls / sizeof confirmControls[0]), false, nullptr};

const DialogControl targetControls[] = {
    {CtlStatic, kIdPrompt,
     "Enter the name of the FOLDER on the Pocket PC to which map files will be copied:", 0, 320, 0},
    {CtlEdit, kIdFolder, "", 0, 320, 0},
    {CtlButton, IDOK, "OK", kDefault, 0, 0},
    {CtlButton, kIdUseDefault, "Use Default", kSameRow, 0, 0},
    {CtlButton, IDCANCEL, "Cancel", kSameRow, 0, 0},
};
const DialogTemplate targetDialog = {kDlgTarget, "Quillmere Map Installer", targetControls,
                                     int(sizeof targetControls / sizeof targetControls[0]), false, nullptr};

// The folder field and Use Default carry the same ids as in targetControls, because TargetProc
// serves both tables.
const DialogControl voiceControls[] = {
    {CtlStatic, -1, "Do you want VOICE OUTPUT (for navigation) ?", 0, 0, 0},
    {CtlStatic, -1,
     "Speech output requires the file: zEdaze.mlp to be present on the device. This can be anywhere, "
     "including on a flash card.",
     0, 0, 0},
    {CtlEdit, kIdFolder, "", 0, 320, 0},
    {CtlButton, kIdUseDefault, "Use Default", 0, 0, 0},
    {CtlButton, IDOK, "Yes", kSameRow | kDefault, 0, 0},
    {CtlButton, IDCANCEL, "No", kSameRow, 0, 0},
};
const DialogTemplate voiceDialog = {kDlgVoice, "Quillmere Map Installer", voiceControls,
                                    int(sizeof voiceControls / sizeof voiceControls[0]), false, nullptr};

intptr_t ProgressProc(Window*, uint32_t message, uintptr_t wParam, intptr_t) {
  // Closing the box does not stop the copy.
  if (message == WM_COMMAND && LowWord(wParam) == IDCANCEL) return 1;
  return message == WM_INITDIALOG;
}

// The target folder dialog and the voice output dialog (Yes as OK, No as Cancel).
intptr_t TargetProc(Window* dialog, uint32_t message, uintptr_t wParam, intptr_t) {
  if (message == WM_INITDIALOG) {
    SetItemTextUtf8(dialog, kIdFolder, installer.targetFolder.c_str());
    return 1;
  }
  if (message != WM_COMMAND) return 0;
  int id = LowWord(wParam);
  if (id == kIdUseDefault) {
    // Use Default goes on as OK, so the default folder passes the same check and is stored the
    // same way as a typed one.
    SetItemTextUtf8(dialog, kIdFolder, kDefaultTarget);
    id = IDOK;
  }
  if (id == IDOK) {
    // At most 400 characters.
    char folder[4 * 400 + 1];
    GetItemTextUtf8(dialog, kIdFolder, folder, sizeof folder);
    // Counts characters, not bytes: UTF-8 continuation bytes have the top bits 10 and are skipped,
    // so the two bytes C3 A9 count once. The cut falls on the first byte of character 401, which
    // keeps character 400 whole.
    for (int i = 0, characters = 0; folder[i]; i++) {
      if ((static_cast<unsigned char>(folder[i]) & 0xC0) != 0x80 && ++characters > 400) {
        folder[i] = 0;
        break;
      }
    }
    // Without a link any folder is accepted here, since it cannot be looked up; SendFile checks
    // again once connected. With a link, a folder that is not found leaves the dialog open for
    // another try.
    if (TargetFolderExists(folder)) {
      if (!installer.targetFolder.Equals(folder)) {
        installer.targetFolder = folder;
        platform::RegSetString(platform::RegCurrentUser, kInstallerKey, "Target", folder);
      }
      EndDialog(dialog, IDOK);
    } else {
      MapString prompt = MapString("'") + folder + "' not found. Please enter the name of a folder on the Pocket PC";
      SetItemTextUtf8(dialog, kIdPrompt, prompt.c_str());
    }
    return 1;
  }
  if (id == IDCANCEL) {
    EndDialog(dialog, IDCANCEL);
    return 1;
  }
  return 0;
}

intptr_t ConfirmProc(Window* dialog, uint32_t message, uintptr_t wParam, intptr_t) {
  if (message == WM_INITDIALOG) {
    MapString question = "Do you want to download this map to your Pocket PC";
    // The caller has already waited briefly for the link, so linkUp tells whether the map can go
    // now or has to be queued.
    if (!installer.linkUp) question += " (on next connection)";
    question += " ?";
    SetItemTextUtf8(dialog, kIdQuestion, question.c_str());
    SetItemTextUtf8(dialog, kIdMapName, BaseNameOf(installer.filePath.c_str()).c_str());
    SetItemTextUtf8(dialog, kIdFolder, installer.targetFolder.c_str());
    return 1;
  }
  if (message == WM_COMMAND && LowWord(wParam) == kIdChange) {
    // The folder dialog has already stored the new folder when it returns true; after a cancel the
    // shown text is still right.
    if (AskTargetFolder()) SetItemTextUtf8(dialog, kIdFolder, installer.targetFolder.c_str());
    return 1;
  }
  // OK and Cancel are not handled here; 0 leaves them to the dialog layer.
  return 0;
}

}  // namespace

bool ConfirmDownload() { return DialogBox(nullptr, confirmDialog, ConfirmProc, 0) == IDOK; }

bool AskTargetFolder() { return DialogBox(nullptr, targetDialog, TargetProc, 0) == IDOK; }

bool AskVoiceOutput() { return DialogBox(nullptr, voiceDialog, TargetProc, 0) == IDOK; }

// Code 101 closes the box, 0 to 100 sets the percentage, and a null status or caption leaves that
// text as it is.
void UpdateProgress(int code, const char* status, const char* caption) {
  if (code == 101) {
    if (installer.progressBox) DestroyModelessDialog(installer.progressBox);
    installer.progressBox = nullptr;
    return;
  }
  // What the box shows; a text is set again only when it changes.
  static MapString shownStatus, shownCaption;
  static int shownPercent = -1;
  if (!installer.progressBox) {
    // The remembered values outlive the box, so they are reset with each new one; otherwise a
    // second file with the same caption would leave the new box without it. -1 makes even 0
    // percent count as a change.
    installer.progressBox = CreateModelessDialog(nullptr, progressDialog, ProgressProc, 0);
    shownStatus.Clear();
    shownCaption.Clear();
    shownPercent = -1;
  }
  Window* box = installer.progressBox;
  if (status && !shownStatus.Equals(status)) {
    SetItemTextUtf8(box, kIdStatus, status);
    shownStatus = status;
  }
  if (caption && !shownCaption.Equals(caption)) {
    SetWindowTitle(box, caption);
    shownCaption = caption;
  }
  if (code >= 0 && code <= 100 && code != shownPercent) {
    SetItemTextUtf8(box, kIdPercent, PercentText(code).c_str());
    SetPosition(box, kIdProgressBar, code);
    shownPercent = code;
  }
  // The copy loop calls this function directly and runs no message loop of its own, so the box is
  // repainted and answers only through this call.
  PumpMessages();
  if (progressShownHook) progressShownHook(box);
}
