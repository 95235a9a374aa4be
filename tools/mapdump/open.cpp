// Opening maps for mapdump and turning internal errors into reasons.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/fatal.h"
#include "mapdata/mapset.h"
#include "tools/mapdump/mapdump.h"

static std::string lastMessage;

// Information boxes of opening become the reason; errors and warnings (an
// internal error outside DumpGuard, a missing data file) go to stderr at once,
// since the program may end right after them.
static bool KeepMessage(MessageKind kind, const char*, const char* text) {
  if (kind == MessageError || kind == MessageWarning) std::fprintf(stderr, "mapdump: %s\n", text);
  if (lastMessage.empty()) lastMessage = text;
  return false;  // No to every question (old Pinsets are not converted)
}

// An internal error ends mapdump with status 1, like any other failure (the
// error's code itself could wrap to 0 as an exit status).
static void EndMapdump(int32_t) { std::exit(1); }

MapFile* DumpOpen(const char* path, std::string& reason) {
  messageBoxHook = KeepMessage;
  endProgramHook = EndMapdump;
  lastMessage.clear();
  std::error_code ec;
  std::string full = std::filesystem::absolute(path, ec).lexically_normal().string();
  if (ec) full = path;
  if (!std::filesystem::exists(full, ec)) {
    reason = "no such file";
    return nullptr;
  }
  FindEntry(full.c_str(), true);
  MapFile* m = OpenMap(full.c_str());
  if (!m) reason = lastMessage.empty() ? "cannot be opened" : lastMessage;
  return m;
}

bool DumpGuard(void (*fn)(void*), void* context, std::string& reason) {
  bool was = routeFailureMode;
  routeFailureMode = true;
  bool ok = true;
  try {
    fn(context);
  } catch (const RouteFailure& f) {
    reason = "inconsistent map data (code " + std::to_string(f.code) + ")";
    ok = false;
  }
  routeFailureMode = was;
  return ok;
}

const char* KindName(uint16_t kind) {
  switch (kind) {
    case 4: return "Pinset";
    case 8: return "overview";
    case 16: case 32: return "street map";
    case 64: case 128: return "routable street map";
  }
  return "unknown";
}

const char* RecordKindName(uint8_t kind) {
  switch (kind) {
    case 1: return "railway";
    case 2: return "point";
    case 3: return "water";
    case 4: return "facility";
    case 5: return "park";
    case 6: return "city";
    case 8: return "street";
  }
  return "other";
}

std::string Utf8(const char* text) {
  std::string out;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; p++) {
    if (*p < 0x80) {
      out += char(*p);
    } else {
      out += char(0xC0 | (*p >> 6));
      out += char(0x80 | (*p & 0x3F));
    }
  }
  return out;
}
