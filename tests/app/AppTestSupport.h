// What the recorder's window suites share: a private folder, waiting while
// Qt's loop runs, and a user at the keyboard and pointer (xdotool).
#pragma once

#include "LibAVFolder.h" // ProgramFolder(): LibAV/ and the hook libraries are there
#include "MediaFiles.h"  // TTempFolder

#include <QWidget>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

// Runs Qt's loop (and the main-thread queue) until APredicate holds; false on time-out.
bool WaitFor(const std::function<bool()>& APredicate, std::chrono::milliseconds ALimit);
// Runs Qt's loop for ATime.
void Serve(std::chrono::milliseconds ATime);
// Runs xdotool with AArgs while Qt's loop keeps running; false when it fails.
bool Xdotool(const std::vector<std::string>& AArgs);
// Moves the pointer to the middle of AWidget and clicks the left button.
bool Click(QWidget* AWidget);
// Presses and releases AKey ("F9", "alt+p", ...).
bool PressKey(const std::string& AKey);
// The children of the process AParent, with their programs' names (the
// system keeps 15 letters of a name).
std::vector<std::pair<pid_t, std::string>> ChildrenOf(pid_t AParent);
// The pid of a child of this process whose program is AName, or 0.
pid_t ChildNamed(const std::string& AName);
// The largest resident set the process AProcess has had since it started
// its program, in KiB (0 once it is gone). Not what wait4 tells: that
// counts the resident set of the process that started it, at its start.
long PeakResidentKb(pid_t AProcess);
// What AFolder holds.
std::vector<std::filesystem::path> FilesIn(const std::string& AFolder);
