// The registry store: one text file per root, in the style of exported
// registry files:
//
//   [Software\Quillmere]
//   "Active"=dword:00000001
//   "Folder"="text with \\ and \" escaped"
//   "Blob"=hex:01,02,ff
//
// Every change reads the store, changes it and writes it back atomically under
// an advisory lock, so that the programs sharing a store never see half a file.
#include "platform/base/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>

#include "platform/base/filesys.h"
#include "platform/base/storage.h"

namespace platform {

namespace {

// Keeps keys and typed values in plain text and answers reads and changes on them. A public call
// normalises the key path, takes the StoreLock of its root, and has Load and Parse build a fresh
// in-memory map; a change then goes back through Format and Save before the lock is released.
// Nothing is cached between calls, so a call sees what other programs wrote before it. The map is
// indexed by lower-case path, while the Key keeps the spelling first used, which is what gets
// written and listed. The typed getters and setters are thin layers over RegGetValue and SetValue.
struct Key {
  std::string name;  // as first written
  std::vector<RegistryValue> values;
};

// Keys by their lower-case path.
typedef std::map<std::string, Key> Store;

// Indexed by RegistryRoot, so the order must follow the enum's numbers 0 to 2.
const char* const storeNames[] = {"current-user", "local-machine", "classes-root"};

// Folds ASCII letters only. Other bytes pass unchanged, so UTF-8 text stays intact but accented
// letters still compare by case. The result has the same length as the input, which RegSubKeys
// relies on when it cuts names.
std::string Lower(const std::string& s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
  return r;
}

// Key path without leading, trailing or doubled "\".
std::string NormaliseKey(const char* key) {
  std::string r;
  // A null key counts as an empty path, which the callers take to mean the root itself.
  for (const char* p = key ? key : ""; *p; p++) {
    // "/" is accepted as a separator too, so "/Software//Quillmere/" becomes "Software\Quillmere".
    if (*p == '\\' || *p == '/') {
      if (!r.empty() && r.back() != '\\') r += '\\';
    } else {
      r += *p;
    }
  }
  while (!r.empty() && r.back() == '\\') r.pop_back();
  return r;
}

std::string StorePath(RegistryRoot root) {
  // A root outside 0 to 2 falls back to the current-user store rather than indexing past
  // storeNames.
  int i = root >= 0 && root <= 2 ? int(root) : 0;
  return RegistryFolder() + storeNames[i] + ".reg";
}

// Writes text so that ReadQuoted gets the same bytes back. Control characters must not appear raw,
// because Parse splits the file at line ends before it looks at quotes; a newline is written as
// \x0a.
void AppendEscaped(std::string& out, const std::string& s) {
  // The loop variable is unsigned so that bytes from 128 up are not negative and do not match the
  // test for control characters.
  for (unsigned char c : s) {
    if (c == '\\' || c == '"') {
      out += '\\';
      out += char(c);
    } else if (c < 32 || c == 127) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += char(c);
    }
  }
}

// Returns -1 for anything that is not a hex digit; callers test for this before using the value.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads a quoted text starting at s[i] == '"'; i ends after the closing quote.
bool ReadQuoted(const std::string& s, size_t& i, std::string& out) {
  if (i >= s.size() || s[i] != '"') return false;
  i++;
  out.clear();
  while (i < s.size()) {
    char c = s[i++];
    if (c == '"') return true;
    // A backslash takes the next character with it, so an escaped quote does not end the text.
    if (c == '\\' && i < s.size()) {
      char e = s[i++];
      if (e == 'x' && i + 1 < s.size() && HexDigit(s[i]) >= 0 && HexDigit(s[i + 1]) >= 0) {
        out += char(HexDigit(s[i]) * 16 + HexDigit(s[i + 1]));
        i += 2;
      } else {
        out += e;
      }
    } else {
      out += c;
    }
  }
  // The text ran out before a closing quote; Parse drops such a line.
  return false;
}

// Reads line by line and skips what it does not understand instead of failing, so one damaged line
// costs only itself. Skipped lines are not kept and are gone after the next Save.
void Parse(const std::string& text, Store& store) {
  Key* current = nullptr;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    // Accepts files with CR LF line ends.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      // The last "]" closes the header, so a key name may itself contain that character.
      size_t close = line.rfind(']');
      if (close == std::string::npos || close < 1) {
        // With no current key, the values below a bad header are ignored rather than added to the
        // key before it.
        current = nullptr;
        continue;
      }
      std::string name = NormaliseKey(line.substr(1, close - 1).c_str());
      if (name.empty()) {
        current = nullptr;
        continue;
      }
      // A repeated header continues the same key and keeps its first spelling. The pointer kept in
      // current stays valid because std::map does not move its elements on insertion.
      Key& k = store[Lower(name)];
      if (k.name.empty()) k.name = name;
      current = &k;
      continue;
    }
    if (!current || line[0] != '"') continue;
    size_t i = 0;
    RegistryValue v;
    if (!ReadQuoted(line, i, v.name) || i >= line.size() || line[i] != '=') continue;
    i++;
    if (i < line.size() && line[i] == '"') {
      if (!ReadQuoted(line, i, v.text)) continue;
      v.type = RegString;
    } else if (line.compare(i, 6, "dword:") == 0) {
      std::string digits = line.substr(i + 6);
      // Eight hex digits fill 32 bits exactly, so the sum below cannot overflow. Fewer digits are
      // accepted: "1f" gives 1 * 16 + 15 = 31.
      if (digits.empty() || digits.size() > 8) continue;
      uint32_t d = 0;
      bool ok = true;
      for (char c : digits) {
        int h = HexDigit(c);
        if (h < 0) {
          ok = false;
          break;
        }
        d = d * 16 + uint32_t(h);
      }
      if (!ok) continue;
      v.type = RegDword;
      v.dword = d;
    } else if (line.compare(i, 4, "hex:") == 0) {
      i += 4;
      bool ok = true;
      // Takes two digits at a time with an optional comma after them. Nothing after "hex:" is
      // valid and gives an empty binary value, which is also how Format writes one.
      while (i < line.size()) {
        if (i + 1 >= line.size() || HexDigit(line[i]) < 0 || HexDigit(line[i + 1]) < 0) {
          ok = false;
          break;
        }
        v.bytes.push_back(uint8_t(HexDigit(line[i]) * 16 + HexDigit(line[i + 1])));
        i += 2;
        if (i < line.size() && line[i] == ',') i++;
      }
      if (!ok) continue;
      v.type = RegBinary;
    } else {
      continue;
    }
    // Names are unique within a key, ignoring case: a later line overwrites the earlier one in its
    // place, so the order of values is kept.
    bool replaced = false;
    for (RegistryValue& old : current->values)
      if (Lower(old.name) == Lower(v.name)) {
        old = v;
        replaced = true;
      }
    if (!replaced) current->values.push_back(v);
  }
}

// The inverse of Parse. Keys come out sorted by lower-case path because the map is ordered that
// way; values keep the order in which they were added.
std::string Format(const Store& store) {
  std::string out;
  for (const auto& entry : store) {
    const Key& k = entry.second;
    out += '[';
    out += k.name;
    out += "]\n";
    for (const RegistryValue& v : k.values) {
      out += '"';
      AppendEscaped(out, v.name);
      out += "\"=";
      if (v.type == RegString) {
        out += '"';
        AppendEscaped(out, v.text);
        out += '"';
      } else if (v.type == RegDword) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "dword:%08x", v.dword);
        out += buf;
      } else {
        out += "hex:";
        for (size_t i = 0; i < v.bytes.size(); i++) {
          char buf[4];
          std::snprintf(buf, sizeof buf, "%02x", v.bytes[i]);
          if (i) out += ',';
          out += buf;
        }
      }
      out += '\n';
    }
    out += '\n';
  }
  return out;
}

// Holds the store's advisory lock for one operation.
struct StoreLock {
  // Stays -1 when the lock file cannot be opened; the destructor then has nothing to release.
  int fd = -1;
  explicit StoreLock(RegistryRoot root) {
    // The folder must exist before the lock file can be created in it, and Save needs it as well.
    MakeFolders(RegistryFolder().c_str());
    // The lock is on a file of its own, so it does not depend on the store file, which Save
    // replaces.
    std::string path = StorePath(root) + ".lock";
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    // Waits until the other holder is done. The lock belongs to this one open file, so a second
    // StoreLock on the same root in the same thread would wait for ever: a function holding one
    // must not call another that takes one.
    if (fd >= 0) ::flock(fd, LOCK_EX);
  }
  ~StoreLock() {
    if (fd >= 0) {
      ::flock(fd, LOCK_UN);
      ::close(fd);
    }
  }
};

// Call with the StoreLock held.
void Load(RegistryRoot root, Store& store) {
  store.clear();
  std::string path = StorePath(root);
  int fd = OpenForRead(path.c_str());
  // Before the first Save of a root there is no file, and the store is simply empty.
  if (fd < 0) return;
  int64_t len = FileLength(fd);
  std::string text(len > 0 && len < (64 << 20) ? size_t(len) : 0, '\0');
  int64_t got = text.empty() ? 0 : ReadFully(fd, text.data(), text.size());
  CloseFile(fd);
  if (got < 0) return;
  // Cuts the buffer to what was really read, so that no zero bytes left from its creation reach
  // Parse.
  text.resize(size_t(got));
  Parse(text, store);
}

bool Save(RegistryRoot root, const Store& store) {
  std::string text = Format(store);
  return WriteFileAtomically(StorePath(root).c_str(), text.data(), text.size());
}

// Expects a normalised, non-empty path. "Software\Quillmere" is cut at 8 and at 18, adding
// "Software" and then the whole path. Keys already there keep their spelling and values.
// RegSubKeys depends on the parents being present, since it looks up the asked key itself.
void AddKeyWithParents(Store& store, const std::string& key) {
  for (size_t i = 0; i <= key.size(); i++) {
    if (i == key.size() || key[i] == '\\') {
      std::string part = key.substr(0, i);
      Key& k = store[Lower(part)];
      if (k.name.empty()) k.name = part;
    }
  }
}

// The lock covers the load, the change and the save together; releasing it in between would let
// another program's change be overwritten. The root itself cannot hold values, so an empty path
// fails.
bool SetValue(RegistryRoot root, const char* key, const RegistryValue& value) {
  std::string k = NormaliseKey(key);
  if (k.empty()) return false;
  StoreLock lock(root);
  Store store;
  Load(root, store);
  AddKeyWithParents(store, k);
  Key& entry = store[Lower(k)];
  bool replaced = false;
  // A value of the same name is replaced whole, including its type and the spelling of its name.
  for (RegistryValue& old : entry.values)
    if (Lower(old.name) == Lower(value.name)) {
      old = value;
      replaced = true;
    }
  if (!replaced) entry.values.push_back(value);
  return Save(root, store);
}

}  // namespace

std::string RegistryFolder() {
  std::string config = Environment("XDG_CONFIG_HOME");
  if (config.empty()) {
    std::string home = Environment("HOME");
    // Without a home folder the store still gets an absolute path, under /tmp.
    if (home.empty()) home = "/tmp";
    config = home + "/.config";
  }
  if (config.back() != '/') config += '/';
  return config + "quillmere/registry/";
}

bool RegKeyExists(RegistryRoot root, const char* key) {
  std::string k = NormaliseKey(key);
  // The root has no entry in the map but counts as existing.
  if (k.empty()) return true;
  StoreLock lock(root);
  Store store;
  Load(root, store);
  return store.count(Lower(k)) > 0;
}

bool RegCreateKey(RegistryRoot root, const char* key) {
  std::string k = NormaliseKey(key);
  if (k.empty()) return true;
  StoreLock lock(root);
  Store store;
  Load(root, store);
  // An existing key is success and leaves the file untouched.
  if (store.count(Lower(k))) return true;
  AddKeyWithParents(store, k);
  return Save(root, store);
}

bool RegDeleteKey(RegistryRoot root, const char* key) {
  std::string k = Lower(NormaliseKey(key));
  // The root cannot be deleted as a whole.
  if (k.empty()) return false;
  StoreLock lock(root);
  Store store;
  Load(root, store);
  bool found = false;
  for (auto it = store.begin(); it != store.end();) {
    // Comparing with the "\" included limits the match to real sub-keys: deleting "a\map" takes
    // "a\map\x" but leaves "a\maps".
    if (it->first == k || it->first.compare(0, k.size() + 1, k + "\\") == 0) {
      it = store.erase(it);
      found = true;
    } else {
      ++it;
    }
  }
  if (!found) return false;
  return Save(root, store);
}

// Lists direct children only, in the order of their lower-case paths. An empty key lists the top
// level; an unknown key gives false, while a key without children gives true and no names.
bool RegSubKeys(RegistryRoot root, const char* key, std::vector<std::string>& names) {
  names.clear();
  std::string k = Lower(NormaliseKey(key));
  StoreLock lock(root);
  Store store;
  Load(root, store);
  if (!k.empty() && !store.count(k)) return false;
  std::string prefix = k.empty() ? std::string() : k + "\\";
  for (const auto& entry : store) {
    if (entry.first.compare(0, prefix.size(), prefix) != 0 || entry.first.size() == prefix.size())
      continue;
    // The prefix comes from the lower-case path but fits the original spelling, as both have the
    // same length. With the prefix "software\" (9 characters), "Software\Quillmere" leaves
    // "Quillmere"; a rest still holding a "\" lies deeper and is skipped.
    std::string rest = entry.second.name.substr(prefix.size());
    if (rest.find('\\') == std::string::npos) names.push_back(rest);
  }
  return true;
}

// An empty key finds nothing and returns false, because the root has no entry of its own.
bool RegValues(RegistryRoot root, const char* key, std::vector<RegistryValue>& values) {
  values.clear();
  std::string k = Lower(NormaliseKey(key));
  StoreLock lock(root);
  Store store;
  Load(root, store);
  auto it = store.find(k);
  if (it == store.end()) return false;
  values = it->second.values;
  return true;
}

bool RegSetString(RegistryRoot root, const char* key, const char* name, const char* value) {
  RegistryValue v;
  v.name = name ? name : "";
  v.type = RegString;
  v.text = value ? value : "";
  return SetValue(root, key, v);
}

bool RegSetDword(RegistryRoot root, const char* key, const char* name, uint32_t value) {
  RegistryValue v;
  v.name = name ? name : "";
  v.type = RegDword;
  v.dword = value;
  return SetValue(root, key, v);
}

bool RegSetBinary(RegistryRoot root, const char* key, const char* name, const void* data, size_t size) {
  RegistryValue v;
  v.name = name ? name : "";
  v.type = RegBinary;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  // Null data stores an empty value, whatever the size says.
  if (p) v.bytes.assign(p, p + size);
  return SetValue(root, key, v);
}

// Takes no lock itself: RegValues locks, copies the values out and unlocks. A null name means the
// value with the empty name. On failure the output is left as it was, which also holds for the
// typed getters.
bool RegGetValue(RegistryRoot root, const char* key, const char* name, RegistryValue& value) {
  std::vector<RegistryValue> values;
  if (!RegValues(root, key, values)) return false;
  std::string n = Lower(name ? name : "");
  for (const RegistryValue& v : values)
    if (Lower(v.name) == n) {
      value = v;
      return true;
    }
  return false;
}

bool RegGetString(RegistryRoot root, const char* key, const char* name, std::string& value) {
  RegistryValue v;
  // The stored type must match; a dword is not converted to text.
  if (!RegGetValue(root, key, name, v) || v.type != RegString) return false;
  value = v.text;
  return true;
}

bool RegGetDword(RegistryRoot root, const char* key, const char* name, uint32_t& value) {
  RegistryValue v;
  if (!RegGetValue(root, key, name, v) || v.type != RegDword) return false;
  value = v.dword;
  return true;
}

bool RegGetBinary(RegistryRoot root, const char* key, const char* name, std::vector<uint8_t>& value) {
  RegistryValue v;
  if (!RegGetValue(root, key, name, v) || v.type != RegBinary) return false;
  value = v.bytes;
  return true;
}

// The key stays even when its last value goes. False means that the key or value was not there, or
// that saving failed.
bool RegDeleteValue(RegistryRoot root, const char* key, const char* name) {
  std::string k = Lower(NormaliseKey(key));
  StoreLock lock(root);
  Store store;
  Load(root, store);
  auto it = store.find(k);
  if (it == store.end()) return false;
  std::string n = Lower(name ? name : "");
  auto& values = it->second.values;
  for (size_t i = 0; i < values.size(); i++)
    if (Lower(values[i].name) == n) {
      values.erase(values.begin() + long(i));
      // Leaves the loop at once, since the erase shifts the elements and names are unique within a
      // key.
      return Save(root, store);
    }
  return false;
}

}  // namespace platform
