// Reading a file that comes from outside the program (the settings file, a
// language file, the desktop's list of user folders) whole and within a
// bound. The name is opened once and judged by what was opened, so a file
// swapped in between a look and the read cannot slip past the bound. A name
// that is no regular file (a device, a pipe, a folder) is refused without a
// read and never blocks; a file larger than the bound is refused without
// reading it, and one that grows while it is read is read no further than
// the bound and one byte. The head of a file (its first bytes, which say
// what it is) is read the same way, whatever the file's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum class TBoundedState {
  Missing,    // no such file, or it cannot be opened or read: nothing to use
  Read,       // Text holds the whole file
  NotRegular, // a device, a pipe, a folder...
  TooLarge,   // more than the bound
};

struct TBoundedFile {
  TBoundedState State = TBoundedState::Missing;
  std::string Text;
  // The file's size in bytes as it was measured (TooLarge: at least the
  // bound and one, when it grew while it was read).
  uint64_t Size = 0;
  // Missing: the system's error number (ENOENT when there is no such file,
  // EACCES when it may not be read...).
  int Error = 0;
  // NotRegular: what the name is, as stat's file type bits (S_IFIFO...).
  unsigned Type = 0;
};

TBoundedFile ReadBoundedFile(const std::string& AFileName, size_t AMaxBytes);
// The first AHeadBytes of a regular file (all of it when it is shorter) in
// Text, its whole size in Size; Read, Missing or NotRegular as above.
TBoundedFile ReadFileHead(const std::string& AFileName, size_t AHeadBytes);
