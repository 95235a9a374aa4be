// The list control "LVQX".
#include "display/listview.h"

#include <algorithm>
#include <cstring>

#include "core/fatal.h"
#include "platform/ui/window.h"

// Shows a scrolling list that stores no row content: it keeps a count, one selection byte per row
// and the scroll position, and asks the parent for texts and icons while painting. ListProc
// receives the window messages and hands them to the helpers with the record held in the window
// data. Layout derives the row metrics and a fresh selection array, and is needed after a change
// of count or icon size. Whatever moves the first visible row clamps it to 0..maxFirst and then
// updates the scroll bar. Notifications go out through SendMessage, so the parent's handler runs
// before the sending helper continues.
static ListControl* Record(Window* w) { return static_cast<ListControl*>(GetWindowData(w)); }

ListControl* ListControlOf(Window* w) { return Record(w); }

static void Notify(ListControl* lc, uint32_t msg, uintptr_t wp, intptr_t lp) {
  if (lc->parent)
    SendMessage(lc->parent, msg, wp, lp);
}

// Client coordinates relative to the first visible row: with first 3 and a row height of 17, row 5
// spans 34 to 51. A row scrolled off the top would get a negative top.
static UiRect RowRect(ListControl* lc, int32_t row) {
  const int32_t top = (row - lc->first) * lc->rowHeight;
  return UiRect{0, top, lc->clientWidth, top + lc->rowHeight};
}

static void RepaintRow(ListControl* lc, int32_t row) {
  if (row < lc->first || row >= lc->count || lc->rowHeight <= 0)
    return;
  UiRect r = RowRect(lc, row);
  if (r.top >= lc->clientHeight)
    return;
  InvalidateWindow(lc->window, &r, true);
}

// Restores the limits after the count or page size changed. maxFirst has to be computed first
// because the clamp of first uses it: 20 rows with 6 to a page give maxFirst 14, and a list
// shorter than a page gives 0.
static void UpdateScroll(ListControl* lc) {
  lc->maxFirst = std::max(lc->count - lc->pageRows, 0);
  lc->first = std::clamp(lc->first, 0, lc->maxFirst);
  lc->current = lc->count > 0 ? std::min(lc->current, lc->count - 1) : 0;
  SetScrollBar(lc->window, 0, std::max(lc->count - 1, 0), lc->pageRows, lc->first);
}

static void ReadClient(ListControl* lc) {
  GetClientSize(lc->window, lc->clientWidth, lc->clientHeight);
  // Counts whole rows, so 100 pixels at 17 per row give 5. The minimum of 1 keeps paging and
  // BringIntoView working in a window lower than one row.
  lc->pageRows = lc->rowHeight > 0 ? std::max(lc->clientHeight / lc->rowHeight, 1) : 1;
}

static void Layout(ListControl* lc) {
  // The flags are sized to the count, so they are rebuilt here and the former selection is lost.
  FreeAndClear(lc->selected);
  if (lc->count > 0) {
    lc->selected = static_cast<uint8_t*>(heapAllocate(size_t(lc->count)));
    // When memory runs out the list becomes empty, because other code indexes selected up to count
    // without testing the pointer.
    if (lc->selected)
      std::memset(lc->selected, 0, size_t(lc->count));
    else
      lc->count = 0;
  }
  lc->first = lc->current = 0;
  // The taller of icon and text decides the line, plus one pixel of spacing. A 16 pixel icon with
  // 13 pixel text gives 17, an iconTop of 0 and a textTop of 2.
  lc->lineHeight = std::max(lc->iconSize, lc->textHeight) + 1;
  lc->rowHeight = lc->linesPerRow * lc->lineHeight;
  lc->iconTop = (lc->lineHeight - lc->iconSize) / 2;
  lc->textTop = (lc->lineHeight - lc->textHeight) / 2;
  ReadClient(lc);
  UpdateScroll(lc);
  InvalidateWindow(lc->window, nullptr, true);
}

static void BringIntoView(ListControl* lc, int32_t index) {
  int32_t first = lc->first;
  // Scrolls by the least amount: an index above the page becomes its first row, one below it the
  // last. With 5 rows shown from row 0, index 7 moves first to 3, so rows 3 to 7 are visible.
  if (index < first)
    first = index;
  else if (index >= first + lc->pageRows)
    first = index - lc->pageRows + 1;
  first = std::clamp(first, 0, lc->maxFirst);
  if (first != lc->first) {
    lc->first = first;
    SetScrollBar(lc->window, 0, std::max(lc->count - 1, 0), lc->pageRows, lc->first);
    InvalidateWindow(lc->window, nullptr, true);
  }
}

static bool MultipleNow(ListControl* lc) {
  return lc->selectionMode == 2 || (lc->selectionMode == 0 && KeyIsDown(VK_CONTROL));
}

// Moves the current row and adjusts the selection. In multiple selection a tap toggles the row,
// while a key moves the current row and leaves the flags alone; otherwise the target becomes the
// sole selected row.
static void Select(ListControl* lc, int32_t index, bool byTap) {
  if (lc->count <= 0)
    return;
  index = std::clamp(index, 0, lc->count - 1);
  // An arrow key at either end clamps back to the current row and stops here, without a
  // notification. A tap goes on, since it may have to toggle the same row or report it again.
  if (!byTap && index == lc->current)
    return;
  if (!MultipleNow(lc)) {
    for (int32_t i = 0; i < lc->count; i++) {
      if (i != index && (lc->selected[i] & 1)) {
        lc->selected[i] &= uint8_t(~1);
        RepaintRow(lc, i);
      }
    }
    lc->selected[index] |= 1;
  } else if (byTap) {
    lc->selected[index] ^= 1;
  }
  const int32_t old = lc->current;
  lc->current = index;
  RepaintRow(lc, old);
  RepaintRow(lc, index);
  BringIntoView(lc, index);
  // Sent last, so a parent that queries the control from its handler already sees the new current
  // row and flags.
  Notify(lc, LVN_CURRENT, uintptr_t(index), 0);
}

static void Erase(ListControl* lc, UiCanvas* canvas) {
  if (lc->stripeGroup > 0 && lc->rowHeight > 0) {
    if (!lc->stripeBrush0) {
      lc->stripeBrush0 = Rgb(216, 216, 255);
      lc->stripeBrush1 = Rgb(255, 255, 200);
    }
    for (int32_t top = 0, r = lc->first; top < lc->clientHeight; top += lc->rowHeight, r++) {
      // Uses the absolute row number, so stripes move with the rows when scrolling. With a group
      // of 2, rows 0 and 1 take the first colour, rows 2 and 3 the second. The stripes continue
      // below the last row.
      const bool odd = ((r / lc->stripeGroup) & 1) != 0;
      CanvasFill(canvas, UiRect{0, top, lc->clientWidth, top + lc->rowHeight}, odd ? lc->stripeBrush1 : lc->stripeBrush0);
    }
  } else {
    CanvasFill(canvas, UiRect{0, 0, lc->clientWidth, lc->clientHeight}, kSysWindow);
  }
}

static void Paint(ListControl* lc, UiPaint* paint) {
  if (lc->rowHeight <= 0)
    return;
  for (int32_t r = lc->first; r < lc->count; r++) {
    const int32_t rowTop = (r - lc->first) * lc->rowHeight;
    if (rowTop >= paint->rect.bottom || rowTop >= lc->clientHeight)
      break;
    if (rowTop + lc->rowHeight <= paint->rect.top)
      continue;
    const bool sel = lc->selected && (lc->selected[r] & 1);
    const uint32_t textColour = sel ? kSysHighlightText : kSysWindowText;
    int32_t textLeft = 1;
    if (lc->iconSize > 0) {
      if (lc->imageList) {
        // Preset to -1 so that a parent that leaves the value alone gets no icon. Otherwise
        // 0x00020005 means image 5 with overlay 2 drawn over it; overlay 0 means none.
        int32_t icon = -1;
        Notify(lc, LVN_GETICON, uintptr_t(r), intptr_t(&icon));
        if (icon >= 0) {
          const int image = int(int16_t(icon & 0xFFFF));
          const int overlay = int(int16_t((uint32_t(icon) >> 16) & 0xFFFF));
          CanvasImageCell(paint->canvas, lc->imageList, lc->iconSize, image, 1, rowTop + lc->iconTop);
          if (overlay > 0)
            CanvasImageCell(paint->canvas, lc->imageList, lc->iconSize, overlay, 1, rowTop + lc->iconTop);
        }
      } else {
        ListIconCell cell{paint->canvas, 1, rowTop + lc->iconTop, lc->iconSize + 1, rowTop + lc->iconTop + lc->iconSize};
        Notify(lc, LVN_DRAWICON, uintptr_t(r), intptr_t(&cell));
      }
      textLeft = lc->iconSize + 3;
    }
    // Six is the limit because LVN_GETTEXT + 6 equals LVN_GETICON, so a seventh line would be sent
    // as an icon request.
    for (int32_t k = 0; k < lc->linesPerRow && k < 6; k++) {
      const char* text = nullptr;
      Notify(lc, LVN_GETTEXT + uint32_t(k), uintptr_t(r), intptr_t(&text));
      if (!text)
        continue;
      const int32_t top = rowTop + k * lc->lineHeight + lc->textTop;
      const int32_t width = TextWidth(text, false);
      if (textLeft >= lc->clientWidth)
        continue;
      // The highlight covers the text with two pixels on each side, cut at the window edge, and
      // not the whole row.
      UiRect box{textLeft - 2, top, std::min(textLeft + width + 2, lc->clientWidth), top + lc->textHeight};
      if (sel)
        CanvasFill(paint->canvas, box, lc->highlightBrush);
      CanvasText(paint->canvas, text, UiRect{textLeft, top, lc->clientWidth, top + lc->textHeight}, textColour, false);
    }
    if (lc->hasFocus && r == lc->current)
      CanvasFocusRect(paint->canvas, UiRect{0, rowTop, lc->clientWidth, rowTop + lc->lineHeight});
  }
}

static void PenDown(ListControl* lc, int32_t x, int32_t y) {
  if (!lc->hasFocus)
    SetFocusTo(lc->window);
  // Sent before the row is looked up, so a tap on the blank space below the last row is reported
  // too.
  Notify(lc, LVN_TAPPED, 0, 0);
  if (lc->rowHeight <= 0)
    return;
  const int32_t row = lc->first + y / lc->rowHeight;
  if (row < 0 || row >= lc->count)
    return;
  Select(lc, row, true);
  if (TapAndHold(lc->window, x, y)) {
    // A second selection by tap undoes the toggle of multiple selection.
    Select(lc, row, true);
    // Computed after Select, which may have scrolled the list, so the point lies at the row's
    // present bottom edge, just right of the icon.
    UiPoint p = ClientToScreen(lc->window, UiPoint{lc->iconSize + 2, (row - lc->first + 1) * lc->rowHeight});
    Notify(lc, LVN_HOLD, uintptr_t(row), MakeLParam(p.x, p.y));
  }
}

static void Scroll(ListControl* lc, int code, int pos) {
  int32_t first = lc->first;
  switch (code) {
    case SB_LINEUP: first--; break;
    case SB_LINEDOWN: first++; break;
    // A page step is one row short of the page, so one row stays visible as context; a one-row
    // page still moves by 1.
    case SB_PAGEUP: first -= std::max(lc->pageRows - 1, 1); break;
    case SB_PAGEDOWN: first += std::max(lc->pageRows - 1, 1); break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: first = pos; break;
    case SB_TOP: first = 0; break;
    case SB_BOTTOM: first = lc->maxFirst; break;
    default: return;
  }
  first = std::clamp(first, 0, lc->maxFirst);
  if (first != lc->first) {
    lc->first = first;
    SetScrollBar(lc->window, 0, std::max(lc->count - 1, 0), lc->pageRows, lc->first);
    InvalidateWindow(lc->window, nullptr, true);
  }
  if (!lc->hasFocus)
    SetFocusTo(lc->window);
  Notify(lc, LVN_TAPPED, 0, 0);
}

static intptr_t ListProc(Window* w, uint32_t msg, uintptr_t wp, intptr_t lp) {
  ListControl* lc = Record(w);
  if (msg == WM_CREATE) {
    lc = static_cast<ListControl*>(heapAllocate(sizeof(ListControl)));
    if (!lc)
      return 0;  // a plain window
    std::memset(lc, 0, sizeof *lc);
    lc->window = w;
    lc->parent = GetParentWindow(w);
    lc->highlightBrush = kSysHighlight;
    lc->linesPerRow = 1;
    lc->textHeight = SystemFontHeight();
    // The record is attached before Layout, so messages arriving while Layout works on the window
    // already find it.
    SetWindowData(w, lc);
    Layout(lc);
    return 0;
  }
  if (!lc)
    return 0;
  switch (msg) {
    case WM_DESTROY:
      if (lc->imageList)
        FreeImage(lc->imageList);
      FreeAndClear(lc->selected);
      SetWindowData(w, nullptr);
      heapFree(lc);
      return 0;
    case WM_ERASEBKGND:
      Erase(lc, reinterpret_cast<UiCanvas*>(lp));
      return 1;
    case WM_PAINT:
      Paint(lc, reinterpret_cast<UiPaint*>(lp));
      return 0;
    case WM_SIZE: {
      ReadClient(lc);
      UpdateScroll(lc);
      // A smaller window could push the current row out of the page, so it is scrolled back into
      // view.
      if (lc->count > 0)
        BringIntoView(lc, lc->current);
      InvalidateWindow(w, nullptr, true);
      return 0;
    }
    case WM_ACTIVATE:
      SetFocusTo(w);
      return 0;
    case WM_SETFOCUS:
      lc->hasFocus = true;
      RepaintRow(lc, lc->current);
      return 0;
    case WM_KILLFOCUS:
      lc->hasFocus = false;
      RepaintRow(lc, lc->current);
      return 0;
    case WM_LBUTTONDOWN:
      PenDown(lc, SignedLow(lp), SignedHigh(lp));
      return 0;
    case WM_KEYDOWN:
      switch (int(wp)) {
        case VK_HOME: Select(lc, 0, false); break;
        case VK_END: Select(lc, lc->count - 1, false); break;
        case VK_UP: Select(lc, lc->current - 1, false); break;
        case VK_DOWN: Select(lc, lc->current + 1, false); break;
        default: break;
      }
      // The parent receives the keys as well, including those the list has just acted on.
      if (lc->parent)
        SendMessage(lc->parent, WM_KEYDOWN, wp, lp);
      return 0;
    case WM_VSCROLL:
      Scroll(lc, LowWord(wp), HighWord(wp));
      return 0;
    case WM_GETDLGCODE:
      // Asks a dialog to leave the arrow keys to the list instead of using them to move the focus.
      return DLGC_WANTARROWS;
    case LV_SETICONS: {
      if (lc->imageList)
        FreeImage(lc->imageList);
      lc->imageList = 0;
      int32_t size = int32_t(wp);
      if (size == 15)
        size = 16;
      lc->iconSize = size;
      if (size > 0 && lp)
        lc->imageList = LoadImageFile(reinterpret_cast<const char*>(lp));
      // The icon size changes the line height, so everything is laid out anew, which also clears
      // the selection and returns to the top.
      Layout(lc);
      return 0;
    }
    case LV_SETCOUNT:
      lc->count = std::max<int32_t>(int32_t(wp), 0);
      Layout(lc);
      return 0;
    case LV_SETLINES:
      lc->linesPerRow = std::max<int32_t>(int32_t(wp), 1);
      lc->stripeGroup = std::max<int32_t>(int32_t(lp), 0);
      // Lines per row do not affect the line height or the number of flags, so a full Layout is
      // avoided and the selection survives.
      lc->rowHeight = lc->linesPerRow * lc->lineHeight;
      ReadClient(lc);
      UpdateScroll(lc);
      InvalidateWindow(w, nullptr, true);
      return 0;
    case LV_SETSTATE:
      // Sets one flag directly: other rows stay selected even in single mode, and the parent gets
      // no LVN_CURRENT.
      if (int32_t(wp) >= 0 && int32_t(wp) < lc->count) {
        if (lp)
          lc->selected[wp] |= 1;
        else
          lc->selected[wp] &= uint8_t(~1);
        RepaintRow(lc, int32_t(wp));
      }
      return 0;
    case LV_SETMODE:
      lc->selectionMode = int32_t(wp);
      return 0;
    case LV_SETCURRENT:
      if (int32_t(wp) < lc->count)
        lc->current = int32_t(wp);
      BringIntoView(lc, int32_t(wp));
      return 0;
    case LV_GETSTATE:
      // An index out of range leaves the caller's integer untouched, so it needs a preset value.
      if (int32_t(wp) >= 0 && int32_t(wp) < lc->count && lp)
        *reinterpret_cast<int32_t*>(lp) = lc->selected[wp];
      return 0;
    case LV_GETSELECTED: {
      int32_t found = -1;
      for (int32_t i = 0; i < lc->count; i++)
        if (lc->selected[i] & 1) {
          found = i;
          break;
        }
      if (lp)
        *reinterpret_cast<int32_t*>(lp) = found;
      return 0;
    }
    case LV_REMOVE: {
      const int32_t index = int32_t(wp);
      if (index < 0 || index >= lc->count)
        return 0;
      // Closes the gap so flags stay with their rows: removing index 1 of 5 moves the three flags
      // 2..4 to 1..3. The array keeps its size.
      std::memmove(lc->selected + index, lc->selected + index + 1, size_t(lc->count - index - 1));
      lc->count--;
      UpdateScroll(lc);
      InvalidateWindow(w, nullptr, true);
      return 0;
    }
    case LV_REPAINT:
      RepaintRow(lc, int32_t(wp));
      return 0;
    default:
      return 0;
  }
}

void RegisterListControl() {
  if (!WindowClassRegistered("LVQX"))
    RegisterWindowClass("LVQX", ListProc);
}

void FitAboveInputPanel(Window* w) {
  // No input panel here: the visible desktop ends 27 pixels higher, as with a
  // lowered panel. Windows are laid out by the platform, so nothing moves
  // unless the window reaches below that line.
  (void)w;
}
