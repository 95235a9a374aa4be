// Whole files, paths, the recursive file search, the storage-card test and the
// record stream of the program's own structured files.
//
// Paths use "/" as the separator; folder paths end with "/".
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/mapstring.h"

// ---------------------------------------------------------------------------
// Whole files.

// Reads a whole file into a heap block (free with FreeBlock). A missing file,
// an empty file or a block that cannot be had give null without a message; a
// read error shows "Unable to read file: %s" and gives null.
uint8_t* ReadWholeFile(const char* path, uint32_t* size);

// Replaces the file with the bytes: written to a temporary file beside it and
// renamed over the old one, so the old file stays whole when anything fails.
// Failure shows "Unable to write file: %s" and gives false.
bool WriteWholeFile(const char* path, const void* data, uint32_t size);

bool FileExists(const char* path);
bool DeleteFileAt(const char* path);  // true when the file is gone afterwards
bool MakeFolder(const char* path);     // with its parents
// Removes the temporary files a replacing write leaves when the program is
// killed in the middle of it ("name.tmpXXXXXX", XXXXXX letters and digits)
// from the folder (not its subfolders); returns how many went.
int32_t RemoveStaleTemporaryFiles(const char* folder);

// ---------------------------------------------------------------------------
// Paths.
MapString ProgramFolder();   // the user's data folder, ending in "/"; empty when unknown
MapString SharedDataFolder();  // the read-only data folder, ending in "/"
MapString FolderOf(const char* path);    // up to and including the last "/"
MapString FileNameOf(const char* path);  // after the last "/"
MapString BaseNameOf(const char* path);  // file name without its last extension
MapString ExtensionOf(const char* path); // after the last "." of the file name; empty when none

// Case-insensitive wildcard match of a file name ("*" and "?").
bool MatchesPattern(const char* name, const char* pattern);

// Appends folder + name for every file of the folder matching the pattern.
// When recursive, the sub-folders are searched first (as folder + name + "/"),
// in the order the platform lists them, then the folder's own files.
void FindFiles(const char* pattern, const char* folder, StringList& list, bool recursive);

// The folders searched for "the whole file system": the program folder, the
// read-only data folder and every storage card, each ending in "/". A folder
// that lies inside another of them is left out: the outer one covers it.
void SearchRoots(StringList& roots);

// The storage cards present (mount folders, ending in "/").
void StorageCards(StringList& cards);

// True when the path begins with the folder of a storage card (ignoring case).
bool IsOnStorageCard(const char* path);

// ---------------------------------------------------------------------------
// RecordStream: length-prefixed records back to back. A payload of n bytes
// takes one length byte (n + 1) when n + 1 < 256, else a 4-byte big-endian
// length (n + 4) whose first byte is 0.
struct RecordStream {
  uint8_t* data;
  uint32_t used;
  uint32_t cursor;
  uint32_t capacity;
  uint16_t index;
  uint16_t recordCount;

  RecordStream() : data(nullptr), used(0), cursor(0), capacity(0), index(0), recordCount(0) {}
  ~RecordStream() { Clear(); }
  RecordStream(const RecordStream&) = delete;
  RecordStream& operator=(const RecordStream&) = delete;

  void Clear();
  uint16_t LoadFrom(const char* path);
  // Takes a copy of the bytes as the stream's content, validated like LoadFrom.
  uint16_t LoadBytes(const uint8_t* bytes, uint32_t size);
  bool SaveTo(const char* path) const;
  void Seek(uint32_t i);
  bool Peek(const uint8_t** start, const uint8_t** end) const;
  void Insert(const void* bytes, uint32_t n);
  void InsertU16(uint16_t value);
  void InsertText(const char* text);
  void InsertStream(const RecordStream& inner);  // the inner stream's bytes as one record
  void Delete(uint32_t i);
  uint8_t* ReadBytes(uint32_t* n);  // heap copy (FreeBlock); null and 0 at the end
  bool ReadExact(void* buffer, uint32_t n);
  uint16_t ReadU16();
  bool ReadText(MapString& text);
  uint16_t ReadStream(RecordStream& inner);
};

// Counts the records of a framed byte sequence; -1 when it does not frame exactly.
int32_t CountRecords(const uint8_t* data, uint32_t used);
// Framed size of a payload of n bytes.
inline uint32_t FramedSize(uint32_t n) { return n + 1 < 256 ? n + 1 : n + 4; }
