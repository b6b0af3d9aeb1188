// Interface languages: the files found in the language folder and the menu
// built from them, the reader's matching rules, translations applied by
// control kind, and the shipped files applied to the real dialogs.
#include "Language.h"
#include "DirectoryDialog.h"
#include "OverlayOptionsDialog.h"
#include "QtDesk.h"

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolButton>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

// Each test gets a fresh, empty folder under /tmp, which is removed again afterwards.
class TLanguageFolderTest : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so the pattern has to be a writable array and not a
    // string literal.
    char pattern[] = "/tmp/vexmora-language-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    FFolder = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(FFolder); }
  void Write(const std::string& AName, const std::string& AText) {
    // The stream is a temporary, so it is flushed and closed at the end of the statement, before
    // the folder is listed.
    std::ofstream(FFolder + "/" + AName) << AText;
  }
  std::string FFolder;
};

TEST_F(TLanguageFolderTest, TheMenuHoldsTheKnownLanguagesOfTheFolder) {
  // Four .ini files and one other file; only the .ini files are expected back, named without their
  // extension.
  for (const char* name : {"German.ini", "Klingon.ini", "french.ini", "Spanish.ini", "notes.txt"})
    Write(name, "[Translations]\n");
  QStringList names = ListLanguageFiles(QString::fromStdString(FFolder) + "/");
  // The listing comes in folder order, so it is sorted before it is compared.
  names.sort();
  EXPECT_EQ(names, (QStringList{"German", "Klingon", "Spanish", "french"}));

  QMenu menu;
  QStringList chosen;
  FillLanguageMenu(&menu, names, [&](const QString& AName) { chosen << AName; });
  QStringList captions;
  for (QAction* action : menu.actions())
    captions << action->text();
  // Unknown names (and a known one spelt in another case) give no entry.
  EXPECT_EQ(captions, (QStringList{"deutsch", "español"}));
  // The callback gets the file name ("German"), not the caption shown in the menu.
  menu.actions()[0]->trigger();
  EXPECT_EQ(chosen, QStringList{"German"});
  EXPECT_EQ(LanguageOfCaption("deutsch"), "German");
  // Looking up a caption is case sensitive: "Deutsch" matches nothing.
  EXPECT_EQ(LanguageOfCaption("Deutsch"), "");

  // A folder that does not exist gives an empty list, not an error.
  EXPECT_TRUE(ListLanguageFiles(QString::fromStdString(FFolder) + "/missing/").isEmpty());
}

// The text covers the reader's rules in one go: a leading byte order mark and a comment line,
// section and key names in any case, spaces around keys and values, duplicate keys, quoted values,
// an empty value, a line without '=', and a section that appears a second time.
TEST(TLanguageFileTest, ReadsAsTheSettingsFileDoes) {
  const TLanguageFile file = TLanguageFile::FromText("\xEF\xBB\xBF; a comment\r\n"
                                                     "[translations]\r\n"
                                                     "  btnOk.CAPTION =  Weiter  \r\n"
                                                     "btnOk.Caption=second\r\n"
                                                     "quoted.Caption=\"  in quotes \"\r\n"
                                                     "empty.Caption=\r\n"
                                                     "no equals sign\r\n"
                                                     "[Messages]\r\n"
                                                     "M1=Nachricht\r\n"
                                                     "[Translations]\r\n"
                                                     "late.Caption=ignored\r\n");
  // The value is trimmed to "Weiter", and the first of the two btnOk.Caption lines wins over
  // "second".
  EXPECT_EQ(file.Read("Translations", "btnok.caption"), "Weiter");
  // The quotes are stripped, and the spaces inside them are kept.
  EXPECT_EQ(file.Read("TRANSLATIONS", "quoted.Caption"), "  in quotes ");
  // An empty value is present as an empty string; it is not the same as a missing key.
  EXPECT_EQ(file.Read("Translations", "empty.Caption"), "");
  // Keys under the second [Translations] header are not found.
  EXPECT_EQ(file.Read("Translations", "late.Caption"), std::nullopt);
  EXPECT_EQ(file.Read("Messages", "M1"), "Nachricht");
  // ReadString falls back to its default when the key is absent.
  EXPECT_EQ(file.ReadString("Translations", "missing", "dflt"), "dflt");
  // A file that cannot be opened reads like an empty one.
  EXPECT_EQ(TLanguageFile("/nonexistent/German.ini").Read("Translations", "a"), std::nullopt);
}

// A form with one control of each kind.
struct TSampleForm {
  // Form owns each control through its parent. Page has no parent until addTab takes it.
  QWidget Form;
  QLabel* Label = new QLabel("Left:", &Form);
  QCheckBox* Check = new QCheckBox("Record with audio", &Form);
  QRadioButton* Radio = new QRadioButton("Stereo", &Form);
  QPushButton* Button = new QPushButton("Browse", &Form);
  QToolButton* Speed = new QToolButton(&Form);
  QGroupBox* Group = new QGroupBox("Position", &Form);
  QTabWidget* Tabs = new QTabWidget(&Form);
  QWidget* Page = new QWidget;
  QMenu* Menu = new QMenu("Language", &Form);
  QAction* Action = new QAction("Help", &Form);
  // No key in the first test's file names lblOther, so it shows the missing-key case.
  QLabel* Untouched = new QLabel("stays", &Form);
  // The object names are the first part of each key, as in "lblLeft.Caption".
  TSampleForm() {
    Label->setObjectName("lblLeft");
    Check->setObjectName("chk_audio");
    Radio->setObjectName("rdoStereo");
    Button->setObjectName("btnBrowse");
    Button->setToolTip("old hint");
    Speed->setObjectName("SpeedButton1");
    Speed->setText("1");
    Group->setObjectName("grpTextPosition");
    Page->setObjectName("TabSheet1");
    Tabs->addTab(Page, "Settings");
    Menu->setObjectName("mniLanguage");
    Action->setObjectName("mniHelp");
    Untouched->setObjectName("lblOther");
    Untouched->setToolTip("its hint");
  }
};

TEST(TApplyLanguageTest, EachKindOfControlTakesItsTexts) {
  TSampleForm f;
  ApplyLanguageFile(&f.Form, TLanguageFile::FromText("[Translations]\n"
                                                     "lblLeft.Caption=Links und weiter:\n"
                                                     "lblLeft.Hint=never used for labels\n"
                                                     "chk_audio.Caption=Mit Ton aufnehmen\n"
                                                     "rdoStereo.Caption=Zweikanal\n"
                                                     "btnBrowse.Caption=Durchsuchen\n"
                                                     "btnBrowse.Hint=Ordner wählen\n"
                                                     "SpeedButton1.Caption=X\n"
                                                     "grpTextPosition.Caption=Lage\n"
                                                     "TabSheet1.Caption=Einstellungen\n"
                                                     "mniLanguage.Caption=Sprache\n"
                                                     "mniHelp.Caption=Hilfe\n"));
  EXPECT_EQ(f.Label->text(), "Links und weiter:");
  // A label's hint becomes its translated caption, and it grows to hold it.
  EXPECT_EQ(f.Label->toolTip(), "Links und weiter:");
  // The label's width becomes exactly the pixel advance of its new text.
  EXPECT_EQ(f.Label->width(), f.Label->fontMetrics().horizontalAdvance("Links und weiter:"));
  EXPECT_EQ(f.Check->text(), "Mit Ton aufnehmen");
  // A check box's tooltip, like a radio button's, becomes its translated caption.
  EXPECT_EQ(f.Check->toolTip(), "Mit Ton aufnehmen");
  EXPECT_EQ(f.Radio->text(), "Zweikanal");
  EXPECT_EQ(f.Radio->toolTip(), "Zweikanal");
  EXPECT_EQ(f.Button->text(), "Durchsuchen");
  // A button takes its tooltip from its own Hint key, not from its caption.
  EXPECT_EQ(f.Button->toolTip(), "Ordner wählen");
  EXPECT_EQ(f.Speed->text(), "1") << "speed buttons are left alone";
  EXPECT_EQ(f.Group->title(), "Lage");
  EXPECT_EQ(f.Tabs->tabText(0), "Einstellungen");
  EXPECT_EQ(f.Menu->title(), "Sprache");
  EXPECT_EQ(f.Action->text(), "Hilfe");
  // Missing keys leave the texts, hints included.
  EXPECT_EQ(f.Untouched->text(), "stays");
  EXPECT_EQ(f.Untouched->toolTip(), "its hint");
  // g is a fresh form: a file with a caption but no Hint for the button leaves its old tooltip.
  TSampleForm g;
  ApplyLanguageFile(&g.Form, TLanguageFile::FromText("[Translations]\nbtnBrowse.Caption=B\n"));
  EXPECT_EQ(g.Button->toolTip(), "old hint");
}

// One language after another: a text the second file lacks is the
// control's own (the one the form made it with), not the one the first put
// there; a text the program set in between is the control's own from then
// on. Going back to the first file gives its texts again.
TEST(TApplyLanguageTest, AMissingKeyGivesTheControlsOwnTextWhateverWasShownBefore) {
  TSampleForm f;
  // Covers every control of the form except SpeedButton1, including lblOther.
  const TLanguageFile full = TLanguageFile::FromText("[Translations]\n"
                                                     "lblLeft.Caption=Links:\n"
                                                     "lblOther.Caption=Andere\n"
                                                     "chk_audio.Caption=Mit Ton aufnehmen\n"
                                                     "rdoStereo.Caption=Zweikanal\n"
                                                     "btnBrowse.Caption=Durchsuchen\n"
                                                     "btnBrowse.Hint=Ordner wählen\n"
                                                     "grpTextPosition.Caption=Lage\n"
                                                     "TabSheet1.Caption=Einstellungen\n"
                                                     "mniLanguage.Caption=Sprache\n"
                                                     "mniHelp.Caption=Hilfe\n");
  const TLanguageFile partial =
      TLanguageFile::FromText("[Translations]\nchk_audio.Caption=音声を録音\n");
  ApplyLanguageFile(&f.Form, full);
  EXPECT_EQ(f.Untouched->text(), "Andere");
  f.Untouched->setText("Recorder Status: Ready"); // the program's own text since
  // The partial file names only the check box, so every other control goes back to its own text,
  // not to the German one.
  ApplyLanguageFile(&f.Form, partial);
  EXPECT_EQ(f.Check->text(), "音声を録音");
  EXPECT_EQ(f.Check->toolTip(), "音声を録音");
  // The label and the radio button had no hint of their own; the full file's caption-as-hint has
  // to disappear again.
  const struct {
    const char* What;
    QString Shown, Own;
  } own[] = {
      {"label", f.Label->text(), "Left:"},
      {"label hint", f.Label->toolTip(), ""},
      {"radio button", f.Radio->text(), "Stereo"},
      {"radio button hint", f.Radio->toolTip(), ""},
      {"button", f.Button->text(), "Browse"},
      {"button hint", f.Button->toolTip(), "old hint"},
      {"group", f.Group->title(), "Position"},
      {"tab", f.Tabs->tabText(0), "Settings"},
      {"menu", f.Menu->title(), "Language"},
      {"menu item", f.Action->text(), "Help"},
      {"a text the program set", f.Untouched->text(), "Recorder Status: Ready"},
      {"its hint", f.Untouched->toolTip(), "its hint"},
  };
  // Each row names the control in the failure message.
  for (const auto& o : own)
    EXPECT_EQ(o.Shown, o.Own) << o.What;
  // The full file still works after the partial one, including the button's hint.
  ApplyLanguageFile(&f.Form, full);
  EXPECT_EQ(f.Label->text(), "Links:");
  EXPECT_EQ(f.Button->toolTip(), "Ordner wählen");
  EXPECT_EQ(f.Tabs->tabText(0), "Einstellungen");
  EXPECT_EQ(f.Check->text(), "Mit Ton aufnehmen");
}

// ApplyLanguage finds the file from the language name and the folder.
TEST_F(TLanguageFolderTest, AFileGoneSinceTheMenuWasBuiltChangesNothing) {
  Write("German.ini", "[Translations]\nbtnBrowse.Caption=Durchsuchen\nlblLeft.Caption=Links:\n");
  TSampleForm f;
  const QString folder = QString::fromStdString(FFolder) + "/";
  ApplyLanguage(&f.Form, "German", folder);
  ASSERT_EQ(f.Button->text(), "Durchsuchen");
  // A file that is missing changes nothing, unlike a file that lacks keys, which restores each
  // control's own text (see the test above).
  ApplyLanguage(&f.Form, "Spanish", folder); // no such file
  EXPECT_EQ(f.Button->text(), "Durchsuchen");
  EXPECT_EQ(f.Label->text(), "Links:");
}

// The shipped German file over the three option dialogs and a main window's
// controls, as the Language menu applies it to four forms; the folder
// dialog keeps its texts.
TEST(TApplyLanguageTest, GermanTranslatesTheFourFormsAndLeavesTheFolderDialog) {
  // Reads the folder of shipped language files, not a temporary one.
  const QString folder = LanguageFolder();
  ASSERT_TRUE(ListLanguageFiles(folder).contains("German")) << folder.toStdString();
  TMemorySettings settings;
  TSampleForm main;
  TfrmAddTextOptions text(settings);
  TfrmAddTimestampOptions timestamp(settings);
  TfrmAddImageOptions image(settings);
  TfmDirectory directory;
  QMenu menu;
  FillLanguageMenu(&menu, ListLanguageFiles(folder), [&](const QString& AName) {
    for (QWidget* form : {&main.Form, static_cast<QWidget*>(&text),
                          static_cast<QWidget*>(&timestamp), static_cast<QWidget*>(&image)})
      ApplyLanguage(form, AName, folder);
  });
  // The action is found by its caption, so the test also depends on German being named "deutsch".
  QAction* deutsch = nullptr;
  for (QAction* action : menu.actions())
    if (action->text() == "deutsch") deutsch = action;
  ASSERT_NE(deutsch, nullptr);
  deutsch->trigger();

  EXPECT_EQ(main.Check->text(), "Mit Ton aufnehmen");
  EXPECT_EQ(main.Button->text(), "Durchsuchen");
  EXPECT_EQ(main.Tabs->tabText(0), "Einstellungen");
  EXPECT_EQ(main.Menu->title(), "Sprache");
  // The text and timestamp dialogs share these four button names; the image dialog is checked only
  // for its Close button.
  for (QWidget* dialog : {static_cast<QWidget*>(&text), static_cast<QWidget*>(&timestamp)}) {
    EXPECT_EQ(dialog->findChild<QPushButton*>("btnFontDialog")->text(), "Schriftart");
    EXPECT_EQ(dialog->findChild<QPushButton*>("btnTextColor")->text(), "Textfarbe");
    EXPECT_EQ(dialog->findChild<QPushButton*>("btnBackgroundColor")->text(), "Hintergrundfarbe");
    EXPECT_EQ(dialog->findChild<QPushButton*>("btnCloseOptions")->text(), "Schließen");
  }
  EXPECT_EQ(image.findChild<QPushButton*>("btnCloseOptions")->text(), "Schließen");
  // The folder dialog was never passed to ApplyLanguage, so it keeps its English texts.
  EXPECT_EQ(directory.findChild<QPushButton*>("btnCancel")->text(), "Cancel");
  EXPECT_EQ(directory.findChild<QLabel*>("lbl1")->text(), "Please select an output directory:");

  text.show();
  ASSERT_TRUE(WaitFor([&] { return text.isVisible(); }));
  SaveScreenshot(text.grab().toImage(), "options-text-german");
  // The sample form is given a fixed size before it is grabbed, so the saved picture does not
  // depend on its default size.
  main.Form.resize(400, 300);
  SaveScreenshot(main.Form.grab().toImage(), "sample-form-german");
}

// Every shipped file reads, and the complete ones hold every text the
// English file holds.
TEST(TApplyLanguageTest, TheShippedFilesAreComplete) {
  const QString folder = LanguageFolder();
  const QStringList names = ListLanguageFiles(folder);
  // Each known language needs a shipped file with its FileName.
  for (const auto& language : KnownLanguages())
    EXPECT_TRUE(names.contains(language.FileName)) << language.FileName;
  std::ifstream english((folder + "English.ini").toStdString());
  std::vector<std::string> keys;
  // Each key is the part of the line before '=', e.g. "btnOk.Caption=OK" gives "btnOk.Caption".
  // Sections are not checked, and a key with spaces before '=' keeps them.
  for (std::string line; std::getline(english, line);)
    if (line.find(".Caption=") != std::string::npos || line.find(".Hint=") != std::string::npos)
      keys.push_back(line.substr(0, line.find('=')));
  // More than twenty keys are required, so an English file that is missing or unread cannot make
  // the loops below check nothing.
  ASSERT_GT(keys.size(), 20u);
  // Only these five languages count as complete; the other shipped files may lack keys.
  for (const char* complete : {"German", "French", "Spanish", "Portuguese", "Russian"}) {
    const TLanguageFile file((folder + complete + ".ini").toStdString());
    for (const std::string& key : keys) {
      const auto value = file.Read("Translations", key);
      // A key has to be present and not empty; an empty value would blank the control.
      EXPECT_TRUE(value && !value->empty()) << complete << " " << key;
    }
  }
}

} // namespace
