// The installer's command line: any bytes give a mode and a path, the map
// extension test and the base name never read outside the text.
#include <cstdint>
#include <cstring>
#include <vector>

#include "desktop/installer/loadwell.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<char> line(data, data + size);
  line.push_back(0);
  char mode = 0;
  MapString path;
  ParseInstallerCommandLine(line.data(), mode, path);
  if (path.Length() > int32_t(size)) __builtin_trap();
  IsMapFilePath(path.c_str());
  MapString name = BaseNameOf(path.c_str());
  if (name.Length() > path.Length()) __builtin_trap();
  IsMapFilePath(line.data());
  BaseNameOf(line.data());
  return 0;
}
