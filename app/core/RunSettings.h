// Where the settings of one run live when the settings file is refused (too
// large, or no regular file): that file is left as it is for its owner, and
// the recorder keeps what the user changes in a private file of its own,
// empty at first (every setting its default), in the user's runtime folder
// (memory on most systems) or the temporary folder. It goes with the run.
// A run that ends without removing it (a crash, SIGKILL, a power cut)
// leaves it behind: the run holds a lock on its folder while it lives, and
// the next start removes every such folder of the user's that no run holds.
#pragma once

#include <string>

class TRunSettings {
public:
  TRunSettings();
  ~TRunSettings();
  TRunSettings(const TRunSettings&) = delete;
  TRunSettings& operator=(const TRunSettings&) = delete;

  // The private settings file; empty when no private folder could be made.
  const std::string& FileName() const { return FFileName; }

  // Removes the private folders of runs that have ended, from every folder
  // they are made in, or from AFolder.
  static void RemoveLeftovers();
  static void RemoveLeftoversIn(const std::string& AFolder);
  // The private folder; empty when none could be made.
  const std::string& Folder() const { return FFolder; }

private:
  std::string FFolder, FFileName;
  int FLock = -1; // the folder, opened and locked while the run lives
};
