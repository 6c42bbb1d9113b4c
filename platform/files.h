// files.h - folders and files, by path.
//
// Paths are narrow texts in the library's path form: Windows paths with
// backslashes. On POSIX every backslash is taken as a '/', so the same code
// that builds "<install>\Temp\" works there; the install folder itself (from
// the registry file) is a POSIX path such as "/opt/velkarnest".
#ifndef NOX_PLATFORM_FILES_H
#define NOX_PLATFORM_FILES_H

#include <cstddef>
#include <cstdio>

namespace nox::platform {

// The most characters a path buffer holds, terminator included (MAX_PATH).
constexpr unsigned kMaxPath = 260;

// The longest folder that createTempFile takes (MAX_PATH - 14): room for a
// separator, the 11-character file name and the terminator.
constexpr unsigned kMaxTempFolder = kMaxPath - 14;

// A buffer for a path built by adding a suffix to a whole path (the fetch's
// debug copy, "<temporary file>.log"): far wider than kMaxPath, so that the
// text is never cut; a path the system cannot take is refused where it is
// used.
constexpr unsigned kMaxSuffixedPath = 2048;

// Creates the folder `path` (its last level only). True when it exists
// afterwards, also when it existed already.
bool createFolder(const char* path);

// Creates a new empty file with a unique name in `folder` (which ends in a
// separator or not), named from `prefix` (its first three characters), and
// writes its full path into `outPath` (kMaxPath characters). Windows:
// GetTempFileNameA with unique number 0 ("htpXXXX.tmp"); POSIX: the same
// naming with O_CREAT | O_EXCL. False when the folder is missing, longer than
// kMaxTempFolder characters, or no free name is left; `outPath` then holds an
// empty text.
bool createTempFile(const char* folder, const char* prefix, char* outPath);

// Copies `from` to `to`, replacing a file of that name. True on success;
// false, with both files as they were, when `to` is `from` itself.
bool copyFileReplacing(const char* from, const char* to);

// Deletes the file `path`. True on success. Allocates nothing and throws
// nothing (it runs in clean-up work); a path of kMaxPath characters or more
// is refused.
bool deleteFile(const char* path) noexcept;

// True when a file (not a folder) exists at `path`.
bool fileExists(const char* path);

// Opens `path` with the C library (fopen `mode`), after mapping the path on
// POSIX. The caller closes the stream with closeFile. Null on failure.
std::FILE* openFile(const char* path, const char* mode);

// The length in bytes of an open file (seek to the end, take the position,
// seek back to the start); -1 when it cannot be taken.
long fileLength(std::FILE* file);

// Reads up to `size` bytes into `buffer` (fread); the bytes read, fewer at
// the end of the file or on a read error.
std::size_t readFile(std::FILE* file, void* buffer, std::size_t size);

// Closes a file that openFile returned (fclose). Null is ignored.
void closeFile(std::FILE* file);

}  // namespace nox::platform

#endif  // NOX_PLATFORM_FILES_H
