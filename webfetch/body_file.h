// body_file.h - outFile, which receives the body of each reply.
//
// The fetch creates outFile empty just before it calls Get, so the file is
// opened for writing without being cut: on some file systems (ext4 among
// them) closing a file that was cut and written again forces its data out to
// the disk, which costs more than the whole fetch otherwise does. Only a
// file that already holds data (a redirect's body, or a file that the caller
// did not leave empty) is rewound and cut before the next reply goes in.
#ifndef WEBFETCH_BODY_FILE_H
#define WEBFETCH_BODY_FILE_H

#include <cstdint>
#include <cstdio>
#include <string>

namespace webfetch {

class BodyFile {
 public:
  BodyFile() = default;
  ~BodyFile();
  BodyFile(const BodyFile&) = delete;
  BodyFile& operator=(const BodyFile&) = delete;

  // Opens the file at `path` for writing, creating it when it is missing; 0
  // or kFileOpenFailed.
  std::int32_t open(const std::string& path);

  // Makes the file empty, at position 0, for the next reply; 0 or
  // kFileWriteFailed.
  std::int32_t startReply();

  std::FILE* get() const { return file_; }

  // Closes the file; 0, or kFileWriteFailed when what was written could not
  // be flushed.
  std::int32_t close();

 private:
  std::FILE* file_ = nullptr;
};

}  // namespace webfetch

#endif  // WEBFETCH_BODY_FILE_H
