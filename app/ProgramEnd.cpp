// The program's end (see ProgramEnd.h).
#include "ProgramEnd.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QThread>
#include <QWidget>

namespace {
// How often an end that waits looks again, in milliseconds.
constexpr int kPollInterval = 10;
} // namespace

TProgramEnd::TProgramEnd(std::function<bool()> AWaitFor, std::function<void()> AServe)
    : FWaitFor(std::move(AWaitFor)), FServe(std::move(AServe)) {
  FTimer.setInterval(kPollInterval);
  QObject::connect(&FTimer, &QTimer::timeout, [this] { Poll(); });
}

void TProgramEnd::Ask() {
  if (FAsked) return;
  FAsked = true;
  CloseOpenBoxes();
  FTimer.start();
}

bool TProgramEnd::Serve() {
  if (FServed) return true;
  if (!CanServe()) return false;
  FServed = true;
  FTimer.stop();
  return true;
}

bool TProgramEnd::CanServe() const {
  // The main loop is level 1 (0 where a test runs the loop by hand); a
  // higher level is a nested loop, ours or the libraries'.
  return QThread::currentThread()->loopLevel() <= 1 && !QApplication::activeModalWidget() &&
         !QApplication::activePopupWidget() && !(FWaitFor && FWaitFor());
}

void TProgramEnd::CloseOpenBoxes() {
  // Closing one may free another (a menu and its submenu).
  QList<QPointer<QWidget>> widgets;
  for (QWidget* widget : QApplication::topLevelWidgets())
    widgets.append(widget);
  for (QWidget* widget : widgets) {
    if (!widget || !widget->isVisible()) continue;
    if (widget->windowType() == Qt::Popup) {
      widget->close();
    } else if (widget->isModal()) {
      if (auto* dialog = qobject_cast<QDialog*>(widget))
        dialog->reject();
      else
        widget->close();
    }
  }
}

void TProgramEnd::Poll() {
  if (FServed) return FTimer.stop();
  if (CanServe()) return FServe();
  // A box that came up meanwhile (not one of ours: those are not shown once
  // the program is ending) goes too.
  CloseOpenBoxes();
}
