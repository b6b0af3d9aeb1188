// The main-thread queue on the Qt event loop (see QtMainThread.h).
#include "QtMainThread.h"

#include "MainThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QtGlobal>

#include <exception>

namespace {

// Qt's loop must never be unwound. The engine's events come with failure
// handlers of their own (they log); what still comes out here was raised in
// the main thread on purpose, and is reported as the loop's failure.
void ProcessQueue() {
  try {
    TMainThread::Process();
  } catch (const std::exception& e) {
    qWarning("%s", e.what());
  } catch (...) {
    qWarning("Unknown exception in the main thread");
  }
}

} // namespace

void InstallQtMainThread() {
  TMainThread::SetMainThread();
  TMainThread::SetWaker([] {
    if (QCoreApplication* app = QCoreApplication::instance())
      QMetaObject::invokeMethod(app, &ProcessQueue, Qt::QueuedConnection);
  });
}

void RemoveQtMainThread() {
  TMainThread::SetWaker(nullptr);
}
