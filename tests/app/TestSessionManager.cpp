// A session manager for the tests (see TestSessionManager.h).
#include "TestSessionManager.h"

#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Holds the ICE listening sockets and one thread that serves them. Other threads reach that thread
// only through Send, which queues a command and writes a byte to the Wake pipe. Client and
// Connections are touched only on that thread once the constructor has started it.
struct TTestSessionManager::TManager {
  TManager();
  ~TManager();
  void AskToSave();
  void Die();
  // The thread's: connections, and the messages of the client.
  void Run();
  void Send(std::function<void()> ACommand);
  void RunCommands();
  void Serve(IceConn AConnection);
  static Status NewClient(SmsConn AClient, SmPointer AData, unsigned long* AMask,
                          SmsCallbacks* ACallbacks, char** AFailure);
  static Status RegisterClient(SmsConn AClient, SmPointer AData, char* APreviousId);
  static void SaveDone(SmsConn AClient, SmPointer AData, Bool ASuccess);
  static void CloseConnection(SmsConn AClient, SmPointer AData, int ACount, char** AReasons);
  static void SetProperties(SmsConn AClient, SmPointer AData, int ACount, SmProp** AProperties);
  static void DeleteProperties(SmsConn AClient, SmPointer AData, int ACount, char** ANames);
  static void GetProperties(SmsConn AClient, SmPointer AData);

  // Stays empty when the constructor gives up early, so a test can tell that no manager is
  // serving.
  std::string Environment;
  int ListenCount = 0;
  IceListenObj* Listen = nullptr;
  std::vector<IceConn> Connections;
  // The most recent client to register. Commands read it on the thread, and a close of that same
  // connection resets it to null.
  SmsConn Client = nullptr;
  std::atomic<bool> Registered{false}, Saved{false}, Stop{false};
  std::mutex Lock;
  std::deque<std::function<void()>> Commands;
  // The read end is polled by Run. Both ends are non-blocking, so RunCommands can drain the pipe
  // without waiting, and a Send into a full pipe does not block (the bytes already there still
  // wake poll).
  int Wake[2] = {-1, -1};
  std::thread Thread;
};

namespace {

// libSM keeps one manager per process, set up once; its callbacks find the
// manager that serves now through this.
std::atomic<TTestSessionManager::TManager*> GManager{nullptr};

// Says yes to every host, so every connection passes host-based authentication.
Bool AnyLocalHost(char*) {
  return True;
}

// ICE's own handler of a broken connection ends the process: a client that
// goes only ends its connection here.
void ConnectionBroken(IceConn) {}

// SmsInitialize runs once per process through the static local, and every later TManager reuses
// it. The handler passed here, NewClient, finds the current manager through GManager.
bool Initialized() {
  static const bool initialized = [] {
    IceSetIOErrorHandler(ConnectionBroken);
    char error[256] = {};
    return SmsInitialize("vexmora-tests", "1.0", TTestSessionManager::TManager::NewClient, nullptr,
                         AnyLocalHost, sizeof error, error) != 0;
  }();
  return initialized;
}

} // namespace

TTestSessionManager::TTestSessionManager() : FManager(std::make_unique<TManager>()) {}
TTestSessionManager::~TTestSessionManager() = default;

const std::string& TTestSessionManager::Environment() const {
  return FManager->Environment;
}

bool TTestSessionManager::Registered() const {
  return FManager->Registered;
}

void TTestSessionManager::AskToSave() {
  FManager->AskToSave();
}

bool TTestSessionManager::Saved() const {
  return FManager->Saved;
}

void TTestSessionManager::Die() {
  FManager->Die();
}

TTestSessionManager::TManager::TManager() {
  // On any failure here the constructor returns without a thread, so Environment stays empty and
  // the destructor skips the join.
  if (!Initialized() || pipe2(Wake, O_CLOEXEC | O_NONBLOCK) != 0) return;
  char error[256] = {};
  if (!IceListenForConnections(&ListenCount, &Listen, sizeof error, error)) return;
  for (int i = 0; i < ListenCount; ++i)
    IceSetHostBasedAuthProc(Listen[i], AnyLocalHost);
  char* ids = IceComposeNetworkIdList(ListenCount, Listen);
  Environment = std::string("SESSION_MANAGER=") + ids;
  free(ids);
  // Set before the thread starts, because NewClient runs on that thread and returns 0 while
  // GManager is null.
  GManager = this;
  Thread = std::thread([this] {
    // A client that has gone (its program ended) makes ICE's next write
    // fail: that is EPIPE here, not a SIGPIPE that ends the tests' process.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    Run();
  });
}

TTestSessionManager::TManager::~TManager() {
  if (Thread.joinable()) {
    // Stop is set before the wake byte is written. Send with an empty function queues nothing, but
    // it still wakes poll, so the loop sees Stop and ends.
    Stop = true;
    Send({});
    Thread.join();
  }
  // Cleared only after the join, so no callback can still reach a manager that is being destroyed.
  GManager = nullptr;
  if (Listen) IceFreeListenObjs(ListenCount, Listen);
  for (int fd : Wake)
    if (fd >= 0) close(fd);
}

void TTestSessionManager::TManager::AskToSave() {
  Send([this] {
    if (Client)
      SmsSaveYourself(Client, SmSaveBoth, True /* shutdown */, SmInteractStyleNone, False);
  });
}

void TTestSessionManager::TManager::Die() {
  Send([this] {
    if (Client) SmsDie(Client);
  });
}

// The lock covers only the queue. The wake byte is written after the lock is released.
void TTestSessionManager::TManager::Send(std::function<void()> ACommand) {
  {
    std::lock_guard lock(Lock);
    if (ACommand) Commands.push_back(std::move(ACommand));
  }
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = write(Wake[1], &byte, 1);
}

// The pipe is drained first and then the queue is swapped out under the lock, so the commands run
// without holding Lock. A Send made during them writes its byte after the drain, so poll wakes
// again for it.
void TTestSessionManager::TManager::RunCommands() {
  char byte = 0;
  while (read(Wake[0], &byte, 1) > 0) {
  }
  std::deque<std::function<void()>> commands;
  {
    std::lock_guard lock(Lock);
    commands.swap(Commands);
  }
  for (auto& command : commands)
    command();
}

// Each pass rebuilds the poll list: index 0 is the wake pipe, then the listeners, then the
// connections. For example, with 2 listeners and 3 connections the list has 6 entries and
// connection i sits at fds[3 + i].
void TTestSessionManager::TManager::Run() {
  while (!Stop) {
    std::vector<pollfd> fds{{Wake[0], POLLIN, 0}};
    for (int i = 0; i < ListenCount; ++i)
      fds.push_back({IceGetListenConnectionNumber(Listen[i]), POLLIN, 0});
    // Connections is copied because Serve may erase from it during the pass, and the copy keeps
    // the indexes into fds matching.
    const std::vector<IceConn> polled = Connections;
    for (IceConn connection : polled)
      fds.push_back({IceConnectionNumber(connection), POLLIN, 0});
    // An error such as an interrupted poll only starts the pass again.
    if (poll(fds.data(), fds.size(), -1) < 0) continue;
    if (fds[0].revents) RunCommands();
    for (int i = 0; i < ListenCount; ++i)
      if (fds[1 + i].revents & POLLIN) {
        IceAcceptStatus status;
        if (IceConn connection = IceAcceptConnection(Listen[i], &status)) {
          // ICE reads a message whole once it began: its socket blocks.
          const int fd = IceConnectionNumber(connection);
          fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
          Connections.push_back(connection);
        }
      }
    // A connection accepted in this pass is not in polled, so it is first polled on the next pass.
    for (size_t i = 0; i < polled.size(); ++i)
      if (fds[1 + ListenCount + i].revents) Serve(polled[i]);
  }
  for (IceConn connection : Connections)
    IceCloseConnection(connection);
}

// Handles the waiting messages. Only a closed or rejected connection gets past the check; it is
// then closed and dropped from the list.
void TTestSessionManager::TManager::Serve(IceConn AConnection) {
  if (IceProcessMessages(AConnection, nullptr, nullptr) != IceProcessMessagesConnectionClosed &&
      IceConnectionStatus(AConnection) != IceConnectRejected)
    return;
  IceCloseConnection(AConnection);
  Connections.erase(std::remove(Connections.begin(), Connections.end(), AConnection),
                    Connections.end());
}

// Returns 0, refusing the client, when no manager is serving. Otherwise it hands every callback
// the manager as its data and sets the mask bit for each one.
Status TTestSessionManager::TManager::NewClient(SmsConn, SmPointer, unsigned long* AMask,
                                                SmsCallbacks* ACallbacks, char**) {
  TManager* manager = GManager;
  if (!manager) return 0;
  *ACallbacks = {};
  ACallbacks->register_client = {RegisterClient, manager};
  ACallbacks->save_yourself_done = {SaveDone, manager};
  ACallbacks->close_connection = {CloseConnection, manager};
  ACallbacks->set_properties = {SetProperties, manager};
  ACallbacks->delete_properties = {DeleteProperties, manager};
  ACallbacks->get_properties = {GetProperties, manager};
  *AMask = SmsRegisterClientProcMask | SmsSaveYourselfDoneProcMask | SmsCloseConnectionProcMask |
           SmsSetPropertiesProcMask | SmsDeletePropertiesProcMask | SmsGetPropertiesProcMask;
  return 1;
}

// Frees the generated id after the reply, and frees the previous id as well. Each new registration
// replaces Client.
Status TTestSessionManager::TManager::RegisterClient(SmsConn AClient, SmPointer AData,
                                                     char* APreviousId) {
  auto* manager = static_cast<TManager*>(AData);
  char* id = SmsGenerateClientID(AClient);
  const Status result = SmsRegisterClientReply(AClient, id);
  free(id);
  free(APreviousId);
  manager->Client = AClient;
  manager->Registered = true;
  return result;
}

// Marks Saved whatever the success flag says.
void TTestSessionManager::TManager::SaveDone(SmsConn, SmPointer AData, Bool) {
  static_cast<TManager*>(AData)->Saved = true;
}

// Client is reset only when the closing connection is the current one, so an older client that
// closes does not drop the newer one.
void TTestSessionManager::TManager::CloseConnection(SmsConn AClient, SmPointer AData, int ACount,
                                                    char** AReasons) {
  auto* manager = static_cast<TManager*>(AData);
  SmFreeReasons(ACount, AReasons);
  if (manager->Client == AClient) manager->Client = nullptr;
  SmsCleanUp(AClient);
}

// Properties are freed and not kept, which is why GetProperties always answers with none.
void TTestSessionManager::TManager::SetProperties(SmsConn, SmPointer, int ACount,
                                                  SmProp** AProperties) {
  for (int i = 0; i < ACount; ++i)
    SmFreeProperty(AProperties[i]);
  free(AProperties);
}

void TTestSessionManager::TManager::DeleteProperties(SmsConn, SmPointer, int ACount,
                                                     char** ANames) {
  for (int i = 0; i < ACount; ++i)
    free(ANames[i]);
  free(ANames);
}

void TTestSessionManager::TManager::GetProperties(SmsConn AClient, SmPointer) {
  SmsReturnProperties(AClient, 0, nullptr);
}
