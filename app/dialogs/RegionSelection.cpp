// The region commands (see RegionSelection.h).
#include "RegionSelection.h"

#include "IniFile.h"
#include "PlainText.h"
#include "RegionLimits.h"

#include <QGuiApplication>
#include <QScreen>

TRegionSelection::TRegionSelection(QWidget* AOwner, const TRegionEdits& AEdits)
    : FOwner(AOwner), FEdits(AEdits) {}

// Every edit is checked before anything is shown: the first refusal appears as a warning and
// leaves any frame as it was.
void TRegionSelection::btnShowClick() {
  int values[4] = {};
  QLineEdit* edits[4] = {FEdits.Left, FEdits.Top, FEdits.Width, FEdits.Height};
  const char* const parts[4] = {"left", "top", "width", "height"};
  for (int i = 0; i < 4; ++i) {
    const std::string text = edits[i] ? edits[i]->text().toStdString() : std::string();
    // The caption named in a message is the label's current text, which ApplyLanguageFile may have
    // changed; without a label the built-in name is used.
    QLabel* label = i < 2 ? FEdits.PlaceLabel : FEdits.SizeLabel;
    const std::string caption =
        label ? label->text().toStdString() : (i < 2 ? "Left, top" : "Size");
    // An empty left or top is 0, as Start reads it.
    if (const std::string refusal = RegionFieldRefusal(caption, parts[i], text, i < 2);
        !refusal.empty()) {
      ShowPlainMessage(FOwner, QMessageBox::Warning, QStringLiteral("Warning"),
                       QString::fromStdString(refusal));
      return;
    }
    // Text that passed the check but does not convert, such as an empty left, becomes 0.
    if (!TryStrToInt(text, values[i])) values[i] = 0;
  }
  // The old frame is destroyed before the new one is made, so at most one frame is shown; its ring
  // is 2 pixels wide.
  FFrame.reset();
  FFrame = std::make_unique<TRegionFrame>();
  FFrame->ShowRegionFrame(values[0], values[1], values[2], values[3], 2);
}

void TRegionSelection::btnCloseClick() {
  FFrame.reset();
}

void TRegionSelection::btnDesktopClick() {
  const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
  QLineEdit* edits[4] = {FEdits.Left, FEdits.Top, FEdits.Width, FEdits.Height};
  const int values[4] = {0, 0, screen.width(), screen.height()};
  for (int i = 0; i < 4; ++i)
    if (edits[i]) {
      edits[i]->setEnabled(true);
      edits[i]->setText(QString::number(values[i]));
    }
  if (FEdits.ShowStatus)
    FEdits.ShowStatus(QStringLiteral("Recorder Status: Select full screen %1 x %2")
                          .arg(screen.width())
                          .arg(screen.height()));
}

void TRegionSelection::btnSelectClick() {
  // Each press builds a new picker; the previous one, shown or hidden, is destroyed first.
  FPicker.reset();
  FPicker = std::make_unique<TfrmScreenShots>(FEdits);
  FPicker->Open();
}
