// Files, folders, directory search and file mapping over POSIX.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Opens an existing regular file for reading (others may read). -1 when it
// cannot be opened or is not a regular file (errno EISDIR for a folder,
// EINVAL for anything else; a named pipe is never waited on).
int OpenForRead(const char* path);
int64_t FileLength(int handle);  // -1 on error
// Reads up to n bytes, retrying short reads; the bytes read, -1 on error.
int64_t ReadFully(int handle, void* buffer, size_t n);
void CloseFile(int handle);

// Writes the bytes to a temporary file in the same folder, flushes it to disk
// and renames it over path: the old file stays whole when anything fails.
bool WriteFileAtomically(const char* path, const void* data, size_t size);
// The same with `size` bytes of an open file from its start (copied inside the
// system where it can).
bool CopyFileAtomically(const char* path, int from, int64_t size);
// Copies n bytes of the open file `from`, starting at `offset`, to the open
// file `to` at its position, inside the system where it can. The bytes copied:
// fewer when `from` ends or `to` runs full (errno says why), -1 when an error
// stopped it before any byte.
int64_t CopyFileBytes(int from, int64_t offset, int to, size_t n);

bool PathExists(const char* path);   // file or folder
bool IsFolder(const char* path);
bool IsRegularFile(const char* path);
int64_t FileSizeOf(const char* path);        // -1 when missing
int64_t FileModifiedTime(const char* path);  // seconds since 1970 (UTC), -1 when missing
bool RemoveFile(const char* path);           // true when removed or already absent
bool RemoveFolder(const char* path);         // an empty folder
bool RemoveTree(const char* path);           // a folder and everything in it
bool MakeFolders(const char* path);          // with its parents; true when it exists after
bool RenamePath(const char* from, const char* to);
bool CopyFileTo(const char* from, const char* to, bool failIfExists);

struct FolderEntry {
  std::string name;
  bool isFolder;
  int64_t size;
};
// The entries of a folder (without "." and ".."), in the order the system
// lists them. False when the folder cannot be read.
bool ListFolder(const char* folder, std::vector<FolderEntry>& entries);
// The identity of a folder (device and inode), the same for every path that
// reaches it through links. False when the folder cannot be examined.
bool FolderIdentity(const char* folder, uint64_t* device, uint64_t* inode);

// A file mapped into memory.
struct FileMapping {
  uint8_t* data = nullptr;
  size_t size = 0;
  bool writable = false;
};
// Read-only: a shared read mapping of the whole file. False when the file is
// missing, empty or cannot be mapped.
bool MapFileReadOnly(const char* path, FileMapping& mapping);
// Read-write: changes go to the file (shared mapping).
bool MapFileReadWrite(const char* path, FileMapping& mapping);
bool FlushMapping(const FileMapping& mapping);
void UnmapFile(FileMapping& mapping);
// Whether the file of the mapping that starts at `data` shrank under it: a
// read beyond the file's new end found zeros instead of ending the program.
// The owner should close it and report the file as unreadable.
bool MappingDamaged(const uint8_t* data);
// Whether any mapping still mapped is damaged.
bool AnyMappingDamaged();
// What the internal-error path throws while a mapping is damaged: the
// inconsistency comes from the zeros read in place of the lost pages. A
// message handler that meets it is left (the window code catches it), and the
// owner's next check closes the file.
struct DamagedFileRead {
  int32_t code;
};

}  // namespace platform
