// A fresh private folder under the system's temporary folder, made with
// mkdtemp: never one left behind by an earlier run whose process had the same
// id, so a test never starts with another run's files.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

// "<tmp>/<prefix>XXXXXX" made new; empty when none can be made.
inline std::filesystem::path FreshTempFolder(const std::string& prefix) {
  std::error_code ec;
  std::string pattern = (std::filesystem::temp_directory_path(ec) / (prefix + "XXXXXX")).string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back(0);
  if (!mkdtemp(buffer.data())) return std::filesystem::path();
  return std::filesystem::path(buffer.data());
}
