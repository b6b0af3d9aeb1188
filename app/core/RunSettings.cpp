// The settings of one run (see RunSettings.h).
#include "RunSettings.h"

#include <cstdlib>
#include <filesystem>
#include <vector>

#include <unistd.h>

TRunSettings::TRunSettings() {
  std::vector<std::string> bases;
  for (const char* variable : {"XDG_RUNTIME_DIR", "TMPDIR"})
    if (const char* base = std::getenv(variable); base && *base) bases.emplace_back(base);
  bases.emplace_back("/tmp");
  for (const std::string& base : bases) {
    std::string name = base + "/vexmora-settings-XXXXXX";
    if (mkdtemp(name.data())) {
      FFolder = name;
      FFileName = FFolder + "/vexmora.ini";
      return;
    }
  }
}

TRunSettings::~TRunSettings() {
  if (FFolder.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(FFolder, ignored);
}
