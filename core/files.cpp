// Whole files, paths, the file search, the storage-card test and record streams.
#include "core/files.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/fatal.h"
#include "platform/base/filesys.h"
#include "platform/base/storage.h"

// ---------------------------------------------------------------------------
// Whole files

uint8_t* ReadWholeFile(const char* path, uint32_t* size) {
  // Set first so that every null return leaves the size at 0. A missing, empty or oversized file
  // and a failed allocation give null silently; only a short read shows a warning.
  if (size) *size = 0;
  int handle = platform::OpenForRead(path);
  if (handle < 0) return nullptr;
  int64_t length = platform::FileLength(handle);
  if (length <= 0 || length > int64_t(UINT32_MAX)) {
    platform::CloseFile(handle);
    return nullptr;
  }
  // Uses the raw hook, not Allocate, so a file too large for the heap gives null instead of ending
  // the program. The caller owns the buffer and releases it with FreeBlock.
  uint8_t* buffer = static_cast<uint8_t*>(heapAllocate(size_t(length)));
  if (!buffer) {
    platform::CloseFile(handle);
    return nullptr;
  }
  int64_t got = platform::ReadFully(handle, buffer, size_t(length));
  platform::CloseFile(handle);
  if (got != length) {
    heapFree(buffer);
    ShowWarningWith(textUnableToRead, path);
    return nullptr;
  }
  if (size) *size = uint32_t(length);
  return buffer;
}

bool WriteWholeFile(const char* path, const void* data, uint32_t size) {
  // Null data is accepted only with size 0, which writes an empty file.
  if (!path || !*path || (size && !data) || !platform::WriteFileAtomically(path, data, size)) {
    ShowWarningWith(textUnableToWrite, path ? path : "");
    return false;
  }
  return true;
}

bool FileExists(const char* path) { return platform::PathExists(path); }

bool DeleteFileAt(const char* path) { return platform::RemoveFile(path); }

bool MakeFolder(const char* path) { return platform::MakeFolders(path); }

// The name a replacing write gives its temporary file: the file's own name
// followed by ".tmp" and six letters or digits.
static bool IsTemporaryName(const std::string& name) {
  const size_t n = name.size();
  // The suffix takes ten characters and something must precede it: "map.mlp.tmpA1b2C3" matches,
  // ".tmpA1b2C3" alone does not.
  if (n <= 10 || name.compare(n - 10, 4, ".tmp") != 0) return false;
  for (size_t i = n - 6; i < n; i++) {
    const char c = name[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

int32_t RemoveStaleTemporaryFiles(const char* folder) {
  std::vector<platform::FolderEntry> entries;
  if (!folder || !*folder || !platform::ListFolder(folder, entries)) return 0;
  std::string base(folder);
  if (base.back() != '/') base += '/';
  int32_t removed = 0;
  // Looks at this folder only, not below it, and counts just the files that were really removed.
  for (const platform::FolderEntry& e : entries)
    if (!e.isFolder && IsTemporaryName(e.name) && platform::RemoveFile((base + e.name).c_str())) removed++;
  return removed;
}

// ---------------------------------------------------------------------------
// Paths

MapString ProgramFolder() { return MapString(platform::ProgramFolder().c_str()); }

MapString SharedDataFolder() { return MapString(platform::SharedDataFolder().c_str()); }

static const char* LastSlash(const char* path) { return path ? std::strrchr(path, '/') : nullptr; }

// Keeps the final slash, so a file name can be appended directly: "/a/b.mlp" gives "/a/", and a
// path without a slash gives an empty text.
MapString FolderOf(const char* path) {
  MapString r;
  const char* slash = LastSlash(path);
  if (slash) r.Assign(path, int32_t(slash - path + 1));
  return r;
}

MapString FileNameOf(const char* path) {
  const char* slash = LastSlash(path);
  return MapString(slash ? slash + 1 : path);
}

MapString BaseNameOf(const char* path) {
  // Cutting off the folder first keeps a dot in a folder name from counting. The last dot decides:
  // "a.b.mlp" gives "a.b".
  MapString name = FileNameOf(path);
  const char* dot = std::strrchr(name.text, '.');
  if (dot) {
    MapString r;
    r.Assign(name.text, int32_t(dot - name.text));
    return r;
  }
  return name;
}

MapString ExtensionOf(const char* path) {
  MapString name = FileNameOf(path);
  const char* dot = std::strrchr(name.text, '.');
  return MapString(dot ? dot + 1 : "");
}

// Folds ASCII letters only, whatever the locale; bytes of 128 and above must match exactly.
static inline int FoldCase(unsigned char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }

// Matches without recursion by remembering the latest star. On a mismatch that star swallows one
// more byte and matching resumes behind it. For "aab" against "*ab", the second "a" fails against
// "b", the star takes the first "a", and "ab" then matches. A "?" stands for one byte, not one
// multi-byte character.
bool MatchesPattern(const char* name, const char* pattern) {
  const char* n = name;
  const char* p = pattern;
  const char* starP = nullptr;
  const char* starN = nullptr;
  while (*n) {
    if (*p == '*') {
      starP = ++p;
      starN = n;
    } else if (*p == '?' || (*p && FoldCase(uint8_t(*p)) == FoldCase(uint8_t(*n)))) {
      p++;
      n++;
    } else if (starP) {
      p = starP;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (*p == '*') p++;
  return *p == 0;
}

// Folders nest at most this deep in a search.
static const int kSearchDepth = 24;

// The folders one search has entered, by device and inode: a folder reached
// again through a link (a loop back to a parent, a second name) is skipped,
// so that every file is listed once and loops end.
typedef std::vector<std::pair<uint64_t, uint64_t>> VisitedFolders;

static void FindFilesIn(const char* pattern, const std::string& folder, StringList& list,
                        bool recursive, int depth, VisitedFolders& visited) {
  uint64_t device = 0, inode = 0;
  // If the identity cannot be read, the folder is searched all the same, and the depth limit alone
  // ends a loop.
  if (platform::FolderIdentity(folder.c_str(), &device, &inode)) {
    for (const auto& v : visited)
      if (v.first == device && v.second == inode) return;
    // Recorded before descending, so that a link further down that leads back here is recognised.
    visited.emplace_back(device, inode);
  }
  std::vector<platform::FolderEntry> entries;
  if (!platform::ListFolder(folder.c_str(), entries)) return;
  // Subfolders come first, so their files are listed ahead of the folder's own.
  if (recursive && depth < kSearchDepth) {
    for (const platform::FolderEntry& e : entries)
      if (e.isFolder) FindFilesIn(pattern, folder + e.name + "/", list, true, depth + 1, visited);
  }
  for (const platform::FolderEntry& e : entries)
    if (!e.isFolder && MatchesPattern(e.name.c_str(), pattern)) list.Add((folder + e.name).c_str());
}

// Adds its finds to what the list already holds. A null pattern means all files, while a null or
// empty folder finds nothing.
void FindFiles(const char* pattern, const char* folder, StringList& list, bool recursive) {
  std::string f(folder ? folder : "");
  if (f.empty()) return;
  if (f.back() != '/') f += '/';
  VisitedFolders visited;
  FindFilesIn(pattern ? pattern : "*", f, list, recursive, 0, visited);
}

void StorageCards(StringList& cards) {
  for (const std::string& c : platform::StorageCards()) cards.Add(c.c_str());
}

void SearchRoots(StringList& roots) {
  std::vector<std::string> all;
  all.push_back(platform::ProgramFolder());
  all.push_back(platform::SharedDataFolder());
  for (const std::string& c : platform::StorageCards()) all.push_back(c);
  for (const std::string& r : all) {
    if (r.empty() || !platform::IsFolder(r.c_str())) continue;
    // A root inside another one (or the same) would list its files twice: the
    // outer root stands for both.
    bool inside = false;
    // A plain prefix test: "/card/" covers "/card/maps/" but, thanks to its closing slash, not
    // "/card2/".
    for (int32_t i = 0; i < roots.count && !inside; i++)
      inside = r.compare(0, std::strlen(roots.items[i]), roots.items[i]) == 0;
    if (inside) continue;
    // The new root may contain earlier ones: adding "/a/" drops "/a/b/". Counting down keeps a
    // removal from making the loop skip an entry.
    for (int32_t i = roots.count - 1; i >= 0; i--)
      if (std::strncmp(roots.items[i], r.c_str(), r.size()) == 0) roots.Remove(i);
    roots.Add(r.c_str());
  }
}

bool IsOnStorageCard(const char* path) {
  if (!path || !*path) return false;
  for (const std::string& card : platform::StorageCards()) {
    // card ends with "/"; the card folder itself counts too.
    size_t n = card.size();
    size_t i = 0;
    while (i < n && path[i] && FoldCase(uint8_t(path[i])) == FoldCase(uint8_t(card[i]))) i++;
    // For the card "/sd/", the path "/sd" stops at i = 3 with the path used up and counts, while
    // "/sdx" stops there with a letter left over and does not.
    if (i == n || (i == n - 1 && path[i] == 0)) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Record streams

// Framed length of the record at pos, or 0 when it does not frame within used.
static uint32_t RecordLengthAt(const uint8_t* data, uint32_t used, uint32_t pos) {
  if (pos >= used) return 0;
  uint32_t left = used - pos;
  uint8_t b = data[pos];
  // The length includes its own header byte, so a first byte of 5 means four bytes of payload.
  if (b != 0) return b <= left ? b : 0;
  if (left < 5) return 0;
  // The zero byte is also the top byte of the length. Bytes 00 00 01 2C give 300: four header
  // bytes and 296 of payload. The minimum of 5 also ensures that a walk over the records moves
  // forward.
  uint32_t length = GetBE32(data + pos);
  if (length < 5 || length > left) return 0;
  return length;
}

// Looks only at the first byte, so it must be called for a position that RecordLengthAt has
// accepted.
static uint32_t HeaderSize(const uint8_t* data, uint32_t pos) { return data[pos] != 0 ? 1 : 4; }

int32_t CountRecords(const uint8_t* data, uint32_t used) {
  uint32_t pos = 0;
  int32_t count = 0;
  while (pos < used) {
    uint32_t length = RecordLengthAt(data, used, pos);
    // A single bad frame rejects the whole content, since the start of the next record cannot be
    // found without this one's length.
    if (length == 0) return -1;
    pos += length;
    // Validate stores the count in 16 bits, so more than 65535 records are refused.
    if (++count > 0xFFFF) return -1;
  }
  return count;
}

void RecordStream::Clear() {
  FreeAndClear(data);
  used = cursor = capacity = 0;
  index = recordCount = 0;
}

// Counts the content; drops it when it does not frame exactly.
static uint16_t Validate(RecordStream& s) {
  int32_t n = s.data ? CountRecords(s.data, s.used) : 0;
  // Returns 0 for damaged content just as for an empty stream; the buffer is freed and nothing of
  // it is kept.
  if (n < 0) {
    s.Clear();
    return 0;
  }
  s.cursor = 0;
  s.index = 0;
  s.recordCount = uint16_t(n);
  return s.recordCount;
}

uint16_t RecordStream::LoadFrom(const char* path) {
  Clear();
  uint32_t size = 0;
  // The stream takes over the buffer, and Clear frees it later.
  data = ReadWholeFile(path, &size);
  if (!data) return 0;
  used = capacity = size;
  return Validate(*this);
}

uint16_t RecordStream::LoadBytes(const uint8_t* bytes, uint32_t size) {
  // The old buffer is freed before the copy, so the bytes must not lie inside this stream.
  Clear();
  if (!bytes || size == 0) return 0;
  data = static_cast<uint8_t*>(Allocate(size));
  std::memcpy(data, bytes, size);
  used = capacity = size;
  return Validate(*this);
}

bool RecordStream::SaveTo(const char* path) const {
  // An empty stream is stored as no file at all, which LoadFrom reads back as 0 records.
  if (used == 0) {
    DeleteFileAt(path);
    return true;
  }
  return WriteWholeFile(path, data, used);
}

void RecordStream::Seek(uint32_t i) {
  // Records can only be walked forwards, so an earlier target means starting again from the front.
  if (i < index) {
    cursor = 0;
    index = 0;
  }
  // Any index past the last record moves to the end, where Insert appends.
  if (i >= recordCount) {
    cursor = used;
    index = recordCount;
    return;
  }
  while (index < i) {
    uint32_t length = RecordLengthAt(data, used, cursor);
    if (length == 0) {
      cursor = used;
      index = recordCount;
      return;
    }
    cursor += length;
    index++;
  }
}

bool RecordStream::Peek(const uint8_t** start, const uint8_t** end) const {
  // With no data, used is 0 and the length comes back as 0 before the buffer is touched. The
  // pointers handed out lead into the buffer and hold only until the stream is changed.
  uint32_t length = RecordLengthAt(data, used, cursor);
  if (length == 0) return false;
  if (start) *start = data + cursor + HeaderSize(data, cursor);
  if (end) *end = data + cursor + length;
  return true;
}

// Puts the record in front of the one at the cursor and leaves the cursor behind it, so successive
// inserts keep their order. An empty payload adds no record.
void RecordStream::Insert(const void* bytes, uint32_t n) {
  if (n == 0) return;
  uint32_t framed = FramedSize(n);
  const uint8_t* source = static_cast<const uint8_t*>(bytes);
  uint8_t* own = nullptr;
  if (data && source >= data && source < data + capacity) {
    // The payload lies inside this stream: copy it before the buffer moves.
    own = static_cast<uint8_t*>(Allocate(n));
    std::memcpy(own, source, n);
    source = own;
  }
  if (used + framed > capacity) {
    // The 512 spare bytes let several small records follow without another reallocation.
    capacity = used + framed + 512;
    data = static_cast<uint8_t*>(Reallocate(data, capacity));
  }
  // Keeps the unsigned used - cursor below from wrapping round.
  if (cursor > used) cursor = used;
  std::memmove(data + cursor + framed, data + cursor, used - cursor);
  // One extra byte means the short form: 10 bytes of payload are stored behind a length byte of
  // 11. A payload of 300 does not fit that form and gets four header bytes, 304 in all.
  if (framed == n + 1) {
    data[cursor] = uint8_t(framed);
    std::memcpy(data + cursor + 1, source, n);
  } else {
    PutBE32(data + cursor, framed);
    std::memcpy(data + cursor + 4, source, n);
  }
  FreeBlock(own);
  used += framed;
  cursor += framed;
  index++;
  recordCount++;
}

void RecordStream::InsertU16(uint16_t value) {
  uint8_t b[2];
  PutLE16(b, value);
  Insert(b, 2);
}

void RecordStream::InsertText(const char* text) {
  const char* t = text ? text : "";
  // The closing zero is stored too, so an empty text is still a record of one byte and ReadText
  // can check where the text ends.
  Insert(t, uint32_t(std::strlen(t)) + 1);
}

// The inner stream's framed records become one payload, which ReadStream checks again when it
// unpacks them. An empty inner stream adds nothing.
void RecordStream::InsertStream(const RecordStream& inner) { Insert(inner.data, inner.used); }

void RecordStream::Delete(uint32_t i) {
  // Leaves the cursor on the record that follows the deleted one, which now has index i. An index
  // past the end deletes nothing.
  Seek(i);
  uint32_t length = RecordLengthAt(data, used, cursor);
  if (length == 0) return;
  std::memmove(data + cursor, data + cursor + length, used - cursor - length);
  used -= length;
  recordCount--;
}

uint8_t* RecordStream::ReadBytes(uint32_t* n) {
  const uint8_t *start, *end;
  if (!Peek(&start, &end)) {
    if (n) *n = 0;
    return nullptr;
  }
  uint32_t size = uint32_t(end - start);
  // A record may have no payload (a length byte of 1), and it still gives a block, so null means
  // only that there was no record. The caller frees the block.
  uint8_t* copy = static_cast<uint8_t*>(Allocate(size ? size : 1));
  std::memcpy(copy, start, size);
  cursor = uint32_t(end - data);
  index++;
  if (n) *n = size;
  return copy;
}

bool RecordStream::ReadExact(void* buffer, uint32_t n) {
  const uint8_t *start, *end;
  // On a size mismatch the cursor stays put, so the same record can be read in another way.
  if (!Peek(&start, &end) || uint32_t(end - start) != n) return false;
  std::memcpy(buffer, start, n);
  cursor = uint32_t(end - data);
  index++;
  return true;
}

uint16_t RecordStream::ReadU16() {
  uint8_t b[2];
  // A missing record or one of another size gives 0, the same as a stored 0.
  return ReadExact(b, 2) ? GetLE16(b) : 0;
}

bool RecordStream::ReadText(MapString& text) {
  const uint8_t *start, *end;
  // Requiring a final zero keeps Assign from reading past the record. A zero inside the text ends
  // it early, yet the cursor still passes the whole record.
  if (!Peek(&start, &end) || end == start || end[-1] != 0) return false;
  text.Assign(reinterpret_cast<const char*>(start));
  cursor = uint32_t(end - data);
  index++;
  return true;
}

uint16_t RecordStream::ReadStream(RecordStream& inner) {
  // Cleared before the read, so inner must be a different stream from this one.
  inner.Clear();
  uint32_t n = 0;
  uint8_t* payload = ReadBytes(&n);
  if (!payload) return 0;
  if (n == 0) {
    FreeBlock(payload);
    return 0;
  }
  // Inner takes over the copied payload without a second copy. The outer cursor has already moved
  // on, even if Validate then drops the content.
  inner.data = payload;
  inner.used = inner.capacity = n;
  return Validate(inner);
}
