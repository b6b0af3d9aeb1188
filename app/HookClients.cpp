// The hook-library clients (see HookClients.h).
#include "HookClients.h"

#include "DynLib.h"
#include "HookMapping.h"
#include "NativeEvents.h"
#include "PlainText.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

// These names are interned as X atoms by RegisterWindowMessage, and a notice is recognised only
// when its type equals one of those atoms, so the hook libraries must use the very same strings.
const char* const kKeyDownMessageName = "MSGKEYDOWN57D6A971-049B-45AF-A8CD-37E0B706E036";
const char* const kKeyUpMessageName = "MSGKEYUP442C0DB1-3198-4C2B-A718-143F6E2D1760";
const char* const kMouseMoveMessageName = "MSGMOUSEMOVE57D6A971-049B-45AF-A8CD-37E0B706E036";
const char* const kMouseClickMessageName = "MSGMOUSECLICK442C0DB1-3198-4C2B-A718-143F6E2D1760";
// The mapping names go through HookMappingName to shm_open in MapView; this side only opens the
// object and never creates it.
const char* const kKeyboardMappingName = "57D6A971_KeyboardHookDLL_442C0DB1";
const char* const kMouseMappingName = "57D6A971_MouseHookDLL_442C0DB1";

namespace {

// A function-local static, so the procedure exists before any client is built and
// SetHookMessageProc may be called at any time.
THookMessageProc& MessageProc() {
  static THookMessageProc proc;
  return proc;
}

// When a procedure was set, every caption and text goes to it instead of a dialog; otherwise the
// caption "Error" picks a critical box and any other caption an information box.
void ShowMessage(const std::string& ACaption, const std::string& AText) {
  if (MessageProc()) return MessageProc()(ACaption, AText);
  // The text may name a library and what the loader said of it.
  ShowPlainMessage(nullptr, ACaption == "Error" ? QMessageBox::Critical : QMessageBox::Information,
                   QString::fromStdString(ACaption), QString::fromStdString(AText));
}

// A library and its two entries, loaded once per program.
struct TLoadedLibrary {
  // Owned here so that assigning {} in UnloadLibrary closes the library and clears both entries at
  // once.
  std::unique_ptr<TDynLib> Library;
  void* EnableEntry = nullptr;
  void* DisableEntry = nullptr;
};

// Returns true at once when ALib already holds a library, so a second start reuses it. A failed
// open is reported; a missing entry fails without a message, and ALib stays empty for the next
// try.
bool LoadHookLibrary(TLoadedLibrary& ALib, const std::string& APath, const char* AEnable,
                     const char* ADisable) {
  if (ALib.Library) return true;
  auto library = std::make_unique<TDynLib>();
  std::string error;
  if (!library->Open(APath, error)) {
    ShowMessage("Error", APath + " library could not be loaded !");
    return false;
  }
  void* enable = library->Symbol(AEnable, error);
  void* disable = library->Symbol(ADisable, error);
  if (!enable || !disable) return false; // the library is unloaded with its owner
  ALib = {std::move(library), enable, disable};
  return true;
}

TLoadedLibrary GKeyboardLib; // the keyboard library, once per program
TLoadedLibrary GMouseLib;    // the mouse library, once per program

using TEnableKeyboard = int (*)(uint32_t AWindow);
using TEnableMouse = int (*)(uint32_t AWindow, int32_t ABlocked);
using TDisable = void (*)();

} // namespace

void SetHookMessageProc(THookMessageProc AProc) {
  MessageProc() = std::move(AProc);
}

THookClientBase::THookClientBase(std::string ADLLName, std::string AMappingName)
    : FDLLName(std::move(ADLLName)), FMappingName(std::move(AMappingName)) {}

THookClientBase::~THookClientBase() = default;

// Refused while active, since the name is read by LibraryPath only when the next Start loads the
// library.
void THookClientBase::SetDLLName(const std::string& AName) {
  if (FActive) {
    ShowMessage("Info", "Cannot activate hook because DLL name is not set.");
    return;
  }
  FDLLName = AName;
}

// With an empty Folder the bare name reaches the loader, which then searches its own paths.
std::string THookClientBase::LibraryPath() const {
  return Folder.empty() ? FDLLName : Folder + "/" + FDLLName;
}

// only_if_exists is 0, so the server creates the atom when it is new. The reply is allocated by
// xcb and freed through std::free; no connection or no reply gives 0.
uint32_t THookClientBase::RegisterWindowMessage(const std::string& AName) {
  xcb_connection_t* c = TNativeEvents::Connection();
  if (!c) return 0;
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
      xcb_intern_atom_reply(
          c, xcb_intern_atom(c, 0, static_cast<uint16_t>(AName.size()), AName.c_str()), nullptr),
      &std::free);
  return reply ? reply->atom : 0;
}

// Order matters: the library is loaded first, then the window and the event filter exist before
// Enable hands the window to the library, so a notice sent right after enabling is caught. A
// failed Enable undoes the filter and window, but the library stays in its global.
bool THookClientBase::Start() {
  if (FStarted || FActive || FDLLName.empty() || !LoadLibrary()) return false;
  xcb_connection_t* c = TNativeEvents::Connection();
  TNativeEvents* events = TNativeEvents::Instance();
  if (!c || !events) return false;
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  FWindow = xcb_generate_id(c);
  // A 1x1 input-only child of the first screen's root, never mapped: it only serves as the address
  // the library sends client messages to.
  xcb_create_window(c, XCB_COPY_FROM_PARENT, FWindow, screen->root, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
  xcb_flush(c);
  FFilterId = events->Add([this](xcb_generic_event_t* AEvent) { return HandleEvent(AEvent); });
  if (!Enable()) {
    events->Remove(FFilterId);
    xcb_destroy_window(c, FWindow);
    xcb_flush(c);
    FWindow = XCB_WINDOW_NONE;
    return false;
  }
  FStarted = FActive = true;
  return true;
}

// Called on each notice; maps the whole object once at its current size and keeps the view until
// Stop. The 20-byte minimum covers the mouse fields read at offsets 8, 12 and 16, four bytes each.
bool THookClientBase::MapView() {
  if (FView) return true;
  // Opened once per start: a mapping that fails is said once, and the
  // messages after it are dropped.
  if (FMapFailed) return false;
  auto fail = [this](const char* AText) {
    if (FMapping >= 0) close(FMapping);
    FMapping = -1;
    FMapFailed = true;
    ShowMessage("Error", AText);
    return false;
  };
  // O_RDWR without O_CREAT: the open fails unless the object already exists.
  FMapping = shm_open(HookMappingName(FMappingName.c_str()).c_str(), O_RDWR, 0);
  if (FMapping < 0) return fail("cannot create share memory!");
  struct stat info {};
  if (fstat(FMapping, &info) != 0 || info.st_size < 20) return fail("cannot map share memory!");
  void* view = mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ | PROT_WRITE, MAP_SHARED,
                    FMapping, 0);
  if (view == MAP_FAILED) return fail("cannot map share memory!");
  FView = static_cast<uint8_t*>(view);
  FViewSize = static_cast<size_t>(info.st_size);
  return true;
}

// The mask 0x7f clears the bit X sets on events sent by another client. Every client message to
// this window is consumed, even when the mapping failed and the message is dropped.
bool THookClientBase::HandleEvent(xcb_generic_event_t* AEvent) {
  if ((AEvent->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
  const auto* message = reinterpret_cast<xcb_client_message_event_t*>(AEvent);
  if (message->window != FWindow) return false;
  if (MapView()) WindowMessage(*message);
  return true;
}

// Undoes Start in reverse; FMapFailed is cleared so that a failed mapping after the next start is
// reported again.
void THookClientBase::Stop() {
  if (!FActive) return;
  if (FView) munmap(FView, FViewSize);
  FView = nullptr;
  if (FMapping >= 0) close(FMapping);
  FMapping = -1;
  FMapFailed = false;
  if (TNativeEvents* events = TNativeEvents::Instance()) events->Remove(FFilterId);
  if (xcb_connection_t* c = TNativeEvents::Connection()) {
    xcb_destroy_window(c, FWindow);
    xcb_flush(c);
  }
  FWindow = XCB_WINDOW_NONE;
  // Disable runs before UnloadLibrary because it calls through the entry that unloading clears.
  Disable();
  UnloadLibrary();
  FStarted = FActive = false;
}

// The atoms are interned here, so they stay 0 when no X connection exists yet.
TKeyboardHookBase::TKeyboardHookBase() : THookClientBase("keyboardhook.so", kKeyboardMappingName) {
  FKeyDownMsg = RegisterWindowMessage(kKeyDownMessageName);
  FKeyUpMsg = RegisterWindowMessage(kKeyUpMessageName);
}

TKeyboardHookBase::~TKeyboardHookBase() {
  Stop();
}

bool TKeyboardHookBase::LoadLibrary() {
  return LoadHookLibrary(GKeyboardLib, LibraryPath(), "EnableKeyboardHook", "DisableKeyboardHook");
}

bool TKeyboardHookBase::Enable() {
  return reinterpret_cast<TEnableKeyboard>(GKeyboardLib.EnableEntry)(FWindow) != 0;
}

void TKeyboardHookBase::Disable() {
  if (GKeyboardLib.DisableEntry) reinterpret_cast<TDisable>(GKeyboardLib.DisableEntry)();
}

// Resets the program-wide global, so the library is unloaded for every keyboard client.
void TKeyboardHookBase::UnloadLibrary() {
  GKeyboardLib = {};
}

void TKeyboardHookBase::WindowMessage(const xcb_client_message_event_t& AMessage) {
  // The key-up notice leaves the same key behind: only a key going down counts.
  if (AMessage.type != FKeyDownMsg) return;
  // The notice carries its own key. The mapping holds the last key pressed,
  // which on a busy machine may be a later one by the time the notice is
  // read: a press of another key and then F11 would deliver F11 twice.
  const auto key = static_cast<int32_t>(AMessage.data.data32[0]);
  // Only key codes 120 and 122 pass; the second data word is kept as the key's time.
  if (key != 120 && key != 122) return;
  FKeyTime = AMessage.data.data32[1];
  HookMessage(AMessage.type, key);
}

void TKeyboardHook::HookMessage(uint32_t, int AKey) {
  if (OnKey) OnKey(this, AKey);
}

TMouseHookBase::TMouseHookBase() : THookClientBase("mousehook.so", kMouseMappingName) {
  FMoveMsg = RegisterWindowMessage(kMouseMoveMessageName);
  FClickMsg = RegisterWindowMessage(kMouseClickMessageName);
}

TMouseHookBase::~TMouseHookBase() {
  Stop();
}

// Refused while active because FBlocked reaches the library only through Enable at Start.
void TMouseHookBase::SetBlocked(int32_t AValue) {
  if (FActive) {
    ShowMessage("Info", "Cannot set block property of hook because hook is active!");
    return;
  }
  FBlocked = AValue;
}

bool TMouseHookBase::LoadLibrary() {
  return LoadHookLibrary(GMouseLib, LibraryPath(), "EnableMouseHook", "DisableMouseHook");
}

bool TMouseHookBase::Enable() {
  return reinterpret_cast<TEnableMouse>(GMouseLib.EnableEntry)(FWindow, FBlocked) != 0;
}

void TMouseHookBase::Disable() {
  if (GMouseLib.DisableEntry) reinterpret_cast<TDisable>(GMouseLib.DisableEntry)();
}

void TMouseHookBase::UnloadLibrary() {
  GMouseLib = {};
}

// Both notices read x, y and the button from the shared view, at byte offsets 8, 12 and 16, as
// they stand when the notice is handled.
void TMouseHookBase::WindowMessage(const xcb_client_message_event_t& AMessage) {
  if (AMessage.type != FMoveMsg && AMessage.type != FClickMsg) return;
  int32_t x = 0, y = 0, button = 0;
  std::memcpy(&x, FView + 8, 4);
  std::memcpy(&y, FView + 12, 4);
  std::memcpy(&button, FView + 16, 4);
  // x fills the low 16 bits and y the high 16; for x = -5, y = 300 the point is 0x012CFFFB.
  HookMessage(AMessage.type, button,
              (static_cast<uint32_t>(x) & 0xFFFF) | (static_cast<uint32_t>(y) << 16));
}

// The int16 casts restore the signs: 0x012CFFFB gives x = -5, y = 300; a coordinate outside
// -32768..32767 wraps.
void TMouseHook::HookMessage(uint32_t AMessage, int32_t AButton, uint32_t APoint) {
  const int x = static_cast<int16_t>(APoint & 0xFFFF);
  const int y = static_cast<int16_t>(APoint >> 16);
  if (AMessage == FMoveMsg && OnMouseMove)
    OnMouseMove(this, AButton, x, y);
  else if (AMessage == FClickMsg && OnMouseClick)
    OnMouseClick(this, AButton, x, y);
}
