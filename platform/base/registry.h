// The registry: a small store of keys and values of our own, one file per root
// under $XDG_CONFIG_HOME/quillmere/registry/ (default ~/.config), written
// atomically. Key paths use "\" between key names and are compared ignoring
// case, like value names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

enum RegistryRoot { RegCurrentUser = 0, RegLocalMachine = 1, RegClassesRoot = 2 };

enum RegistryType { RegNone = 0, RegString = 1, RegBinary = 3, RegDword = 4 };

struct RegistryValue {
  std::string name;
  RegistryType type = RegNone;
  std::string text;            // RegString
  uint32_t dword = 0;          // RegDword
  std::vector<uint8_t> bytes;  // RegBinary
};

// The folder holding the stores (with a trailing "/").
std::string RegistryFolder();

bool RegKeyExists(RegistryRoot root, const char* key);
bool RegCreateKey(RegistryRoot root, const char* key);  // with its parents
bool RegDeleteKey(RegistryRoot root, const char* key);  // with every sub-key
bool RegSubKeys(RegistryRoot root, const char* key, std::vector<std::string>& names);
bool RegValues(RegistryRoot root, const char* key, std::vector<RegistryValue>& values);

// Setting a value creates its key.
bool RegSetString(RegistryRoot root, const char* key, const char* name, const char* value);
bool RegSetDword(RegistryRoot root, const char* key, const char* name, uint32_t value);
bool RegSetBinary(RegistryRoot root, const char* key, const char* name, const void* data, size_t size);
bool RegGetString(RegistryRoot root, const char* key, const char* name, std::string& value);
bool RegGetDword(RegistryRoot root, const char* key, const char* name, uint32_t& value);
bool RegGetBinary(RegistryRoot root, const char* key, const char* name, std::vector<uint8_t>& value);
bool RegGetValue(RegistryRoot root, const char* key, const char* name, RegistryValue& value);
bool RegDeleteValue(RegistryRoot root, const char* key, const char* name);

}  // namespace platform
