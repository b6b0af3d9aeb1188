// The name of a recording's file: the output folder the window shows, the
// base name, then "_(new)" or the first free "_(new_n)". The name is taken by
// creating the file exclusively, so neither another program nor a second
// recorder writing into the same folder can be overwritten.
#pragma once

#include <functional>
#include <string>

// Shown when the stored folder cannot be created (the text of the message).
using TFolderWarning = std::function<void(const std::string& AText)>;

// Creates (with its parents) AFolder; true when it exists afterwards.
bool ForceDirectories(const std::string& AFolder);

// Whether ADefaultFolder can stand in for AFolder, which cannot be
// created: it is another folder, and it exists or has been created now.
bool CanFallBackTo(const std::string& AFolder, const std::string& ADefaultFolder);

// The full path of a new, empty file created for this recording in
// AFolder (ADefaultFolder when empty). A folder that cannot be created is
// replaced by ADefaultFolder when that can stand in for it (reported
// through AWarn), and AFolder then names it. Empty when no file can be
// created at all, and then nothing was reported.
std::string MakeOutputFileName(std::string& AFolder, const std::string& ABase,
                               const std::string& AExtension, const std::string& ADefaultFolder,
                               const TFolderWarning& AWarn);
