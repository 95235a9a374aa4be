// mapdump: the sub-commands and the helpers they share.
#pragma once

#include <cstdint>
#include <string>

#include "mapdata/mapfile.h"

// A sub-command: gets the arguments after its name; returns the exit status.
typedef int (*DumpCommandFn)(int argc, char** argv);

int RunCheck(int argc, char** argv);   // mapdump check FILE...
int RunInfo(int argc, char** argv);    // mapdump info FILE
int RunRecord(int argc, char** argv);  // mapdump record FILE BLOCK INDEX
int RunRender(int argc, char** argv);  // mapdump render ... (render.cpp, with the display library)
int RunFind(int argc, char** argv);    // mapdump find ... (find.cpp, with the search library)
int RunRoute(int argc, char** argv);   // mapdump route ... (route.cpp, with the routing library)
int RunLandmarks(int argc, char** argv);  // mapdump landmarks import|export ... (landmarks.cpp)

// Opens a map file through the map set. Null with the reason (the message the
// program would show) when it cannot be opened.
MapFile* DumpOpen(const char* path, std::string& reason);

// Runs fn with internal errors turned into a reason ("inconsistent map data
// (code N)"); true when fn finished.
bool DumpGuard(void (*fn)(void*), void* context, std::string& reason);

// Map text is Latin-1; the terminal wants UTF-8.
std::string Utf8(const char* text);

const char* KindName(uint16_t kind);        // map kinds
const char* RecordKindName(uint8_t kind);   // record kinds
