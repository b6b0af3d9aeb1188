// The settings of one run (see RunSettings.h).
#include "RunSettings.h"

TRunSettings::TRunSettings() {
  if (!FFolder.Folder().empty()) FFileName = FFolder.Folder() + "/vexmora.ini";
}
