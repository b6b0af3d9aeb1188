// The overlay option dialogs: what each action stores, dialogs dismissed
// without a choice, stored positions outside the grid, and where the
// dialogs appear; the dialogs' store reads numbers as the settings file does.
#include "IniFile.h"
#include "OverlayOptionsDialog.h"
#include "QtDesk.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QFontDatabase>
#include <QFontDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>

namespace {

// Picks which of the three dialog classes MakeDialog builds for a test case.
enum class TDialogKind { Text, Timestamp, Image };

// One parameter set per dialog. Section is the settings section that Stored reads, Caption is the
// expected window title, and CaseName uses Section as the test-name suffix.
struct TDialogCase {
  TDialogKind Kind;
  const char* Section;
  const char* BackgroundKey; // null: the dialog has no font and colour controls
  const char* Caption;
};

// Any kind other than Text and Timestamp falls to the default branch and builds the image dialog.
// The result is held through the common base type, so every test reaches PositionButton and the
// click slots the same way.
std::unique_ptr<TOverlayOptionsDialog> MakeDialog(TDialogKind AKind, TSettingsStore& ASettings,
                                                  QWidget* AParent) {
  switch (AKind) {
  case TDialogKind::Text:
    return std::make_unique<TfrmAddTextOptions>(ASettings, AParent);
  case TDialogKind::Timestamp:
    return std::make_unique<TfrmAddTimestampOptions>(ASettings, AParent);
  default:
    return std::make_unique<TfrmAddImageOptions>(ASettings, AParent);
  }
}

// Each test gets a fresh main window, an empty in-memory store and a dialog parented to that
// window. The fixture is shared with TFontColourDialogTest.
class TOptionsDialogTest : public ::testing::TestWithParam<TDialogCase> {
protected:
  // The main window gets a fixed geometry and is shown before the dialog is built, because the
  // closing test measures the dialog's centre against this window's.
  void SetUp() override {
    FMain.setWindowTitle("main");
    FMain.setGeometry(300, 200, 600, 400);
    FMain.show();
    // A fatal failure here stops SetUp before FDialog is created, and gtest then skips the test
    // body.
    ASSERT_TRUE(WaitFor([&] { return FMain.isVisible(); }));
    FDialog = MakeDialog(GetParam().Kind, FSettings, &FMain);
  }
  void TearDown() override {
    // The dialog is freed while its parent still exists; a deleted Qt child leaves its parent's
    // child list, so closing the parent afterwards does not touch it.
    FDialog.reset();
    FMain.close();
  }
  // The "<missing>" default separates a key never written from one written as an empty string,
  // which is how an off style is stored.
  std::string Stored(const std::string& AKey) {
    return FSettings.ReadString(GetParam().Section, AKey, "<missing>");
  }
  // Returns null when the dialog has no child of that object name; the image case relies on this
  // to show the font and colour controls are absent.
  template <class T> T* Control(const char* AName) { return FDialog->findChild<T*>(AName); }
  void Show() {
    FDialog->show();
    ASSERT_TRUE(WaitFor([&] { return FDialog->isVisible(); }));
  }

  QWidget FMain;
  TMemorySettings FSettings;
  std::unique_ptr<TOverlayOptionsDialog> FDialog;
};

// The caption is checked before Show, so it is set when the dialog is constructed.
TEST_P(TOptionsDialogTest, EachActionStoresItsKeyAtOnce) {
  const TDialogCase& c = GetParam();
  EXPECT_EQ(FDialog->windowTitle().toStdString(), c.Caption);
  Show();
  // Nothing stored yet: the first position is pressed.
  EXPECT_TRUE(FDialog->PositionButton(1)->isChecked());
  // Ends on 1, the default, so even a click on the position already shown must write it.
  for (int position : {5, 9, 1, 3}) {
    QTest::mouseClick(FDialog->PositionButton(position), Qt::LeftButton);
    EXPECT_EQ(Stored("position"), std::to_string(position));
    // After every click exactly one of the nine buttons is checked.
    for (int other = 1; other <= 9; ++other)
      EXPECT_EQ(FDialog->PositionButton(other)->isChecked(), other == position);
  }
  if (!c.BackgroundKey) {
    EXPECT_EQ(Control<QPushButton>("btnFontDialog"), nullptr);
    EXPECT_EQ(Control<QCheckBox>("chkBkColor"), nullptr);
    // Four clicks gave four writes, so showing the dialog stored nothing of its own.
    EXPECT_EQ(FSettings.Writes, 4);
    return;
  }
  auto* background = Control<QCheckBox>("chkBkColor");
  auto* backgroundColor = Control<QPushButton>("btnBackgroundColor");
  ASSERT_NE(background, nullptr);
  // The checkbox starts off with its colour button disabled; each toggle stores "1" or "0" and
  // enables or disables the button to match.
  EXPECT_FALSE(background->isChecked());
  EXPECT_FALSE(backgroundColor->isEnabled());
  QTest::mouseClick(background, Qt::LeftButton);
  EXPECT_EQ(Stored(c.BackgroundKey), "1");
  EXPECT_TRUE(backgroundColor->isEnabled());
  QTest::mouseClick(background, Qt::LeftButton);
  EXPECT_EQ(Stored(c.BackgroundKey), "0");
  EXPECT_FALSE(backgroundColor->isEnabled());
  // The third click leaves the background on, so the background colour button is enabled for the
  // colour loop below.
  QTest::mouseClick(background, Qt::LeftButton);

  // The font: italic, not bold, 14 points.
  WhenModal<QFontDialog>([](QFontDialog* ADialog) {
    QFont font(QStringLiteral("DejaVu Serif"));
    font.setPointSize(14);
    font.setItalic(true);
    // Underline is set as well, so the table below expects fsUnderline while bold and strike-out
    // store empty strings.
    font.setUnderline(true);
    ADialog->setCurrentFont(font);
    ADialog->accept();
  });
  QTest::mouseClick(Control<QPushButton>("btnFontDialog"), Qt::LeftButton);
  // A style that is on stores its own name; one that is off stores an empty string.
  const struct {
    const char* Key;
    const char* Value;
  } fontKeys[] = {
      {"font-size", "14"},           {"font-name", "DejaVu Serif"},       {"font-fsBold", ""},
      {"font-fsItalic", "fsItalic"}, {"font-fsUnderline", "fsUnderline"}, {"font-fsStrikeOut", ""}};
  for (const auto& k : fontKeys)
    EXPECT_EQ(Stored(k.Key), k.Value) << k.Key;

  // Colours: a named one and one without a name.
  const struct {
    const char* Button;
    const char* Key;
    QColor Chosen;
    const char* Text;
  } colours[] = {{"btnTextColor", "textcolor", QColor(255, 0, 0), "clRed"},
                 {"btnBackgroundColor", "backgroundcolor", QColor(0x40, 0x80, 0xFF), "$00FF8040"},
                 {"btnTextColor", "textcolor", QColor(255, 255, 255), "clWhite"}};
  // The third entry reopens the text colour after clRed was stored, which checks that the dialog
  // opens on the stored colour rather than on black.
  for (const auto& colour : colours) {
    QColor opened;
    WhenModal<QColorDialog>([&](QColorDialog* ADialog) {
      opened = ADialog->currentColor();
      ADialog->setCurrentColor(colour.Chosen);
      ADialog->accept();
    });
    // Read before the click, so it reflects what the colour dialog should open on.
    const std::string before = Stored(colour.Key);
    QTest::mouseClick(Control<QPushButton>(colour.Button), Qt::LeftButton);
    // An unnamed colour stores "$00" followed by blue, green and red in hex. For example, red
    // 0x40, green 0x80, blue 0xFF gives $00FF8040.
    EXPECT_EQ(Stored(colour.Key), colour.Text);
    // The dialog opened on the colour stored before (black when none was).
    if (before == "<missing>") {
      EXPECT_EQ(opened, QColor(Qt::black)) << colour.Key;
    } else if (before == "clRed") {
      EXPECT_EQ(opened, QColor(Qt::red)) << colour.Key;
    }
  }
  // The screenshot name carries the section, so the two dialogs with font and colour controls do
  // not overwrite each other's image.
  SaveScreenshot(FDialog->grab().toImage(), QString("options-") + c.Section);
}

// The dialogs with font and colour controls.
class TFontColourDialogTest : public TOptionsDialogTest {};

// Instantiated only for the text and timestamp dialogs, since the image dialog lacks these
// controls.
TEST_P(TFontColourDialogTest, ADismissedFontOrColourDialogStoresNothing) {
  Show();
  // Both the whole map and the write count are kept, so even rewriting an unchanged value fails
  // the test.
  const auto before = FSettings.Values;
  const int writes = FSettings.Writes;
  // Changed, then dismissed.
  WhenModal<QFontDialog>([](QFontDialog* ADialog) {
    ADialog->setCurrentFont(QFont("Monospace", 30));
    ADialog->reject();
  });
  QTest::mouseClick(Control<QPushButton>("btnFontDialog"), Qt::LeftButton);
  WhenModal<QColorDialog>([](QColorDialog* ADialog) {
    ADialog->setCurrentColor(Qt::green);
    ADialog->reject();
  });
  QTest::mouseClick(Control<QPushButton>("btnTextColor"), Qt::LeftButton);
  // The background colour button is disabled, so its dialog is reached directly.
  WhenModal<QColorDialog>([](QColorDialog* ADialog) { ADialog->reject(); });
  // The checkbox is never clicked in this test, so the slot is called directly.
  FDialog->btnBackgroundColorClick();
  EXPECT_EQ(FSettings.Values, before);
  EXPECT_EQ(FSettings.Writes, writes);
}

TEST_P(TOptionsDialogTest, AStoredPositionOutsideTheGridPressesNoButton) {
  // "12", "0" and "-3" are numbers outside 1 to 9; "x" is not a number at all.
  for (const char* stored : {"12", "0", "-3", "x"}) {
    // Each case overwrites the 7 stored by the previous case before the dialog is shown again.
    FSettings.WriteString(GetParam().Section, "position", stored);
    Show();
    const bool numeric = std::string(stored) != "x"; // text reads as the default, 1
    for (int position = 1; position <= 9; ++position)
      EXPECT_EQ(FDialog->PositionButton(position)->isChecked(), !numeric && position == 1)
          << stored << " " << position;
    // A click still works and stores normally after an out-of-grid value.
    QTest::mouseClick(FDialog->PositionButton(7), Qt::LeftButton);
    EXPECT_EQ(Stored("position"), "7");
    EXPECT_TRUE(FDialog->PositionButton(7)->isChecked());
    // Closing and reshowing makes the dialog read the next stored text.
    FDialog->btnCloseOptionsClick();
    ASSERT_TRUE(WaitFor([&] { return !FDialog->isVisible(); }));
  }
}

TEST_P(TOptionsDialogTest, ClosingUndoesNothingAndTheDialogStandsOverTheMainWindow) {
  // Stored before the first show, so the dialog opens with 6 checked.
  FSettings.WriteString(GetParam().Section, "position", "6");
  Show();
  ASSERT_TRUE(WaitFor([&] { return FDialog->isActiveWindow(); }));
  // Frame geometry includes the window manager's decorations, and a 30-pixel tolerance allows for
  // them.
  const QPoint centre = FDialog->frameGeometry().center();
  const QPoint mainCentre = FMain.frameGeometry().center();
  EXPECT_LE(std::abs(centre.x() - mainCentre.x()), 30);
  EXPECT_LE(std::abs(centre.y() - mainCentre.y()), 30);
  QTest::mouseClick(FDialog->PositionButton(2), Qt::LeftButton);
  QTest::mouseClick(FDialog->findChild<QPushButton*>("btnCloseOptions"), Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return !FDialog->isVisible(); }));
  // Closing keeps the 2 chosen and does not restore the 6 the dialog opened with.
  EXPECT_EQ(Stored("position"), "2");
  // Shown again, it shows what is stored.
  Show();
  EXPECT_TRUE(FDialog->PositionButton(2)->isChecked());
}

const TDialogCase kTextCase{TDialogKind::Text, "fontoptions", "baddtextbkcolor",
                            "Add Text Options"};
const TDialogCase kTimestampCase{TDialogKind::Timestamp, "timestampoptions", "baddtimestampbkcolor",
                                 "Add Time Stamp Options"};
// A null BackgroundKey sends this case down the early-return branch of the first test.
const TDialogCase kImageCase{TDialogKind::Image, "imageoptions", nullptr, "Add Watermark Options"};
// Section names are plain lowercase words, which gtest accepts as test-name suffixes.
std::string CaseName(const ::testing::TestParamInfo<TDialogCase>& AInfo) {
  return AInfo.param.Section;
}

INSTANTIATE_TEST_SUITE_P(Dialogs, TOptionsDialogTest,
                         ::testing::Values(kTextCase, kTimestampCase, kImageCase), CaseName);
// Same prefix as above but a different suite; the image case is left out.
INSTANTIATE_TEST_SUITE_P(Dialogs, TFontColourDialogTest,
                         ::testing::Values(kTextCase, kTimestampCase), CaseName);

// The font dialog opens on the stored font; a style whose key is missing
// counts as on, an empty one as off.
TEST(TFontOptionsTest, TheFontDialogOpensOnTheStoredFont) {
  TMemorySettings settings;
  TfrmAddTextOptions dialog(settings);
  // Before anything is stored, the dialog's font is Tahoma.
  EXPECT_EQ(dialog.DialogFont().family(), "Tahoma");
  settings.WriteString("fontoptions", "font-size", "22");
  settings.WriteString("fontoptions", "font-name", "DejaVu Serif");
  settings.WriteString("fontoptions", "font-fsBold", "");
  settings.WriteString("fontoptions", "font-fsItalic", "fsitalic"); // case matters: off
  QFont opened;
  WhenModal<QFontDialog>([&](QFontDialog* ADialog) {
    opened = ADialog->currentFont();
    ADialog->reject();
  });
  // Called without showing the dialog; this click is when the text dialog reads the stored font.
  dialog.btnFontDialogClick();
  EXPECT_EQ(opened.pointSize(), 22);
  EXPECT_EQ(opened.family(), "DejaVu Serif");
  // The font handed to the dialog (which shows styles by the faces it finds).
  const QFont& given = dialog.DialogFont();
  // Bold was stored empty and italic miscased, so both are off; underline and strike-out were
  // never written.
  EXPECT_FALSE(given.bold());
  EXPECT_FALSE(given.italic());
  EXPECT_TRUE(given.underline());
  EXPECT_TRUE(given.strikeOut());
}

// The font dialog opened on what is stored, and confirmed as it opened,
// stores it again: face, size and every style, the default face ("Default",
// which no font list names) and size (0) included. What the user changes
// is stored, and only that.
TEST(TFontOptionsTest, TheFontDialogRoundTripsTheStoredFont) {
  const struct {
    const char* What;
    // Keys absent from this map are not written, so the dialog meets them as missing.
    std::map<std::string, std::string> Stored; // fontoptions keys; missing: not stored
    std::function<void(QFontDialog*)> Change;
    std::map<std::string, std::string> Expected;
  } cases[] = {
      {"nothing stored: the default face, bold, italic, underlined and struck out",
       {},
       {},
       {{"font-name", "Default"},
        {"font-size", "0"},
        {"font-fsBold", "fsBold"},
        {"font-fsItalic", "fsItalic"},
        {"font-fsUnderline", "fsUnderline"},
        {"font-fsStrikeOut", "fsStrikeOut"}}},
      {"the default face, bold and italic, 12 points",
       {{"font-name", "Default"},
        {"font-size", "12"},
        {"font-fsBold", "fsBold"},
        {"font-fsItalic", "fsItalic"},
        {"font-fsUnderline", ""},
        {"font-fsStrikeOut", ""}},
       {},
       {{"font-name", "Default"},
        {"font-size", "12"},
        {"font-fsBold", "fsBold"},
        {"font-fsItalic", "fsItalic"},
        {"font-fsUnderline", ""},
        {"font-fsStrikeOut", ""}}},
      {"a face of its own, italic only",
       {{"font-name", "DejaVu Serif"},
        {"font-size", "20"},
        {"font-fsBold", ""},
        {"font-fsItalic", "fsItalic"},
        {"font-fsUnderline", ""},
        {"font-fsStrikeOut", ""}},
       {},
       {{"font-name", "DejaVu Serif"},
        {"font-size", "20"},
        {"font-fsBold", ""},
        {"font-fsItalic", "fsItalic"},
        {"font-fsUnderline", ""},
        {"font-fsStrikeOut", ""}}},
      {"the default face made plain by the user",
       {{"font-name", "Default"}, {"font-size", "0"}},
       [](QFontDialog* ADialog) {
         // The face's plain style, as the user picks it from the list.
         QFont font = ADialog->currentFont();
         // Takes the first style of the family that is neither bold nor slanted; if none exists,
         // the style name stays as it was.
         for (const QString& style : QFontDatabase::styles(font.family()))
           if (!QFontDatabase::bold(font.family(), style) &&
               QFontDatabase::font(font.family(), style, 12).style() == QFont::StyleNormal) {
             font.setStyleName(style);
             break;
           }
         // Bold and italic are cleared as well, whether or not a plain style name was found.
         font.setBold(false);
         font.setItalic(false);
         ADialog->setCurrentFont(font);
       },
       {{"font-name", "Default"},
        {"font-size", "0"},
        {"font-fsBold", ""},
        {"font-fsItalic", ""},
        {"font-fsUnderline", "fsUnderline"},
        {"font-fsStrikeOut", "fsStrikeOut"}}},
      {"another face and size chosen",
       {},
       [](QFontDialog* ADialog) {
         QFont font = ADialog->currentFont();
         font.setFamily(QStringLiteral("DejaVu Sans Mono"));
         font.setPointSize(17);
         ADialog->setCurrentFont(font);
       },
       {{"font-name", "DejaVu Sans Mono"},
        {"font-size", "17"},
        {"font-fsBold", "fsBold"},
        {"font-fsItalic", "fsItalic"},
        {"font-fsUnderline", "fsUnderline"},
        {"font-fsStrikeOut", "fsStrikeOut"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    TMemorySettings settings;
    for (const auto& [key, value] : c.Stored)
      settings.WriteString("fontoptions", key, value);
    TfrmAddTextOptions dialog(settings);
    // Defaults of "fsBold" and "fsItalic" make a missing key count as on, matching the expected
    // values of the empty case.
    const bool storedBold = settings.ReadString("fontoptions", "font-fsBold", "fsBold") == "fsBold";
    const bool storedItalic =
        settings.ReadString("fontoptions", "font-fsItalic", "fsItalic") == "fsItalic";
    QFont opened;
    bool answered = false;
    WhenModal<QFontDialog>([&](QFontDialog* ADialog) {
      opened = ADialog->currentFont();
      // An empty Change means the font is accepted as it opened.
      if (c.Change) c.Change(ADialog);
      answered = true;
      ADialog->accept();
    });
    dialog.btnFontDialogClick();
    // Without this check, a font dialog that never opened would leave the store unchanged, and
    // several cases would still pass.
    ASSERT_TRUE(answered);
    // The dialog shows the stored style, not its face's plain one.
    EXPECT_EQ(opened.bold(), storedBold);
    EXPECT_EQ(opened.italic(), storedItalic);
    for (const auto& [key, value] : c.Expected)
      EXPECT_EQ(settings.ReadString("fontoptions", key, "<missing>"), value) << key;
  }
}

// The timestamp dialog takes its stored font as it is shown; the text
// dialog only when its font dialog opens.
TEST(TFontOptionsTest, TheTimestampDialogLoadsItsFontWhenShown) {
  TMemorySettings settings;
  // Both sections hold the same font, so any difference between the two dialogs comes from when
  // each loads its font, not from what is stored.
  for (const char* section : {"fontoptions", "timestampoptions"}) {
    settings.WriteString(section, "font-size", "18");
    settings.WriteString(section, "font-name", "DejaVu Sans Mono");
  }
  TfrmAddTimestampOptions timestamp(settings);
  TfrmAddTextOptions text(settings);
  timestamp.show();
  text.show();
  ASSERT_TRUE(WaitFor([&] { return timestamp.isVisible() && text.isVisible(); }));
  EXPECT_EQ(timestamp.DialogFont().family(), "DejaVu Sans Mono");
  EXPECT_EQ(timestamp.DialogFont().pointSize(), 18);
  // The text dialog still holds its default, since its font dialog never opened.
  EXPECT_EQ(text.DialogFont().family(), "Tahoma");
}

// The dialogs read their numbers (positions, sizes, Booleans) through the
// store, the recording reads the same keys through the settings file: both
// must take a stored text for the same number, or for none.
TEST(TSettingsStoreTest, ReadsNumbersAsTheSettingsFileDoes) {
  // The directory and the settings file inside it are removed when the test ends.
  const QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  TIniFile ini(folder.filePath("vexmora.ini").toStdString());
  TMemorySettings store;
  // Covers surrounding spaces, signs, "$" and "0x" hex, values just past 32 bits, empty text,
  // trailing characters, a bare prefix and quotes.
  const char* texts[] = {"7",         " 7 ",  "-3",         "+4",         "$1F",         "0x1f",
                         "$FFFFFFFF", "-$10", "-$FFFFFFFF", "2147483648", "-2147483648", "",
                         "7x",        "0x",   "$",          "1 2",        "\"7\""};
  for (const char* text : texts) {
    SCOPED_TRACE(std::string("stored \"") + text + "\"");
    ini.WriteString("fontoptions", "position", text);
    // The store receives the text as the settings file reads it back, so both parse exactly the
    // same string.
    store.WriteString("fontoptions", "position", ini.ReadString("fontoptions", "position", ""));
    // The shared default of -99 shows up on both sides whenever a text reads as no number.
    EXPECT_EQ(store.ReadInteger("fontoptions", "position", -99),
              ini.ReadInteger("fontoptions", "position", -99));
    // With true as the default, a text that is no Boolean must fall back to it in both readers.
    EXPECT_EQ(store.ReadBool("fontoptions", "position", true),
              ini.ReadBool("fontoptions", "position", true));
  }
}

} // namespace
