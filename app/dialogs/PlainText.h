// Texts from outside the program (a language file's captions, settings
// values and file names echoed in messages, the engine's error texts) are
// shown as they are. Qt takes a text that looks like markup for rich text,
// which would load every picture an <img> names through the image plugins;
// these helpers show such texts as plain text wherever Qt would guess.
#pragma once

#include <QMessageBox>
#include <QString>

// ABox shows AText as plain text.
void SetPlainMessage(QMessageBox& ABox, const QString& AText);
// Runs a modal message box that shows AText as plain text; the button pressed.
int ShowPlainMessage(QWidget* AParent, QMessageBox::Icon AIcon, const QString& ACaption,
                     const QString& AText, QMessageBox::StandardButtons AButtons = QMessageBox::Ok);
// A tool tip (which has no format of its own) that shows AText as it is.
QString PlainToolTip(const QString& AText);
