// Opens a web address or a folder the desktop's way (xdg-open, else Qt's own
// search for a browser) and tells when nothing could be started to show it:
// without that word the user's click would simply do nothing.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <sys/types.h>

class TDesktopOpener : public QObject {
public:
  explicit TDesktopOpener(QObject* AParent = nullptr) : QObject(AParent) {}

  // Opens AUrl; AOnFailure runs (in this thread) when no program could be
  // started to show it, at once or when the desktop's opener gives up.
  void Open(const QString& AUrl, std::function<void()> AOnFailure);

private:
  // Waits for the opener APid without blocking the window, and reaps it
  // when it ends, even after this object is gone.
  void Watch(pid_t APid, std::function<void()> AOnFailure);
};
