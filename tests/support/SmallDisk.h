// A small disk for the tests of a full one: a file system in memory of a
// given size mounted at a folder, in a mount namespace of the test process
// alone (threads started after it see it too), taken away with the object.
// Mounted() is false where the system lets no test mount one.
#pragma once

#include <cstdint>
#include <string>

class TSmallDisk {
public:
  TSmallDisk(const std::string& AFolder, int64_t ABytes);
  ~TSmallDisk();
  TSmallDisk(const TSmallDisk&) = delete;
  TSmallDisk& operator=(const TSmallDisk&) = delete;
  bool Mounted() const { return FMounted; }
  // The bytes free on it now.
  int64_t Free() const;
  // Another program takes all but about ABytes of what is free (to a
  // page): a file of its own fills the rest. False when it could not.
  bool LeaveFree(int64_t ABytes);

private:
  std::string FFolder;
  bool FMounted = false;
  int FBallast = 0;
};
