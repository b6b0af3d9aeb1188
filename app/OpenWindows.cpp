// What the program has open (see OpenWindows.h).
#include "OpenWindows.h"

#include <QApplication>
#include <QWidget>

#include <algorithm>

namespace {

// A window no user works in: a tooltip, or a marker that never takes the focus.
bool Marker(const QWidget* AWindow) {
  return AWindow->windowType() == Qt::ToolTip ||
         AWindow->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus);
}

} // namespace

bool WindowOpenBesides(const QWidget* AMain) {
  // Boxes, dialogs, menus and dropped-down lists are windows of their own,
  // whatever part of the program opened them and whatever they stand over.
  const QList<QWidget*> windows = QApplication::topLevelWidgets();
  return std::any_of(windows.begin(), windows.end(), [AMain](const QWidget* AWindow) {
    return AWindow != AMain && AWindow->isVisible() && !Marker(AWindow);
  });
}
