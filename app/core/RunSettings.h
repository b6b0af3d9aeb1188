// Where the settings of one run live when the settings file is refused (too
// large, or no regular file): that file is left as it is for its owner, and
// the recorder keeps what the user changes in a private file of its own,
// empty at first (every setting its default), in the user's runtime folder
// (memory on most systems) or the temporary folder. It goes with the run.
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

private:
  std::string FFolder, FFileName;
};
