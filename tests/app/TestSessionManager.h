// A desktop session manager for the tests (XSMP over ICE, on libSM and
// libICE), as a desktop runs one: a program given its address in
// SESSION_MANAGER registers with it; the test then ends the session as a
// logout does, asking the program to save its work (SaveYourself, shutdown,
// no interaction) and, once it answered, telling it to die. The manager's
// connections are served by a thread of its own.
#pragma once

#include <atomic>
#include <memory>
#include <string>

class TTestSessionManager {
public:
  TTestSessionManager();
  ~TTestSessionManager();
  TTestSessionManager(const TTestSessionManager&) = delete;
  TTestSessionManager& operator=(const TTestSessionManager&) = delete;

  // "SESSION_MANAGER=..." for a client's environment; empty when the
  // manager could not listen.
  const std::string& Environment() const;
  // A client has registered.
  bool Registered() const;
  // Asks the client to save its work as the session ends.
  void AskToSave();
  // The client said it has saved it.
  bool Saved() const;
  // Tells the client to die.
  void Die();

  // The manager's side of XSMP (libSM's types stay in its file: X's
  // headers define names the tests use).
  struct TManager;

private:
  std::unique_ptr<TManager> FManager;
};
