// A copy of the recorder program (see ProgramCopy.h).
#include "ProgramCopy.h"

#include "AppTestSupport.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {

// The test's environment with AChanges ("NAME=value") put in.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& AChanges) {
  // Each entry of the test's environment is kept unless a change has the same name (the text
  // before its first '='). The changes are then appended in their given order. For example, with
  // HOME=/a and PATH=/b in the environment and {"HOME=/c"} as the changes, the result is PATH=/b,
  // HOME=/c. A name given twice in AChanges appears twice.
  std::vector<std::string> result;
  auto nameOf = [](const std::string& AEntry) { return AEntry.substr(0, AEntry.find('=')); };
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    bool replaced = false;
    for (const std::string& change : AChanges)
      replaced = replaced || nameOf(change) == nameOf(text);
    if (!replaced) result.push_back(text);
  }
  result.insert(result.end(), AChanges.begin(), AChanges.end());
  return result;
}

// XCB replies are allocated for the caller to release, so this pointer frees each one with
// std::free on every return path.
template <typename T> using TReply = std::unique_ptr<T, decltype(&std::free)>;

} // namespace

TProgramCopy::TProgramCopy(const std::string& AFolder, const std::string& AVideos,
                           const std::function<void(TIniFile&)>& ASettings,
                           const std::vector<std::string>& AEnvironment) {
  // Prepare runs first, so the copy's folder, settings file and runtime folder all exist before
  // the spawn below.
  Prepare(AFolder, AVideos, ASettings);
  // A null display name means the display named by DISPLAY, the server the test shares with the
  // copy. xcb_connect returns a connection object even when it fails, so the error check guards
  // the root lookup.
  FConnection = xcb_connect(nullptr, nullptr);
  if (!xcb_connection_has_error(FConnection)) {
    // The root window of the first screen, whose children Windows lists.
    FRoot = xcb_setup_roots_iterator(xcb_get_setup(FConnection)).data->root;
    // A window's answer to a ping goes to the root window, to those who
    // watch its structure.
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(FConnection, FRoot, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(FConnection);
  }
  std::vector<std::string> environment = AEnvironment;
  // XDG_RUNTIME_DIR is one of the changes, so it replaces the test's own value.
  environment.push_back("XDG_RUNTIME_DIR=" + FRuntime);
  std::vector<std::string> entries = EnvironmentWith(environment);
  std::vector<char*> envp;
  // envp points into the buffers of entries, which must stay alive until posix_spawn has run; they
  // live to the end of the constructor.
  for (std::string& entry : entries)
    envp.push_back(entry.data());
  envp.push_back(nullptr);
  const std::string program = AFolder + "/vexmora";
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  // A failed spawn leaves FPid at -1, which Windows, Signal, WaitEnd and the destructor all treat
  // as "no copy running".
  if (posix_spawn(&FPid, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0) FPid = -1;
}

void TProgramCopy::Prepare(const std::string& AFolder, const std::string& AVideos,
                           const std::function<void(TIniFile&)>& ASettings) {
  namespace fs = std::filesystem;
  // copy_file and create_symlink with default options fail when the target already exists, so
  // AFolder must not yet hold the program.
  fs::create_directories(AFolder);
  fs::create_directories(AVideos);
  fs::copy_file(ProgramFolder() + "/vexmora", AFolder + "/vexmora");
  for (const char* beside :
       {"LibAV", "keyboardhook.so", "mousehook.so", "language", "watermark-reader"})
    fs::create_symlink(ProgramFolder() + "/" + beside, AFolder + "/" + beside);
  FRuntime = AFolder + "/run";
  fs::create_directories(FRuntime);
  // Owner-only permissions on the runtime folder.
  fs::permissions(FRuntime, fs::perms::owner_all);
  TIniFile ini(AFolder + "/vexmora.ini");
  // These two keys are written before ASettings runs, so ASettings can overwrite OutPutDir, as the
  // FolderBox case does.
  ini.WriteBool("settings", "firstrun", false);
  ini.WriteString("settings", "OutPutDir", AVideos);
  ASettings(ini);
}

TProgramCopy::~TProgramCopy() {
  if (FConnection) xcb_disconnect(FConnection);
  // WaitEnd sets FPid to -1 once it has reaped the copy. A copy that still runs is killed and then
  // reaped here, so no zombie stays behind.
  if (FPid <= 0) return;
  kill(FPid, SIGKILL);
  int status = 0;
  waitpid(FPid, &status, 0);
}

xcb_atom_t TProgramCopy::Atom(const char* AName) const {
  // only_if_exists is 0, so the server creates an atom it does not know yet. A failed request
  // returns no reply, and the result is then XCB_ATOM_NONE.
  TReply<xcb_intern_atom_reply_t> reply(
      xcb_intern_atom_reply(FConnection, xcb_intern_atom(FConnection, 0, std::strlen(AName), AName),
                            nullptr),
      &std::free);
  return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

std::string TProgramCopy::Property(xcb_window_t AWindow, const char* AName,
                                   const char* AType) const {
  // Reads from offset 0 up to 1024 four-byte units without deleting the property. When AType does
  // not match, the reply carries no value, and the result is an empty string.
  TReply<xcb_get_property_reply_t> reply(
      xcb_get_property_reply(
          FConnection, xcb_get_property(FConnection, 0, AWindow, Atom(AName), Atom(AType), 0, 1024),
          nullptr),
      &std::free);
  return reply ? std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                             static_cast<size_t>(xcb_get_property_value_length(reply.get())))
               : std::string();
}

std::vector<std::pair<xcb_window_t, std::string>> TProgramCopy::Windows() const {
  std::vector<std::pair<xcb_window_t, std::string>> windows;
  if (!FConnection || FPid <= 0) return windows;
  TReply<xcb_query_tree_reply_t> tree(
      xcb_query_tree_reply(FConnection, xcb_query_tree(FConnection, FRoot), nullptr), &std::free);
  if (!tree) return windows;
  // _NET_WM_PID is a CARDINAL, so its value is the raw four bytes of the pid in this machine's
  // byte order. A window without the property yields an empty string, which never matches these
  // bytes.
  const uint32_t pid = static_cast<uint32_t>(FPid);
  const std::string ownPid(reinterpret_cast<const char*>(&pid), sizeof pid);
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  // Only direct, viewable children of the root are considered.
  for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
    const xcb_window_t window = children[i];
    TReply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(FConnection, xcb_get_window_attributes(FConnection, window),
                                        nullptr),
        &std::free);
    if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
        Property(window, "_NET_WM_PID", "CARDINAL") == ownPid)
      windows.emplace_back(window, Property(window, "_NET_WM_NAME", "UTF8_STRING"));
  }
  return windows;
}

xcb_window_t TProgramCopy::MainWindow() const {
  for (const auto& [window, title] : Windows())
    if (title.rfind("Vexmora", 0) == 0) return window;
  return XCB_WINDOW_NONE;
}

bool TProgramCopy::Shown() {
  using namespace std::chrono_literals;
  // Waits up to 20 s for the main window, then applies Answers with its default limit.
  return WaitFor([&] { return MainWindow() != XCB_WINDOW_NONE; }, 20s) && Answers();
}

void TProgramCopy::SendProtocol(xcb_window_t AWindow, const char* AProtocol, uint32_t AStamp) {
  // A WM_PROTOCOLS ClientMessage carrying the protocol atom, the timestamp and the window itself.
  // Sent with an empty event mask, it goes to the client that created AWindow.
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = AWindow;
  message.type = Atom("WM_PROTOCOLS");
  message.data.data32[0] = Atom(AProtocol);
  message.data.data32[1] = AStamp;
  message.data.data32[2] = AWindow;
  xcb_send_event(FConnection, 0, AWindow, XCB_EVENT_MASK_NO_EVENT,
                 reinterpret_cast<const char*>(&message));
  xcb_flush(FConnection);
}

bool TProgramCopy::Answers(std::chrono::milliseconds ALimit) {
  // Any window of the copy will do: one loop handles them all, in order.
  const auto windows = Windows();
  if (windows.empty()) return false;
  // Every ping gets a fresh stamp, starting at 1. A late answer to an earlier ping that timed out
  // therefore never counts for this one.
  const uint32_t stamp = ++FPings;
  const xcb_atom_t ping = Atom("_NET_WM_PING");
  SendProtocol(windows.front().first, "_NET_WM_PING", stamp);
  bool answered = false;
  WaitFor(
      [&] {
        // Each round drains every queued event and frees it. Masking with 0x7f clears the bit that
        // marks events sent with SendEvent, which is how the answer comes back.
        while (xcb_generic_event_t* event = xcb_poll_for_event(FConnection)) {
          const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
          answered =
              answered || ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE &&
                           message->data.data32[0] == ping && message->data.data32[1] == stamp);
          std::free(event);
        }
        return answered;
      },
      ALimit);
  return answered;
}

bool TProgramCopy::ShowsWindow(const std::string& ATitle, std::chrono::milliseconds ALimit) {
  return WaitFor(
      [&] {
        // Titles are compared exactly, and the window list is read again on every round of the
        // wait.
        for (const auto& [window, title] : Windows())
          if (title == ATitle) return true;
        return false;
      },
      ALimit);
}

void TProgramCopy::AskToClose() {
  // MainWindow gives XCB_WINDOW_NONE, which is zero, when nothing matches, so nothing is sent
  // then.
  if (const xcb_window_t window = MainWindow())
    SendProtocol(window, "WM_DELETE_WINDOW", XCB_CURRENT_TIME);
}

xcb_window_t TProgramCopy::NewestWindow(const std::string& ATitle) const {
  // The tree lists the root's children from the bottom of the stack up: a
  // window mapped later lies above the others.
  xcb_window_t newest = XCB_WINDOW_NONE;
  // The last match in the tree's order is the one kept.
  for (const auto& [window, title] : Windows())
    if (title == ATitle) newest = window;
  return newest;
}

bool TProgramCopy::AskToClose(const std::string& ATitle) {
  const xcb_window_t window = NewestWindow(ATitle);
  if (window == XCB_WINDOW_NONE) return false;
  SendProtocol(window, "WM_DELETE_WINDOW", XCB_CURRENT_TIME);
  return true;
}

bool TProgramCopy::PressIn(const std::string& ATitle, const std::string& AKey) {
  const xcb_window_t window = NewestWindow(ATitle);
  // Thanks to the short-circuit, xdotool is not run when no such window is shown. The window id is
  // passed in decimal.
  return window != XCB_WINDOW_NONE &&
         Xdotool({"windowfocus", "--sync", std::to_string(window), "key", AKey});
}

int TProgramCopy::CountWindows(const std::string& ATitle) const {
  int count = 0;
  for (const auto& [window, title] : Windows())
    count += title == ATitle ? 1 : 0;
  return count;
}

QPoint TProgramCopy::WindowCorner() const {
  // Maps the main window's origin into root coordinates. With no main window the request fails and
  // the result is QPoint(), the point (0,0).
  TReply<xcb_translate_coordinates_reply_t> corner(
      xcb_translate_coordinates_reply(
          FConnection, xcb_translate_coordinates(FConnection, MainWindow(), FRoot, 0, 0), nullptr),
      &std::free);
  return corner ? QPoint(corner->dst_x, corner->dst_y) : QPoint();
}

void TProgramCopy::Signal(int ASignal) const {
  // The guard keeps kill away from -1 (every process it may signal) and from 0 (its own process
  // group).
  if (FPid > 0) kill(FPid, ASignal);
}

bool TProgramCopy::WaitEnd(std::chrono::milliseconds ALimit, int& AStatus) {
  if (FPid <= 0) return false;
  // WNOHANG lets the wait poll instead of blocking. AStatus is meaningful only when the call
  // returns true.
  const bool ended = WaitFor([&] { return waitpid(FPid, &AStatus, WNOHANG) == FPid; }, ALimit);
  // Once the copy is reaped its pid may be reused, so FPid is cleared: the destructor then kills
  // nothing, and later calls return false.
  if (ended) FPid = -1;
  return ended;
}
