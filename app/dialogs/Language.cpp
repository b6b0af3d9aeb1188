// Interface languages (see Language.h).
#include "Language.h"

#include "PlainText.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>

namespace {

constexpr const char* kSection = "Translations";

// A caption from a file, cut to the caption bound.
QString Bounded(const std::string& AValue) {
  QString text = QString::fromStdString(AValue.substr(0, 4 * kMaxCaptionLength));
  if (text.size() > kMaxCaptionLength) {
    qsizetype cut = kMaxCaptionLength;
    if (text.at(cut - 1).isHighSurrogate()) --cut; // never half a character
    text.truncate(cut);
  }
  return text;
}

// Which of a control's texts: its caption or its hint.
enum class TTextKind { Caption, Hint };

// A control remembers its own text (the one the form gave it) and the text
// a language put there last. A text that differs from the last translation
// was set by the program since (a status, a version) and is the control's
// own from then on.
QString OwnText(QObject* AObject, TTextKind AKind, const QString& ACurrent) {
  const char* own = AKind == TTextKind::Caption ? "vexmoraOwnCaption" : "vexmoraOwnHint";
  const char* shown = AKind == TTextKind::Caption ? "vexmoraShownCaption" : "vexmoraShownHint";
  const QVariant translated = AObject->property(shown);
  if (!translated.isValid() || translated.toString() != ACurrent)
    AObject->setProperty(own, ACurrent);
  return AObject->property(own).toString();
}

// The translation of the control's name + ASuffix, or its own text when the
// file has none: a text left from the language shown before would mix two
// languages in one window.
QString Text(const TLanguageFile& AFile, QObject* AObject, const char* ASuffix, TTextKind AKind,
             const QString& ACurrent) {
  const QString own = OwnText(AObject, AKind, ACurrent);
  const auto value = AFile.Read(kSection, (AObject->objectName() + ASuffix).toStdString());
  // A hint from the file is shown as written, never as markup.
  const QString text = !value                     ? own
                       : AKind == TTextKind::Hint ? PlainToolTip(Bounded(*value))
                                                  : Bounded(*value);
  AObject->setProperty(AKind == TTextKind::Caption ? "vexmoraShownCaption" : "vexmoraShownHint",
                       text);
  return text;
}

// The tab widget whose page AWidget is, or null.
QTabWidget* TabOf(QWidget* AWidget) {
  auto* stack = qobject_cast<QStackedWidget*>(AWidget->parentWidget());
  auto* tabs = stack ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
  return tabs && tabs->indexOf(AWidget) >= 0 ? tabs : nullptr;
}

// Whether AObject belongs to AForm itself rather than to another window
// (a dialog) that AForm parents: each form has its own translations.
bool OwnedBy(QObject* AObject, QWidget* AForm) {
  for (QObject* at = AObject; at && at != AForm; at = at->parent()) {
    auto* widget = qobject_cast<QWidget*>(at);
    // Menus are windows of their own too, but they are the form's.
    if (widget && widget->isWindow() && !qobject_cast<QMenu*>(widget)) return false;
  }
  return true;
}

void Apply(QObject* AObject, const TLanguageFile& AFile) {
  if (AObject->objectName().isEmpty()) return;
  constexpr TTextKind caption = TTextKind::Caption, hint = TTextKind::Hint;
  if (auto* label = qobject_cast<QLabel*>(AObject)) {
    const QString text = Text(AFile, label, ".Caption", caption, label->text());
    // A caption is text, never markup: an <img> in it must not load a file.
    if (text != label->text()) label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->resize(label->fontMetrics().horizontalAdvance(text), label->height());
    label->setToolTip(Text(AFile, label, ".Caption", hint, label->toolTip()));
  } else if (qobject_cast<QCheckBox*>(AObject) || qobject_cast<QRadioButton*>(AObject)) {
    auto* button = static_cast<QAbstractButton*>(AObject);
    button->setText(Text(AFile, button, ".Caption", caption, button->text()));
    button->setToolTip(Text(AFile, button, ".Caption", hint, button->toolTip()));
  } else if (auto* button = qobject_cast<QPushButton*>(AObject)) {
    button->setText(Text(AFile, button, ".Caption", caption, button->text()));
    button->setToolTip(Text(AFile, button, ".Hint", hint, button->toolTip()));
  } else if (auto* menu = qobject_cast<QMenu*>(AObject)) {
    menu->setTitle(Text(AFile, menu, ".Caption", caption, menu->title()));
  } else if (auto* action = qobject_cast<QAction*>(AObject)) {
    action->setText(Text(AFile, action, ".Caption", caption, action->text()));
  } else if (auto* group = qobject_cast<QGroupBox*>(AObject)) {
    group->setTitle(Text(AFile, group, ".Caption", caption, group->title()));
  } else if (auto* widget = qobject_cast<QWidget*>(AObject)) {
    if (QTabWidget* tabs = TabOf(widget)) {
      const int index = tabs->indexOf(widget);
      tabs->setTabText(index, Text(AFile, widget, ".Caption", caption, tabs->tabText(index)));
    }
  }
}

} // namespace

const std::vector<TKnownLanguage>& KnownLanguages() {
  static const std::vector<TKnownLanguage> languages = {
      {"Chinese-Simplified", "中文简体"},
      {"Chinese-Traditional", "中文繁體"},
      {"English", "english"},
      {"French", "français"},
      {"German", "deutsch"},
      {"Japanese", "日本の"},
      {"Portuguese", "português"},
      {"Russian", "русский"},
      {"Spanish", "español"},
      {"Vietnamese", "tiếng Việt"},
  };
  return languages;
}

QString LanguageOfCaption(const QString& ACaption) {
  for (const auto& language : KnownLanguages())
    if (ACaption == QString::fromUtf8(language.MenuCaption)) return language.FileName;
  return {};
}

QString LanguageFolder() {
  return QCoreApplication::applicationDirPath() + "/language/";
}

QStringList ListLanguageFiles(const QString& AFolder) {
  QStringList names;
  const QDir folder(AFolder);
  for (const QString& file :
       folder.entryList({QStringLiteral("*.ini")}, QDir::Files | QDir::Readable, QDir::Unsorted))
    names << file.left(file.size() - 4);
  return names;
}

void ApplyLanguage(QWidget* AForm, const QString& AName, const QString& AFolder) {
  // A file that went away since the menu was built changes nothing (read
  // as empty, it would turn every text back to the form's own).
  const QString path = QDir(AFolder).filePath(AName + ".ini");
  if (!QFileInfo(path).isFile()) return;
  ApplyLanguageFile(AForm, TLanguageFile(path.toStdString()));
}

void ApplyLanguageFile(QWidget* AForm, const TLanguageFile& AFile) {
  for (QObject* object : AForm->findChildren<QObject*>())
    if (OwnedBy(object, AForm)) Apply(object, AFile);
}

void FillLanguageMenu(QMenu* AMenu, const QStringList& ANames,
                      const std::function<void(const QString&)>& AOnChoose) {
  for (const QString& name : ANames)
    for (const auto& language : KnownLanguages())
      if (name == QString::fromUtf8(language.FileName)) {
        QAction* action = AMenu->addAction(QString::fromUtf8(language.MenuCaption));
        const QString fileName = name;
        QObject::connect(action, &QAction::triggered, AMenu,
                         [AOnChoose, fileName] { AOnChoose(fileName); });
      }
}
