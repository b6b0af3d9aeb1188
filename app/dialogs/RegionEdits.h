// The main window's region edits (left, top, width, height, whose change
// handlers store them), their captions and its status line, as the region
// commands and the picker write them.
#pragma once

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QString>

#include <functional>

struct TRegionEdits {
  QLineEdit* Left = nullptr;
  QLineEdit* Top = nullptr;
  QLineEdit* Width = nullptr;
  QLineEdit* Height = nullptr;
  std::function<void(const QString&)> ShowStatus;
  // The captions before the position's and the size's edits, which a
  // message names (none: "Left, top" and "Size").
  QLabel* PlaceLabel = nullptr;
  QLabel* SizeLabel = nullptr;
};

// A number edit takes what a typed digit could bring and nothing else: the
// window's key filter swallows other typed keys, and this refuses every
// other road into the edit (pasting by key, menu or middle button,
// dropping) that would bring another character, with the same beep. Texts
// the program sets are not checked here: they are checked as what they are
// before they become options.
inline void AcceptDigitsOnly(QLineEdit* AEdit) {
  AEdit->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), AEdit));
  QObject::connect(AEdit, &QLineEdit::inputRejected, AEdit, [] { QApplication::beep(); });
}
