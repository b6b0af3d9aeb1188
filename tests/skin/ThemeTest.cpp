// Built-in styles and file themes: the position table's getters, the choice
// between file theme and style, the file theme's getters with and without a
// skin, passwords, the search beside the program and the stored skin's
// temporary file.
#include "BuiltInStyles.h"
#include "FileTheme.h"
#include "MainWindowSkin.h"
#include "SkinDraw.h"
#include "SkinTestSupport.h"
#include "SkinWriter.h"
#include "StyleResources.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

constexpr int MacOS = 1, WinXP = 2, DeepBlue = 3, Protein = 4, BlueGlass = 5;

// Each position holds one kind of value, and a getter asked for a position of another kind answers
// its empty value: -1 from GetThemeInt, 0 from GetThemeColor and GetThemeBool. Position 15 is a
// color in all five styles, so GetThemeInt gives -1 for every one of them.
TEST(BuiltInStyleTest, GettersAnswerOnlyForTheirKind) {
  for (int style = MacOS; style <= BlueGlass; ++style)
    EXPECT_EQ(GetThemeInt(style, 15), -1) << style;
  EXPECT_EQ(GetThemeColor(DeepBlue, 15), 0xE8E8E8);
  EXPECT_EQ(GetThemeColor(WinXP, 16), 0xC82C00);
  EXPECT_EQ(GetThemeColor(DeepBlue, 13), 0); // an integer position
  EXPECT_EQ(GetThemeInt(BlueGlass, 13), 270);
  EXPECT_EQ(GetThemeInt(MacOS, 8), -2);
  EXPECT_EQ(GetThemeInt(WinXP, 14), 13);
  EXPECT_EQ(GetThemeInt(DeepBlue, 2), -1); // a Boolean position
  EXPECT_EQ(GetThemeBool(MacOS, 2), 1);
  EXPECT_EQ(GetThemeBool(WinXP, 2), 0);
  EXPECT_EQ(GetThemeBool(Protein, 6), 1);
  EXPECT_EQ(GetThemeBool(Protein, 7), 0); // an integer position
  // In MacOS, position 48 answers the same color as position 15.
  EXPECT_EQ(GetThemeColor(MacOS, 48), GetThemeColor(MacOS, 15));
  EXPECT_EQ(GetThemeInt(DeepBlue, 47), 0);
}

TEST(BuiltInStyleTest, StylesOutsideOneToFiveReadAsNothing) {
  for (const int style : {0, 6, 7, 127}) {
    EXPECT_EQ(GetThemeInt(style, 13), -1) << style;
    EXPECT_EQ(GetThemeColor(style, 15), 0) << style;
    EXPECT_EQ(GetThemeBool(style, 2), 0) << style;
    // An unknown style still answers a value of kind Integer holding -1, the same as GetThemeInt
    // gives.
    const TkivThemeValue value = GetThemeValue(style, 1);
    EXPECT_EQ(value.Kind, TkivThemeKind::Integer);
    EXPECT_EQ(value.Value, -1);
    // A 3 x 3 bitmap goes in, so a width still 3 afterwards shows that GetThemeBitmap leaves the
    // destination as it was for an unknown style.
    TBitmap untouched(3, 3, 32);
    GetThemeBitmap(style, 1, &untouched);
    EXPECT_EQ(untouched.Width(), 3) << style;
  }
  // Only the low 7 bits of a style count.
  EXPECT_EQ(GetThemeColor(128 + DeepBlue, 15), 0xE8E8E8);
}

TEST(BuiltInStyleTest, BitmapPositionsNameTheStylesPictures) {
  EXPECT_EQ(GetThemeValue(MacOS, 1).ResourceName, "MACOS_BUTTON");
  EXPECT_EQ(GetThemeValue(BlueGlass, 5).ResourceName, "BLUEGLASS_TITLEBTN");
  EXPECT_EQ(GetThemeValue(WinXP, 38).ResourceName, "WINXP_SCROLLBUTTON");
  for (const int style : {DeepBlue, Protein, BlueGlass})
    EXPECT_EQ(GetThemeValue(style, 38).ResourceName, "MORE_SCROLLBUTTON");
  // In Protein, position 43 is a Bitmap position with an empty resource name. The loop below skips
  // positions like this, since they name no picture to load.
  EXPECT_EQ(GetThemeValue(Protein, 43).Kind, TkivThemeKind::Bitmap);
  EXPECT_EQ(GetThemeValue(Protein, 43).ResourceName, "");
  // Every named picture of every style exists.
  for (int style = MacOS; style <= BlueGlass; ++style)
    for (int position = 1; position <= ThemePositionCount; ++position) {
      const TkivThemeValue value = GetThemeValue(style, position);
      // Only positions that name a picture are fetched, and each of those must give a non-empty
      // bitmap.
      if (value.Kind != TkivThemeKind::Bitmap || value.ResourceName.empty()) continue;
      TBitmap picture;
      GetThemeBitmap(style, position, &picture);
      EXPECT_FALSE(picture.Empty()) << value.ResourceName;
    }
}

TEST(BuiltInStyleTest, FramesOfTheButtonAndTitleButtonStrips) {
  for (int style = MacOS; style <= BlueGlass; ++style) {
    TBitmap whole;
    // Frame 0 of a count of 0 gives the whole strip. Its width must split evenly into the three
    // button frames.
    GetThemeBitmapFrame(style, 1, &whole, 0, 0);
    ASSERT_EQ(whole.Width() % 3, 0) << style;
    TBitmap pressed;
    // Frame 3 of 3, the last one, is a third of the strip's width and its full height.
    GetThemeBitmapFrame(style, 1, &pressed, 3, 3);
    EXPECT_EQ(pressed.Width(), whole.Width() / 3);
    EXPECT_EQ(pressed.Height(), whole.Height());
    TBitmap strip;
    GetThemeBitmap(style, 5, &strip);
    ASSERT_EQ(strip.Width() % 18, 0) << style;
    TBitmap close;
    // Position 5 is a strip of 18 title-button frames, so frame 16 is one eighteenth of the
    // strip's width.
    GetThemeBitmapFrame(style, 5, &close, 16, 18);
    EXPECT_EQ(close.Width(), strip.Width() / 18);
    // A position that is no picture leaves an empty frame.
    TBitmap none(2, 2, 32);
    GetThemeBitmapFrame(style, 15, &none, 1, 3);
    EXPECT_TRUE(none.Empty());
  }
  GetThemeBitmapFrame(DeepBlue, 1, nullptr, 1, 3); // nothing without a destination
}

// UsingFileTheme picks the file theme only when the style is FromThemeFile and the theme is Ready.
// FromThemeFile with no theme, or with a theme that is not ready, falls back to DeepBlue. Any
// other style is kept as given, even when a ready theme is there.
TEST(UsingFileThemeTest, PicksTheFileThemeOnlyWhenReady) {
  TkivFileTheme notReady;
  const TkivStyleChoice none = UsingFileTheme(nullptr, TkivUIStyle::FromThemeFile);
  EXPECT_FALSE(none.UseFileTheme);
  EXPECT_EQ(none.Style, TkivUIStyle::DeepBlue);
  EXPECT_EQ(UsingFileTheme(&notReady, TkivUIStyle::FromThemeFile).Style, TkivUIStyle::DeepBlue);
  const TkivStyleChoice mac = UsingFileTheme(&notReady, TkivUIStyle::MacOS);
  EXPECT_FALSE(mac.UseFileTheme);
  EXPECT_EQ(mac.Style, TkivUIStyle::MacOS);

  TkivBuiltInFileTheme ready;
  // SetSkinData loads the stored skin bytes, so the theme is Ready before the choice is checked.
  ready.SetSkinData(MainWindowSkinData());
  ASSERT_TRUE(ready.Ready());
  EXPECT_TRUE(UsingFileTheme(&ready, TkivUIStyle::FromThemeFile).UseFileTheme);
  EXPECT_EQ(UsingFileTheme(&ready, TkivUIStyle::Protein).Style, TkivUIStyle::Protein);
  EXPECT_FALSE(UsingFileTheme(&ready, TkivUIStyle::Protein).UseFileTheme);
}

// The fallback must also draw as DeepBlue. Frame 1 of 3 of position 1, fetched through
// StyleNumber(choice.Style), must have the same pixels as DeepBlue's own frame.
TEST(UsingFileThemeTest, FromThemeFileWithoutAThemeDrawsAsDeepBlue) {
  // What a skin button fetches for its normal picture.
  const TkivStyleChoice choice = UsingFileTheme(nullptr, TkivUIStyle::FromThemeFile);
  TBitmap drawn;
  GetThemeBitmapFrame(StyleNumber(choice.Style), 1, &drawn, 1, 3);
  TBitmap deepBlue;
  GetThemeBitmapFrame(DeepBlue, 1, &deepBlue, 1, 3);
  ASSERT_FALSE(drawn.Empty());
  EXPECT_EQ(drawn.Bits(), deepBlue.Bits());
}

// A form stub whose controls each report a frame style, or nullopt for a control with no skinned
// frame. FrameStyle indexes the vector directly, so AIndex must be below ControlCount.
class TFormOfControls : public TkivHostForm {
public:
  explicit TFormOfControls(std::vector<std::optional<TkivUIStyle>> AControls)
      : FControls(std::move(AControls)) {}
  int ControlCount() const override { return static_cast<int>(FControls.size()); }
  std::optional<TkivUIStyle> FrameStyle(int AIndex) const override {
    return FControls[static_cast<size_t>(AIndex)];
  }

private:
  std::vector<std::optional<TkivUIStyle>> FControls;
};

// GetFormUIStyle answers the style of the first control that has one and skips nullopt entries. No
// form, or a form with no controls, gives DeepBlue. FromThemeFile is returned as it stands, not
// resolved to a style.
TEST(GetFormUIStyleTest, TheFirstSkinnedFrameOfTheForm) {
  EXPECT_EQ(GetFormUIStyle(nullptr), TkivUIStyle::DeepBlue);
  EXPECT_EQ(GetFormUIStyle(
                std::make_unique<TFormOfControls>(std::vector<std::optional<TkivUIStyle>>{}).get()),
            TkivUIStyle::DeepBlue);
  const TFormOfControls form({std::nullopt, TkivUIStyle::WinXP, TkivUIStyle::MacOS});
  EXPECT_EQ(GetFormUIStyle(&form), TkivUIStyle::WinXP);
  const TFormOfControls skinFile({TkivUIStyle::FromThemeFile});
  EXPECT_EQ(GetFormUIStyle(&skinFile), TkivUIStyle::FromThemeFile);
}

// --- File themes ------------------------------------------------------------

class FileThemeTest : public testing::Test {
protected:
  void SetUp() override {
    // The stored skin's temporary files go to a folder of the test's own.
    FTemporary = FFolder.File("tmp");
    // The folder must exist before any theme writes its temporary file there. The 1 passed to
    // setenv replaces a TMPDIR that is already set.
    std::filesystem::create_directory(FTemporary);
    setenv("TMPDIR", FTemporary.c_str(), 1);
  }
  // TMPDIR is unset rather than put back, so later tests in the process see no TMPDIR at all.
  void TearDown() override { unsetenv("TMPDIR"); }

  // Builds AWriter's member, wraps it in a skin archive with APassword as its password, writes it
  // into the test folder and returns the full path.
  std::string WriteSkin(const std::string& AName, const TSk2Writer& AWriter,
                        const std::string& APassword = "") {
    TSkinArchiveOptions options;
    options.Password = APassword;
    const std::string name = FFolder.File(AName);
    WriteFileBytes(name, WriteSkinArchive(AWriter.Build(), options));
    return name;
  }

  TTestFolder FFolder;
  std::string FTemporary;
};

// A theme that was never given a skin answers null or 0 from every getter. This differs from the
// -1 that a loaded skin gives for an absent color or integer.
TEST_F(FileThemeTest, WithoutASkinTheGettersAnswerNothing) {
  TkivFileTheme theme;
  EXPECT_FALSE(theme.Ready());
  EXPECT_EQ(theme.GetBitmap(0), nullptr);
  EXPECT_EQ(theme.GetBool(5), 0);
  EXPECT_EQ(theme.GetColor(2), 0);
  EXPECT_EQ(theme.GetInt(0), 0);
}

// The stored bytes are written to a temporary file, loaded from there, and the file is removed. So
// the folder is empty afterwards, while ThemeFile still names that file. OnSkinLoaded fires
// exactly once.
TEST_F(FileThemeTest, TheStoredSkinLoadsThroughATemporaryFileThatIsRemoved) {
  TkivBuiltInFileTheme theme;
  int loads = 0;
  theme.OnSkinLoaded = [&](TkivFileTheme&, bool) { ++loads; };
  theme.SetSkinData(MainWindowSkinData());
  ASSERT_TRUE(theme.Ready());
  EXPECT_EQ(loads, 1);
  EXPECT_TRUE(std::filesystem::is_empty(FTemporary));
  // The temporary file was a fresh "{GUID}.ksk" in the temporary folder.
  const std::string file =
      std::filesystem::path(theme.TkivFileTheme::ThemeFile()).filename().string();
  EXPECT_EQ(std::filesystem::path(theme.TkivFileTheme::ThemeFile()).parent_path(),
            std::filesystem::path(FTemporary));
  // The braces and a 36-character GUID make 38 characters, and ".ksk" adds 4. substr(37) starts at
  // the closing brace.
  ASSERT_EQ(file.size(), 38u + 4u) << file;
  EXPECT_EQ(file.front(), '{');
  EXPECT_EQ(file.substr(37), "}.ksk");

  EXPECT_EQ(theme.GetColor(16), 0xCBE6ED);      // SKIN2_TOOLBARSTARTCOLOR
  EXPECT_EQ(theme.GetBitmap(14), nullptr);      // SKIN2_TOOLBAR
  EXPECT_EQ(theme.GetInt(3), 7);                // SKIN2_TITLEBARBUTTONPOSX
  EXPECT_EQ(theme.GetBool(1), 1);               // SKIN2_BOTTOMBORDERTHREESECT
  EXPECT_EQ(theme.GetColor(128 + 2), 0xCAE5ED); // only 7 bits of the index count
  ASSERT_NE(theme.GetBitmap(11), nullptr);

  TBitmap frame;
  // Frame 16 of 18 of picture 11 is one eighteenth of the picture's width.
  theme.GetBitmapFrame(11, &frame, 16, 18);
  EXPECT_EQ(frame.Width(), theme.GetBitmap(11)->Width() / 18);
  theme.GetBitmapFrame(11, &frame, 0, 18); // no frame: the whole picture
  EXPECT_EQ(frame.Width(), theme.GetBitmap(11)->Width());
  theme.GetBitmapFrame(14, &frame, 1, 3); // no such picture
  EXPECT_TRUE(frame.Empty());
}

// Bytes that are not a skin leave the theme not ready. The temporary file is removed in this case
// too.
TEST_F(FileThemeTest, StoredBytesThatAreNoSkinLeaveTheThemeNotReadyAndNoFile) {
  TkivBuiltInFileTheme theme;
  const std::vector<uint8_t> junk = SampleData(500);
  theme.SetSkinData(junk);
  EXPECT_FALSE(theme.Ready());
  EXPECT_TRUE(std::filesystem::is_empty(FTemporary));
}

// The skin holds only SKIN2_FORMCOLOR, at color index 2. For absent keys the loaded skin answers
// -1 from GetColor and GetInt, 0 from GetBool and null from GetBitmap.
TEST_F(FileThemeTest, AbsentValuesOfALoadedSkin) {
  TSk2Writer writer;
  writer.AddInt("SKIN2_FORMCOLOR", 0x010203);
  TkivFileTheme theme;
  theme.SetThemeFile(WriteSkin("few.ksk", writer));
  ASSERT_TRUE(theme.Ready());
  EXPECT_EQ(theme.GetColor(2), 0x010203);
  EXPECT_EQ(theme.GetColor(0), -1);
  EXPECT_EQ(theme.GetInt(4), -1);
  EXPECT_EQ(theme.GetBool(4), 0);
  EXPECT_EQ(theme.GetBitmap(0), nullptr);
  EXPECT_EQ(theme.GetColor(100), -1); // past the group's keys
}

// A file that cannot be found is ignored. The theme keeps its skin, its file name and its values.
TEST_F(FileThemeTest, AnUnknownFileChangesNothing) {
  TSk2Writer writer;
  writer.AddInt("SKIN2_FORMCOLOR", 5);
  TkivFileTheme theme;
  const std::string good = WriteSkin("good.ksk", writer);
  theme.SetThemeFile(good);
  ASSERT_TRUE(theme.Ready());
  theme.SetThemeFile(FFolder.File("missing.ksk"));
  EXPECT_TRUE(theme.Ready());
  EXPECT_EQ(theme.ThemeFile(), good);
  EXPECT_EQ(theme.GetColor(2), 5);
}

// A file that exists but is not a skin unloads the current skin. The getters then answer 0, as
// with no skin, and LoadError holds the reader's message. A successful load leaves LoadError
// empty.
TEST_F(FileThemeTest, AFileThatIsNoSkinMakesTheThemeNotReady) {
  TSk2Writer writer;
  writer.AddInt("SKIN2_FORMCOLOR", 5);
  TkivFileTheme theme;
  theme.SetThemeFile(WriteSkin("good.ksk", writer));
  ASSERT_TRUE(theme.Ready());
  EXPECT_EQ(theme.LoadError(), "");
  WriteFileBytes(FFolder.File("bad.ksk"), SampleData(300));
  theme.SetThemeFile(FFolder.File("bad.ksk"));
  EXPECT_FALSE(theme.Ready());
  EXPECT_EQ(theme.GetColor(2), 0);
  EXPECT_EQ(theme.LoadError(), "Failed to read skin file!");
}

// A byte of a picture flipped in a member kept without compression is
// found by the member's CRC-32: the skin is refused with that reason, not
// loaded with a damaged picture.
TEST_F(FileThemeTest, ADamagedMemberMakesTheThemeNotReadyAndSaysWhy) {
  TSk2Writer writer;
  writer.AddBitmap("SKIN2_BUTTON", TBitmap(4, 4, 24));
  TSkinArchiveOptions options;
  options.Level = 0; // stored blocks: the member's bytes as they are
  std::vector<uint8_t> archive = WriteSkinArchive(writer.Build(), options);
  // Local header and name, the stored block's header, then the member:
  // its header, the entry, and the picture's file, whose pixels follow 54 bytes.
  archive[30 + 12 + 5 + 24 + 77 + 60] ^= 0xFF;
  // The flipped byte is at 30 + 12 + 5 + 24 + 77 + 60 = 208, six bytes into the pixels. Level 0
  // keeps it unchanged in the archive, so only the CRC-32 check can catch it.
  WriteFileBytes(FFolder.File("damaged.ksk"), archive);
  TkivFileTheme theme;
  theme.SetThemeFile(FFolder.File("damaged.ksk"));
  EXPECT_FALSE(theme.Ready());
  EXPECT_EQ(theme.LoadError(), "Skin data cannot be extracted: its data does not match its "
                               "CRC-32 (damaged data, or a wrong password)");
}

// Without a password the locked skin fails, and its reason names a password, while ThemeFile keeps
// the locked path. SetPassword("") does nothing. OnSkinLoaded fires only for the load that
// succeeds, and once, with AReload true.
TEST_F(FileThemeTest, PasswordsReloadOnlyWhenNotEmpty) {
  TSk2Writer writer;
  writer.AddInt("SKIN2_FORMCOLOR", 9);
  const std::string locked = WriteSkin("locked.ksk", writer, "open sesame");
  TkivFileTheme theme;
  std::vector<bool> reloads;
  theme.OnSkinLoaded = [&](TkivFileTheme& ASender, bool AReload) {
    EXPECT_EQ(&ASender, &theme);
    reloads.push_back(AReload);
  };
  theme.SetThemeFile(locked);
  EXPECT_FALSE(theme.Ready());
  EXPECT_EQ(theme.LoadError(), "Skin data cannot be extracted: wrong or missing password, "
                               "damaged data, or more than 16 MiB");
  EXPECT_EQ(theme.ThemeFile(), locked);
  theme.SetPassword("");
  EXPECT_FALSE(theme.Ready());
  EXPECT_TRUE(reloads.empty());
  theme.SetPassword("wrong");
  EXPECT_FALSE(theme.Ready());
  theme.SetPassword("open sesame");
  ASSERT_TRUE(theme.Ready());
  EXPECT_EQ(theme.LoadError(), "");
  EXPECT_EQ(theme.GetColor(2), 9);
  EXPECT_EQ(reloads, std::vector<bool>{true});
}

// The bare name carries the test folder's own name, so runs in parallel do not share a file beside
// the program. The file is removed right after SetThemeFile, so the skin must be read during that
// call. ThemeFile then reports the full path it found.
TEST_F(FileThemeTest, ABareNameIsFoundBesideTheProgram) {
  TSk2Writer writer;
  writer.AddInt("SKIN2_FORMCOLOR", 77);
  const std::string bare =
      "beside-" + std::filesystem::path(FFolder.Path()).filename().string() + ".ksk";
  const std::string beside = RunningProgramFolder() + "/" + bare;
  WriteFileBytes(beside, WriteSkinArchive(writer.Build(), {}));
  TkivFileTheme theme;
  theme.SetThemeFile(bare);
  std::filesystem::remove(beside);
  ASSERT_TRUE(theme.Ready());
  EXPECT_EQ(theme.ThemeFile(), beside);
  EXPECT_EQ(theme.GetColor(2), 77);
  // A folder given with the name does not stop the search beside the program.
  WriteFileBytes(beside, WriteSkinArchive(writer.Build(), {}));
  TkivFileTheme other;
  // The folder does not exist, yet the file name alone is still found beside the program.
  other.SetThemeFile("/no/such/folder/" + bare);
  std::filesystem::remove(beside);
  EXPECT_TRUE(other.Ready());
}

// The built-in theme keeps the archive bytes of the file it loaded, byte for byte. SkinData stays
// empty until a skin is set.
TEST_F(FileThemeTest, TheBuiltInThemeStoresTheBytesOfItsOwnFile) {
  TSk2Writer writer;
  writer.AddInt("SKIN2_FORMCOLOR", 3);
  const std::string name = WriteSkin("own.ksk", writer);
  TkivBuiltInFileTheme theme;
  EXPECT_FALSE(theme.SkinData().has_value());
  theme.SetThemeFile(name);
  EXPECT_EQ(theme.ThemeFile(), name);
  EXPECT_TRUE(theme.Ready());
  ASSERT_TRUE(theme.SkinData().has_value());
  EXPECT_EQ(*theme.SkinData(), ReadFileBytes(name));

  // A stored skin read back loads the same values.
  TkivBuiltInFileTheme copy;
  // Loading a copy from those bytes gives the same color, but the copy's ThemeFile names no file.
  copy.SetSkinData(*theme.SkinData());
  EXPECT_TRUE(copy.Ready());
  EXPECT_EQ(copy.GetColor(2), 3);
  EXPECT_EQ(copy.ThemeFile(), ""); // its own name stays unset
}

} // namespace
