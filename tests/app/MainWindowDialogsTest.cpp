// The main window's region commands, dialogs and languages as the user
// reaches them from its buttons and menus: the full-screen button, the
// region frame shown by "Show Region" and the edits' exits, the warning for
// an edit that is not a number, the picker behind "Select", "Browse", the
// three option buttons (their dialogs store into the settings file), and
// the Language menu translating the window (labels included) and the
// option dialogs but not the folder dialog, with a screenshot in German.
#include "AppTestSupport.h"
#include "ArrowButton.h"
#include "DirectoryDialog.h"
#include "ImageButton.h"
#include "IniFile.h"
#include "LanguageFile.h"
#include "MainForm.h"
#include "OverlayOptionsDialog.h"
#include "RegionSelection.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Answers every modal dialog that comes up while it lives with AAct.
class TModalAnswerer {
public:
  explicit TModalAnswerer(std::function<void(QDialog*)> AAct) {
    QObject::connect(&FTimer, &QTimer::timeout, [this, AAct] {
      // Each answer closes its dialog before the next tick.
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (!dialog) return;
      ++Count;
      AAct(dialog);
    });
    FTimer.start(20);
  }
  int Count = 0;

private:
  QTimer FTimer;
};

class MainWindowDialogs : public ::testing::Test {
protected:
  void SetUp() override {
    Window = std::make_unique<TfrmMain>(ProgramFolder(), IniName);
    Window->SetAutoAnswer(QMessageBox::Yes);
    Window->show();
    ASSERT_TRUE(WaitFor([&] { return Window->isVisible(); }, 5s));
    Window->arrbtnSetings->Click(); // the settings pages
  }
  void TearDown() override {
    // Closing asks nothing but the close question (answered by the window).
    TModalAnswerer stray([](QDialog* ADialog) { ADialog->reject(); });
    Window->close();
    Window.reset();
    EXPECT_EQ(stray.Count, 0);
  }
  // Makes the window the active one, where focus moves between its controls.
  bool Activate() {
    Window->activateWindow();
    return QTest::qWaitForWindowActive(Window.get(), 5000);
  }
  void SetRegion(const char* ALeft, const char* ATop, const char* AWidth, const char* AHeight) {
    Window->edtLeft->setText(ALeft);
    Window->edtTop->setText(ATop);
    Window->edtW->setText(AWidth);
    Window->edtH->setText(AHeight);
  }
  TRegionFrame* Frame() const { return Window->RegionSelection()->Frame(); }

  TTempFolder Folder;
  std::string IniName = Folder.File("vexmora.ini");
  TIniFile Ini{IniName};
  std::unique_ptr<TfrmMain> Window;
};

TEST_F(MainWindowDialogs, TheRegionButtonsFillTheEditsAndShowAndCloseTheFrame) {
  for (QWidget* w :
       std::initializer_list<QWidget*>{Window->btnSelect, Window->btnDesktop, Window->btnShow,
                                       Window->btnClose, Window->btnBrowse})
    EXPECT_TRUE(w->isVisible()) << w->objectName().toStdString();
  EXPECT_FALSE(Window->cmbPreset->isVisible());
  EXPECT_FALSE(Window->lblPreset->isVisible());

  const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
  Window->btnDesktop->Click();
  EXPECT_EQ(Window->edtLeft->text(), "0");
  EXPECT_EQ(Window->edtTop->text(), "0");
  EXPECT_EQ(Window->edtW->text().toInt(), screen.width());
  EXPECT_EQ(Window->edtH->text().toInt(), screen.height());
  EXPECT_EQ(Window->lblRecorderStatus->text(),
            QString("Recorder Status: Select full screen %1 x %2")
                .arg(screen.width())
                .arg(screen.height()));
  EXPECT_EQ(Ini.ReadInteger("settings", "width", 0), screen.width());

  SetRegion("50", "60", "200", "100");
  EXPECT_EQ(Frame(), nullptr);
  Window->btnShow->click();
  ASSERT_NE(Frame(), nullptr);
  ASSERT_TRUE(WaitFor([&] { return Frame()->isVisible(); }, 3s));
  // The 2-pixel ring lies around the region.
  EXPECT_EQ(Frame()->geometry(), QRect(48, 58, 204, 104));

  // Leaving an edit after typing shows the frame for the new region.
  ASSERT_TRUE(Activate());
  Window->edtW->setFocus();
  Window->edtW->selectAll();
  QTest::keyClicks(Window->edtW, "150");
  Window->edtH->setFocus();
  EXPECT_TRUE(WaitFor([&] { return Frame() && Frame()->geometry().width() == 154; }, 3s));

  Window->btnClose->click();
  EXPECT_EQ(Frame(), nullptr);
}

TEST_F(MainWindowDialogs, AnEditThatIsNotANumberWarnsAndLeavesTheFrame) {
  SetRegion("50", "60", "200", "100");
  Window->btnShow->click();
  ASSERT_NE(Frame(), nullptr);
  TRegionFrame* shown = Frame();
  const QRect geometry = shown->geometry();

  Window->edtH->setText(""); // what deleting its digits leaves
  QStringList seen;
  // Focus moves arrive from the X server: wait until no more warnings come.
  auto settled = [&] {
    qsizetype before = -1;
    while (before != seen.size()) {
      before = seen.size();
      Serve(300ms);
    }
    return seen.size();
  };
  {
    TModalAnswerer answer([&](QDialog* ADialog) {
      auto* box = qobject_cast<QMessageBox*>(ADialog);
      seen << (box ? box->windowTitle() + ": " + box->text() : ADialog->objectName());
      ADialog->accept();
    });
    Window->btnShow->click();
    ASSERT_EQ(seen.size(), 1);
    // Leaving the edit for another control of the window runs the same
    // check once: the warning box takes the focus too, which is no exit.
    ASSERT_TRUE(Activate());
    Window->edtH->setFocus();
    const qsizetype beforeExit = settled();
    Window->edtW->setFocus();
    ASSERT_TRUE(WaitFor([&] { return seen.size() > beforeExit; }, 3s));
    EXPECT_EQ(settled(), beforeExit + 1);
    // Another window taking the focus from an edit being typed into (while
    // the height is still empty) is no exit.
    ASSERT_TRUE(Activate());
    Window->edtW->setFocus();
    Window->edtW->selectAll();
    QTest::keyClicks(Window->edtW, "320");
    const qsizetype beforeSwitch = settled();
    QWidget other;
    other.resize(100, 100);
    other.show();
    other.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&other, 5000));
    EXPECT_EQ(settled(), beforeSwitch);
  }
  for (const QString& s : seen)
    EXPECT_EQ(s, "Warning: \"Size\" holds no height: it must be a whole number.");
  EXPECT_EQ(Frame(), shown);
  EXPECT_EQ(shown->geometry(), geometry);
}

TEST_F(MainWindowDialogs, TheSelectButtonOpensThePickerWhoseOkWritesTheEdits) {
  Window->btnSelect->Click();
  TfrmScreenShots* picker = Window->RegionSelection()->Picker();
  ASSERT_NE(picker, nullptr);
  ASSERT_TRUE(WaitFor([&] { return picker->isVisible(); }, 5s));
  Serve(100ms);
  ASSERT_TRUE(Xdotool({"mousemove", "100", "100"}));
  ASSERT_TRUE(Xdotool({"mousedown", "1"}));
  ASSERT_TRUE(Xdotool({"mousemove", "200", "150"}));
  ASSERT_TRUE(Xdotool({"mousemove", "300", "200"}));
  ASSERT_TRUE(Xdotool({"mouseup", "1"}));
  ASSERT_TRUE(WaitFor([&] { return picker->State() == TfrmScreenShots::stSelected; }, 5s));
  ASSERT_TRUE(Click(picker->OkButton()));
  EXPECT_TRUE(WaitFor([&] { return !picker->isVisible(); }, 3s));
  EXPECT_EQ(Window->edtLeft->text(), "100");
  EXPECT_EQ(Window->edtTop->text(), "100");
  // The region as the picker showed it: both corners under the pointer.
  EXPECT_EQ(Window->edtW->text(), "201");
  EXPECT_EQ(Window->edtH->text(), "101");
  EXPECT_EQ(Window->lblRecorderStatus->text(), "Recorder Status: select region 201 x 101");
  EXPECT_EQ(Ini.ReadString("settings", "height", ""), "101");

  // A second Select makes a new picker; Cancel closes it and writes nothing.
  Window->btnSelect->Click();
  picker = Window->RegionSelection()->Picker();
  ASSERT_TRUE(WaitFor([&] { return picker->isVisible(); }, 5s));
  picker->CancelButton()->click();
  EXPECT_FALSE(picker->isVisible());
  EXPECT_EQ(Window->edtW->text(), "201");
}

// The visible pop-up windows (menus, completion lists) of the program.
std::vector<QWidget*> VisiblePopups() {
  std::vector<QWidget*> popups;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && (w->windowFlags() & Qt::Popup) == Qt::Popup) popups.push_back(w);
  return popups;
}

// A path typed into the picture dialog (as a user types, with the dialog's
// completion list coming up) and taken with Return: the path is stored and
// no list of the closed dialog stays over the window, then or later.
TEST_F(MainWindowDialogs, APathTypedIntoThePictureDialogLeavesNoListOverTheWindow) {
  const std::string folder = Folder.File("pictures");
  for (const char* sub : {"", "/a", "/b"}) {
    std::filesystem::create_directories(folder + sub);
    for (const char* name : {"/mark.png", "/mark-2.png", "/other.png"})
      std::ofstream(folder + sub + name) << "png";
  }
  Window->PageControl1->setCurrentWidget(Window->kivtempTabSheet3);
  Window->chkAddWatermark->setChecked(true);
  for (const std::string& picture :
       std::vector<std::string>{folder + "/mark.png", folder + "/b/mark-2.png"}) {
    SCOPED_TRACE(picture);
    bool typed = false, sawList = false;
    TModalAnswerer answer([&](QDialog* ADialog) {
      if (typed || !qobject_cast<QFileDialog*>(ADialog)) return;
      typed = true;
      // Whatever goes wrong, the dialog does not stay open.
      const auto closeAnyway = qScopeGuard([ADialog] {
        if (ADialog->isVisible()) ADialog->reject();
      });
      auto* name = ADialog->findChild<QLineEdit*>("fileNameEdit");
      ASSERT_NE(name, nullptr);
      name->setFocus();
      ASSERT_TRUE(WaitFor([&] { return name->hasFocus(); }, 3s));
      name->selectAll(); // the last path, typed over
      // Keys reach the list while it is up, as the user's keys do; it hands
      // them on to the edit.
      auto keyTarget = [name]() -> QWidget* {
        QWidget* popup = QApplication::activePopupWidget();
        return popup ? popup : name;
      };
      // Up to the name's first letters: the list comes up.
      const QString start = QString::fromStdString(picture.substr(0, picture.size() - 6));
      for (const QChar c : start)
        QTest::keyClicks(keyTarget(), QString(c), Qt::NoModifier, 20);
      sawList = WaitFor([&] { return !VisiblePopups().empty(); }, 3s);
      for (const QChar c : QString::fromStdString(picture.substr(start.size())))
        QTest::keyClicks(keyTarget(), QString(c), Qt::NoModifier, 20);
      ASSERT_EQ(name->text().toStdString(), picture);
      QTest::keyClick(keyTarget(), Qt::Key_Return);
      EXPECT_TRUE(WaitFor([&] { return !ADialog->isVisible(); }, 3s)) << "Return takes the path";
    });
    ASSERT_TRUE(Click(Window->btnImagePath));
    ASSERT_TRUE(WaitFor([&] { return typed && !QApplication::activeModalWidget(); }, 20s));
    EXPECT_TRUE(sawList) << "the dialog completes what is typed";
    EXPECT_EQ(Window->edtIamgepath->text().toStdString(), picture);
    // The folder lists the dialog reads in the background may come in late.
    Serve(1500ms);
    for (QWidget* popup : VisiblePopups())
      ADD_FAILURE() << "a " << popup->metaObject()->className() << " stays at " << popup->x() << ","
                    << popup->y();
  }
}

TEST_F(MainWindowDialogs, BrowseStoresTheChosenFolderAndCancelKeepsIt) {
  const std::string chosen = Folder.File("videos");
  std::filesystem::create_directory(chosen);
  {
    TModalAnswerer answer([&](QDialog* ADialog) {
      auto* dialog = dynamic_cast<TfmDirectory*>(ADialog);
      ASSERT_EQ(dialog, Window->fmDirectory);
      dialog->SelectFolder(QString::fromStdString(chosen));
      dialog->btnOkClick();
    });
    Window->btnBrowse->click();
  }
  EXPECT_EQ(Ini.ReadString("settings", "OutPutDir", ""), chosen);
  EXPECT_EQ(Window->edtDir->text().toStdString(), chosen);

  {
    TModalAnswerer answer([&](QDialog* ADialog) {
      auto* dialog = dynamic_cast<TfmDirectory*>(ADialog);
      ASSERT_NE(dialog, nullptr);
      dialog->SelectFolder(QString::fromStdString(Folder.Path()));
      dialog->btnCancelClick();
    });
    Window->btnBrowse->click();
  }
  EXPECT_EQ(Ini.ReadString("settings", "OutPutDir", ""), chosen);
}

TEST_F(MainWindowDialogs, EachOptionButtonOpensItsDialogWhichStoresInTheSettingsFile) {
  const struct {
    QPushButton* Button;
    QCheckBox* Check;
    const char* Dialog;
    const char* Section;
    int Position;
  } cases[] = {
      {Window->btnAddTextOptions, Window->chkAddText, "frmAddTextOptions", "fontoptions", 7},
      {Window->btnAddTimeStamp, Window->chkAddTimestamp, "frmAddTimestampOptions",
       "timestampoptions", 3},
      {Window->btnAddWatermarkOptions, Window->chkAddWatermark, "frmAddImageOptions",
       "imageoptions", 9},
  };
  Window->PageControl1->setCurrentWidget(Window->kivtempTabSheet3);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Dialog);
    // The button follows its check box, on the page and when it is shown again.
    EXPECT_FALSE(c.Button->isEnabled());
    c.Check->setChecked(true);
    EXPECT_TRUE(c.Button->isEnabled());
    Window->PageControl1->setCurrentWidget(Window->TabSheet1);
    Window->PageControl1->setCurrentWidget(Window->kivtempTabSheet3);
    EXPECT_TRUE(c.Button->isEnabled());
    QString opened;
    {
      TModalAnswerer answer([&](QDialog* ADialog) {
        opened = ADialog->objectName();
        ADialog->findChild<QToolButton*>(QString("SpeedButton%1").arg(c.Position))->click();
        ADialog->findChild<QPushButton*>("btnCloseOptions")->click();
      });
      ASSERT_TRUE(Click(c.Button));
      ASSERT_TRUE(WaitFor([&] { return !opened.isEmpty(); }, 5s));
    }
    EXPECT_EQ(opened, c.Dialog);
    EXPECT_EQ(Ini.ReadInteger(c.Section, "position", 0), c.Position);
    c.Check->setChecked(false);
    EXPECT_FALSE(c.Button->isEnabled());
  }
}

// The texts a user reads on the window: captions of labels and buttons, tab
// and menu titles.
std::map<QString, QString> Texts(TfrmMain& AWindow) {
  std::map<QString, QString> texts;
  for (QLabel* l : AWindow.findChildren<QLabel*>())
    if (!l->objectName().isEmpty() && l->window() == &AWindow) texts[l->objectName()] = l->text();
  for (QAbstractButton* b : AWindow.findChildren<QAbstractButton*>())
    if (!b->objectName().isEmpty() && b->window() == &AWindow) texts[b->objectName()] = b->text();
  for (int i = 0; i < AWindow.PageControl1->count(); ++i)
    texts[AWindow.PageControl1->widget(i)->objectName()] = AWindow.PageControl1->tabText(i);
  for (QMenu* m : {AWindow.mniLanguage, AWindow.mniHelpMenu})
    texts[m->objectName()] = m->title();
  return texts;
}

TEST_F(MainWindowDialogs, TheLanguageMenuTranslatesTheWindowAndTheOptionDialogs) {
  QStringList captions;
  QAction* deutsch = nullptr;
  QAction* english = nullptr;
  for (QAction* action : Window->mniLanguage->actions()) {
    captions << action->text();
    if (action->text() == "deutsch") deutsch = action;
    if (action->text() == "english") english = action;
  }
  captions.sort();
  // The shipped files, one entry each.
  QStringList known = {"中文简体", "中文繁體",  "english", "français", "deutsch",
                       "日本の",   "português", "русский", "español",  "tiếng Việt"};
  known.sort();
  EXPECT_EQ(captions, known);
  ASSERT_NE(deutsch, nullptr);
  ASSERT_NE(english, nullptr);

  const std::map<QString, QString> builtIn = Texts(*Window);
  const QString status = Window->lblRecorderStatus->text();
  deutsch->trigger();
  EXPECT_EQ(Window->btnShow->text(), "Bereich anzeigen");
  EXPECT_EQ(Window->btnShow->toolTip(), "Den Bereich auf dem Bildschirm zeigen");
  EXPECT_EQ(Window->btnBrowse->text(), "Durchsuchen");
  EXPECT_EQ(Window->btnAddTimeStamp->text(), "Optionen");
  EXPECT_EQ(Window->chk_audio->text(), "Mit Ton aufnehmen");
  // A label's hint becomes its translated caption.
  EXPECT_EQ(Window->lblSize->text(), "Größe:");
  EXPECT_EQ(Window->lblSize->toolTip(), "Größe:");
  EXPECT_EQ(Window->lblOutput->text(), "Ausgabe:");
  EXPECT_EQ(Window->PageControl1->tabText(0), "Einstellungen");
  EXPECT_EQ(Window->mniLanguage->title(), "Sprache");
  EXPECT_EQ(Window->mniHelpMenu->title(), "&Hilfe");
  EXPECT_EQ(Window->mniHelp->text(), "Hilfe");
  // The status line says what is going on; a language change leaves it.
  EXPECT_EQ(Window->lblRecorderStatus->text(), status);
  for (QWidget* dialog :
       std::initializer_list<QWidget*>{Window->frmAddTextOptions, Window->frmAddTimestampOptions})
    EXPECT_EQ(dialog->findChild<QPushButton*>("btnFontDialog")->text(), "Schriftart");
  EXPECT_EQ(Window->frmAddImageOptions->findChild<QPushButton*>("btnCloseOptions")->text(),
            "Schließen");
  // The folder dialog keeps its texts.
  EXPECT_EQ(Window->fmDirectory->findChild<QPushButton*>("btnCancel")->text(), "Cancel");
  EXPECT_EQ(Window->fmDirectory->findChild<QLabel*>("lbl1")->text(),
            "Please select an output directory:");

  Serve(200ms);
  const std::string shots = ProgramFolder() + "/..";
  EXPECT_TRUE(Window->grab().save(QString::fromStdString(shots + "/vexmora-main-german.png")));
  Window->PageControl1->setCurrentWidget(Window->kivtempTabSheet3);
  Serve(100ms);
  EXPECT_TRUE(
      Window->grab().save(QString::fromStdString(shots + "/vexmora-main-german-watermark.png")));

  // English gives back every text the window was made with.
  english->trigger();
  for (const auto& [name, text] : Texts(*Window)) {
    if (builtIn.count(name) && name != "lblAppNameVer") {
      EXPECT_EQ(text, builtIn.at(name)) << name.toStdString();
    }
  }
}

// Each text a language file may set on the window and the option dialogs,
// by form and control ("frmMain/btnShow.Caption", "frmMain/btnShow.Hint"),
// with the key of the file it comes from.
struct TLanguageText {
  QString FileKey;
  QString Text;
};
std::map<QString, TLanguageText> LanguageTexts(TfrmMain& AWindow) {
  std::map<QString, TLanguageText> texts;
  for (QWidget* form : std::initializer_list<QWidget*>{&AWindow, AWindow.frmAddTextOptions,
                                                       AWindow.frmAddTimestampOptions,
                                                       AWindow.frmAddImageOptions}) {
    for (QObject* object : form->findChildren<QObject*>()) {
      const QString name = object->objectName();
      // The form's own controls: not those of a window it parents.
      QObject* owner = object;
      while (owner != form) {
        auto* widget = qobject_cast<QWidget*>(owner);
        if (widget && widget->isWindow() && !qobject_cast<QMenu*>(widget)) break;
        owner = owner->parent();
      }
      if (name.isEmpty() || owner != form) continue;
      const QString at = form->objectName() + "/" + name;
      auto add = [&](const char* AWhat, const char* ASuffix, const QString& AText) {
        texts[at + AWhat] = {name + ASuffix, AText};
      };
      if (auto* label = qobject_cast<QLabel*>(object)) {
        add(".Caption", ".Caption", label->text());
        add(".Hint", ".Caption", label->toolTip());
      } else if (qobject_cast<QCheckBox*>(object) || qobject_cast<QRadioButton*>(object)) {
        auto* button = static_cast<QAbstractButton*>(object);
        add(".Caption", ".Caption", button->text());
        add(".Hint", ".Caption", button->toolTip());
      } else if (auto* button = qobject_cast<QPushButton*>(object)) {
        add(".Caption", ".Caption", button->text());
        add(".Hint", ".Hint", button->toolTip());
      } else if (auto* menu = qobject_cast<QMenu*>(object)) {
        add(".Caption", ".Caption", menu->title());
      } else if (auto* action = qobject_cast<QAction*>(object)) {
        add(".Caption", ".Caption", action->text());
      } else if (auto* group = qobject_cast<QGroupBox*>(object)) {
        add(".Caption", ".Caption", group->title());
      }
    }
  }
  for (int i = 0; i < AWindow.PageControl1->count(); ++i)
    texts["frmMain/" + AWindow.PageControl1->widget(i)->objectName() + ".Caption"] = {
        AWindow.PageControl1->widget(i)->objectName() + ".Caption",
        AWindow.PageControl1->tabText(i)};
  return texts;
}

// The files of four languages hold only some of the texts. Chosen after a
// complete language, each shows every text in its own words or in the
// window's own English, never in the language shown before.
TEST_F(MainWindowDialogs, APartialLanguageAfterSpanishShowsEachTextInItsOwnWordsOrInEnglish) {
  auto action = [&](const QString& ACaption) -> QAction* {
    for (QAction* a : Window->mniLanguage->actions())
      if (a->text() == ACaption) return a;
    return nullptr;
  };
  const std::map<QString, TLanguageText> builtIn = LanguageTexts(*Window);
  ASSERT_GT(builtIn.size(), 60u);
  const QString folder = QString::fromStdString(ProgramFolder()) + "/language/";
  const struct {
    const char* Caption;
    const char* File;
  } partial[] = {{"日本の", "Japanese"},
                 {"中文简体", "Chinese-Simplified"},
                 {"中文繁體", "Chinese-Traditional"},
                 {"tiếng Việt", "Vietnamese"}};
  const TLanguageFile spanish((folder + "Spanish.ini").toStdString());
  for (const auto& language : partial) {
    SCOPED_TRACE(language.File);
    const TLanguageFile file((folder + language.File + ".ini").toStdString());
    ASSERT_NE(action("español"), nullptr);
    ASSERT_NE(action(QString::fromUtf8(language.Caption)), nullptr);
    action("español")->trigger();
    EXPECT_EQ(Window->PageControl1->tabText(1), "Captura");
    action(QString::fromUtf8(language.Caption))->trigger();
    int own = 0, english = 0;
    for (const auto& [at, text] : LanguageTexts(*Window)) {
      ASSERT_TRUE(builtIn.count(at)) << at.toStdString();
      const auto translated = file.Read("Translations", text.FileKey.toStdString());
      const QString expected =
          translated ? QString::fromStdString(*translated) : builtIn.at(at).Text;
      EXPECT_EQ(text.Text, expected) << at.toStdString() << (translated ? "" : " (in English)");
      // Only a text Spanish writes as English does may look Spanish.
      const auto inSpanish = spanish.Read("Translations", text.FileKey.toStdString());
      if (!translated && inSpanish && QString::fromStdString(*inSpanish) != builtIn.at(at).Text) {
        EXPECT_NE(text.Text, QString::fromStdString(*inSpanish)) << at.toStdString();
      }
      (translated ? own : english) += 1;
    }
    // Both kinds are there: the file is partial, and it is read.
    EXPECT_GT(own, 20);
    EXPECT_GT(english, 15);
  }
}

// Every interface language: each text has the room it needs on every page,
// and the writing systems of the files have a font.
TEST_F(MainWindowDialogs, EveryLanguageFitsItsControlsAndHasItsFont) {
  EXPECT_FALSE(QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty());
  EXPECT_FALSE(QFontDatabase::families(QFontDatabase::TraditionalChinese).isEmpty());
  EXPECT_FALSE(QFontDatabase::families(QFontDatabase::Japanese).isEmpty());
  EXPECT_FALSE(QFontDatabase::families(QFontDatabase::Vietnamese).isEmpty());
  for (QAction* language : Window->mniLanguage->actions()) {
    SCOPED_TRACE(language->text().toStdString());
    language->trigger();
    for (int page = 0; page < Window->PageControl1->count(); ++page) {
      Window->PageControl1->setCurrentIndex(page);
      const auto cut = [&] {
        std::vector<QWidget*> cut;
        for (QWidget* w : Window->PageControl1->widget(page)->findChildren<QWidget*>()) {
          // A control of a fixed width ("...") is as wide as it is meant to be.
          if (!w->isVisible() || w->minimumWidth() == w->maximumWidth() ||
              !(qobject_cast<QLabel*>(w) || qobject_cast<QCheckBox*>(w) ||
                qobject_cast<QRadioButton*>(w) || qobject_cast<QPushButton*>(w)))
            continue;
          if (w->width() < w->sizeHint().width()) cut.push_back(w);
        }
        return cut;
      };
      // The window fits its size to the texts in layout passes of its own,
      // which a busy machine runs late.
      WaitFor([&] { return cut().empty(); }, 3s);
      for (QWidget* w : cut())
        ADD_FAILURE() << w->objectName().toStdString() << " is cut: " << w->width() << " of "
                      << w->sizeHint().width();
      // The number edits show four digits whole, not scrolled: with the
      // cursor at the end the first digit is where it is with the cursor
      // at the start.
      for (QLineEdit* e : {Window->edtLeft, Window->edtTop, Window->edtW, Window->edtH,
                           Window->edtDelay, Window->edtLength}) {
        if (!e->isVisible()) continue;
        const QString before = e->text();
        const bool enabled = e->isEnabled();
        e->setEnabled(true);
        e->setText("1080");
        // The edit scrolls its text as it paints.
        e->setCursorPosition(4);
        e->repaint();
        const int end = e->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
        e->setCursorPosition(0);
        e->repaint();
        const int start = e->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
        EXPECT_GE(end - start, e->fontMetrics().horizontalAdvance("1080"))
            << e->objectName().toStdString() << " shows \"1080\" cut";
        e->setText(before);
        e->setEnabled(enabled);
      }
      // Each list's field holds its longest item.
      for (QComboBox* c : Window->PageControl1->widget(page)->findChildren<QComboBox*>()) {
        if (!c->isVisible()) continue;
        QStyleOptionComboBox option;
        option.initFrom(c);
        option.editable = c->isEditable();
        const QRect field = c->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                       QStyle::SC_ComboBoxEditField, c);
        for (int i = 0; i < c->count(); ++i)
          EXPECT_GE(field.width(), c->fontMetrics().horizontalAdvance(c->itemText(i)))
              << c->objectName().toStdString() << " cuts \"" << c->itemText(i).toStdString()
              << "\"";
      }
    }
  }
}

// The status line keeps the room of two lines: a long status (the progress
// figures) is shown whole and moves nothing, open or collapsed. The option
// dialogs' titles are shown whole.
TEST_F(MainWindowDialogs, ALongStatusLineMovesNothingAndTheOptionDialogsTitlesAreShownWhole) {
  const QString longStatus =
      "Recorder Status: Frame number: 123456; FPS: 30; Size: 1234567890; Time: 4115 Seconds";
  QLabel* status = Window->lblRecorderStatus;
  auto place = [&](QWidget* AWidget) {
    return QRect(AWidget->mapTo(Window.get(), QPoint(0, 0)), AWidget->size());
  };
  for (bool collapsed : {false, true}) {
    SCOPED_TRACE(collapsed ? "collapsed" : "open");
    if (collapsed) Window->arrbtnSetings->Click();
    Serve(100ms);
    const QSize size = Window->size();
    const QRect line = place(status), pages = place(Window->PageControl1);
    for (const QString& text : {longStatus, QString("Recorder Status: Ready"), longStatus}) {
      status->setText(text);
      Serve(150ms);
      EXPECT_EQ(Window->size(), size);
      EXPECT_EQ(place(status), line);
      if (!collapsed) {
        EXPECT_EQ(place(Window->PageControl1), pages) << "the pages moved";
      }
      // Whole: every line of it has its room.
      EXPECT_LE(status->heightForWidth(status->width()), status->height()) << text.toStdString();
    }
    EXPECT_GT(status->heightForWidth(status->width()), status->fontMetrics().height() * 3 / 2)
        << "the long status takes two lines";
  }
  EXPECT_EQ(Window->size(), QSize(433, 122));
  for (QDialog* dialog : std::initializer_list<QDialog*>{
           Window->frmAddTextOptions, Window->frmAddTimestampOptions, Window->frmAddImageOptions}) {
    SCOPED_TRACE(dialog->windowTitle().toStdString());
    dialog->show();
    Serve(100ms);
    QFont bold = dialog->font();
    bold.setBold(true);
    // The title beside the window manager's icon and buttons.
    EXPECT_GE(dialog->width(), QFontMetrics(bold).horizontalAdvance(dialog->windowTitle()) + 80);
    dialog->hide();
  }
}

} // namespace
