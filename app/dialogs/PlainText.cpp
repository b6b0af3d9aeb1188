// Texts from outside shown as plain text (see PlainText.h).
#include "PlainText.h"

#include <QTextDocument>

void SetPlainMessage(QMessageBox& ABox, const QString& AText) {
  // The format first: set while the box still guesses, the text would be
  // laid out as markup once.
  ABox.setTextFormat(Qt::PlainText);
  ABox.setText(AText);
}

int ShowPlainMessage(QWidget* AParent, QMessageBox::Icon AIcon, const QString& ACaption,
                     const QString& AText, QMessageBox::StandardButtons AButtons) {
  QMessageBox box(AIcon, ACaption, QString(), AButtons, AParent);
  SetPlainMessage(box, AText);
  return box.exec();
}

QString PlainToolTip(const QString& AText) {
  // Only a text Qt would take for markup is changed: it becomes markup that
  // shows every character of it as written.
  if (!Qt::mightBeRichText(AText)) return AText;
  return QStringLiteral("<p style='white-space:pre'>") + AText.toHtmlEscaped() +
         QStringLiteral("</p>");
}
