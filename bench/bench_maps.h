// Shared by the benchmarks that need a real map: compiles an OpenStreetMap
// extract in-process with the map compiler's library (so the figures follow
// the compiler) and writes the first map to a file.
#pragma once

#include <cstdio>
#include <fstream>
#include <string>

#include "tools/mapbuild/build.h"

inline bool CompileBenchMap(const std::string& input, const std::string& path, const char* who) {
  BuildJob job;
  job.inputs.push_back(input);
  job.quiet = true;
  job.write = false;
  job.check = false;
  BuildResult result;
  std::string error;
  if (!RunBuild(job, &result, &error) || result.maps.empty()) {
    std::fprintf(stderr, "%s: cannot compile %s: %s\n", who, input.c_str(), error.c_str());
    return false;
  }
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(result.maps[0].data()), std::streamsize(result.maps[0].size()));
  return true;
}
