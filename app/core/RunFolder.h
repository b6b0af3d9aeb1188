// A private folder of one run, in the user's runtime folder (memory on most
// systems) or the temporary folder, removed with the run. A run that ends
// without removing it (a crash, SIGKILL, a power cut) leaves it behind: the
// run holds a lock on its folder while it lives, and the next start removes
// every such folder of the user's that no run holds.
#pragma once

#include <string>

class TRunFolder {
public:
  // A folder named APrefix and a few random letters; APrefix is one of the
  // program's (kSettingsPrefix, kCopiesPrefix), whose leftovers a start removes.
  explicit TRunFolder(const char* APrefix);
  ~TRunFolder();
  TRunFolder(const TRunFolder&) = delete;
  TRunFolder& operator=(const TRunFolder&) = delete;

  // The folder; empty when none could be made.
  const std::string& Folder() const { return FFolder; }

  // Removes the private folders of runs that have ended, from every folder
  // they are made in, or from AFolder.
  static void RemoveLeftovers();
  static void RemoveLeftoversIn(const std::string& AFolder);

  // The private settings of a run whose settings file is refused.
  static constexpr const char* kSettingsPrefix = "vexmora-settings-";
  // The copies a run makes of what it hands the engine (the watermark's pixels).
  static constexpr const char* kCopiesPrefix = "vexmora-copies-";

private:
  std::string FFolder;
  int FLock = -1; // the folder, opened and locked while the run lives
};
