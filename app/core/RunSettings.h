// Where the settings of one run live when the settings file is refused (too
// large, or no regular file): that file is left as it is for its owner, and
// the recorder keeps what the user changes in a private file of its own,
// empty at first (every setting its default), in a private folder of the
// run (RunFolder.h), which goes with the run.
#pragma once

#include "RunFolder.h"

#include <string>

class TRunSettings {
public:
  TRunSettings();

  // The private settings file; empty when no private folder could be made.
  const std::string& FileName() const { return FFileName; }

  // Removes the private folders of runs that have ended, from every folder
  // they are made in, or from AFolder.
  static void RemoveLeftovers() { TRunFolder::RemoveLeftovers(); }
  static void RemoveLeftoversIn(const std::string& AFolder) {
    TRunFolder::RemoveLeftoversIn(AFolder);
  }
  // The private folder; empty when none could be made.
  const std::string& Folder() const { return FFolder.Folder(); }

private:
  TRunFolder FFolder{TRunFolder::kSettingsPrefix};
  std::string FFileName;
};
