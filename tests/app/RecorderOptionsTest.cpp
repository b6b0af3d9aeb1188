// The recorder's option strings for every container, with and without sound
// and watermark, and the "Auto" frame rate; the file name sequence; the
// watermark graphs for the nine positions and their escaped picture paths.
#include "RecorderOptions.h"
#include "GlobalObject.h"
#include "IniFile.h"
#include "MediaFiles.h"
#include "OutputFileName.h"
#include "RecorderStrings.h"
#include "WatermarkStrings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Each test gets a fresh temporary folder with a settings file inside it; Ini is declared after
// Dir because members are built in declaration order, so the folder exists before the file is
// named in it.
class RecorderOptions : public ::testing::Test {
protected:
  TTempFolder Dir;
  TIniFile Ini{Dir.File("vexmora.ini")};
};

// The strings are compared byte for byte, doubled spaces included. In the second case, width "801"
// and height "601" come out as 800x600, the "Auto" frame rate puts " -re " where " -r N" stood,
// HideCursor turns "+cursor" into "-cursor", and mono gives "-ac 1".
TEST_F(RecorderOptions, TheInputStringOfTheExampleComesOutByteForByte) {
  TRecorderControls controls; // 10,10, 800x600, no sound
  EXPECT_EQ(BuildInputOptions(controls),
            " -f gdicapture  -capture_offset 10,10 -capture_flags +showframe+client+cursor "
            " -s 800x600 -r 15");
  controls.HideCursor = true;
  controls.FrameRate = "Auto";
  controls.Audio = true;
  controls.Stereo = false;
  controls.SampleRate = "22050";
  controls.Width = "801";
  controls.Height = "601";
  EXPECT_EQ(BuildInputOptions(controls),
            " -f gdicapture  -capture_offset 10,10 -capture_flags +showframe+client-cursor "
            " -s 800x600 -re  -ar 22050 -ac 1 -sample_fmt s16 ");
  controls.FrameRate = "29.97";
  controls.Stereo = true;
  EXPECT_EQ(BuildInputOptions(controls),
            " -f gdicapture  -capture_offset 10,10 -capture_flags +showframe+client-cursor "
            " -s 800x600 -r 29.97 -ar 22050 -ac 2 -sample_fmt s16 ");
  // Left and top each in their place.
  controls.Left = "30";
  controls.Top = "70";
  // rfind with position 0 only matches at the start, so this checks that the string begins with
  // the prefix; a swapped offset would read "70,30" and fail.
  EXPECT_EQ(BuildInputOptions(controls).rfind(" -f gdicapture  -capture_offset 30,70 ", 0), 0u);
  // The capture device's own test uses this very string.
  controls = TRecorderControls{};
  // A fresh TRecorderControls drops every earlier change; with sound on and the default stereo and
  // rate, the string gains "-ar 44100 -ac 2".
  controls.Left = controls.Top = "0";
  controls.Width = "320";
  controls.Height = "240";
  controls.Audio = true;
  controls.HideCursor = true;
  EXPECT_EQ(BuildInputOptions(controls),
            " -f gdicapture  -capture_offset 0,0 -capture_flags +showframe+client-cursor  -s "
            "320x240 -r 15 -ar 44100 -ac 2 -sample_fmt s16 ");
}

// The table pins the lookup down: no stored index shows "15", a last-chosen index of 10 shows
// "30", a container index of 1 beats that last choice and shows "10", and a container index of 12,
// outside the list, falls back to "15".
TEST_F(RecorderOptions, TheFrameRateShownIsTheContainersOwnElseTheLastChosenElse15) {
  struct TCase {
    const char* Name;
    const char* Last;      // "framerateindex" of "settings", or none
    const char* Container; // "framerateindex" of "mkvsettings", or none
    const char* Shown;
  } cases[] = {
      {"nothing stored", nullptr, nullptr, "15"},
      {"the last chosen", "10", nullptr, "30"},
      {"the container's own", "10", "1", "10"},
      {"an index out of the list", nullptr, "12", "15"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Deleting the file removes what the previous row wrote, so each row starts from nothing
    // stored.
    fs::remove(Dir.File("vexmora.ini"));
    if (c.Last) Ini.WriteString("settings", "framerateindex", c.Last);
    if (c.Container) Ini.WriteString("mkvsettings", "framerateindex", c.Container);
    EXPECT_STREQ(FrameRates()[StoredFrameRateIndex(Ini, "mkvsettings")], c.Shown);
  }
}

// Neither builder turns an empty width or a non-numeric height into a string; each throws
// EConvertError instead.
TEST_F(RecorderOptions, AnEmptyOrNonNumericSizeIsAConversionError) {
  TRecorderControls controls;
  controls.Width = "";
  EXPECT_THROW(BuildInputOptions(controls), EConvertError);
  controls.Width = "800";
  controls.Height = "abc";
  EXPECT_THROW(BuildOutputOptions(controls, Ini, 1), EConvertError);
}

// Default controls have no sound, so no "-ar" appears, although the audio codec and "-ac 2" are
// still written; four processors give "-threads 4".
TEST_F(RecorderOptions, TheOutputStringOfTheExampleComesOutByteForByte) {
  EXPECT_EQ(BuildOutputOptions(TRecorderControls{}, Ini, 4),
            " -c:v mpeg4 -c:a libfaac -s 800x600 -ac 2  -sn -b:v 768k -qscale 6  -threads 4   "
            "-async 1 -vsync 1 ");
}

// Every output option here disagrees with the settings file. 641x481 from the controls becomes
// 640x480, the default stereo gives "-ac 2", the shown 44100 beats the stored 32000, and there is
// no "-vf" because controls.Watermark defaults to false.
TEST_F(RecorderOptions, TheOutputHasTheSizeAndSoundTheWindowShowsWhateverTheSettingsHold) {
  // Another copy of the recorder, or a settings file that is refused, may
  // hold anything: the window's own state is what is recorded.
  Ini.WriteString("settings", "width", "1200");
  Ini.WriteString("settings", "height", "480");
  Ini.WriteBool("settings", "stereo", false);
  Ini.WriteInteger("webmsettings", "samplerate", 32000);
  Ini.WriteBool("settings", "chkAddWatermark", true);
  TRecorderControls controls;
  controls.Width = "641";
  controls.Height = "481";
  controls.FormatIndex = 6;
  controls.Audio = true;
  controls.SampleRate = "44100";
  const std::string options = BuildOutputOptions(controls, Ini, 1);
  EXPECT_NE(options.find(" -s 640x480 "), std::string::npos) << options;
  EXPECT_NE(options.find(" -ac 2 "), std::string::npos) << options;
  EXPECT_NE(options.find(" -ar 44100 "), std::string::npos) << options;
  EXPECT_EQ(options.find("-vf"), std::string::npos) << options;
}

// Every container with sound on and off, watermark on and off, mono and
// stereo, measured against the recorder's strings that the engine's own
// tests record with (sound on, stereo; four processors for mp4, one else).
struct TOutputCase {
  int Format;
  bool Audio, Watermark, Stereo;
};

// 7 containers times sound, watermark and stereo, each on and off, gives 56 rows.
std::vector<TOutputCase> AllOutputCases() {
  std::vector<TOutputCase> cases;
  for (int f = 0; f < 7; ++f)
    for (bool audio : {true, false})
      for (bool mark : {false, true})
        for (bool stereo : {true, false})
          cases.push_back({f, audio, mark, stereo});
  return cases;
}

class OutputStrings : public RecorderOptions, public ::testing::WithParamInterface<TOutputCase> {};

// The expected string is derived from the container's stored options. Mono replaces the
// 7-character " -ac 2 ", a silent row erases the 20-character " -b:a 128k -ar 44100" where
// present, and a watermark inserts the filter before " -sn ". Format 0 is built for four
// processors and the rest for one, as the stored strings were.
TEST_P(OutputStrings, FollowTheRecordersRules) {
  const TOutputCase& c = GetParam();
  const TRecorderContainer& expected = RecorderContainers()[c.Format];
  ASSERT_EQ(std::string(ContainerAt(c.Format).Item), expected.Extension);
  const std::string picture = Dir.File("mark.png");
  // The picture needs a PNG signature, or the builder leaves the filter out, as the
  // missing-picture test below shows.
  WritePngSignature(picture);
  // Position 9 is the bottom-right overlay, with a 5-pixel margin, as the nine-position table
  // confirms.
  Ini.WriteInteger("imageoptions", "position", 9);
  TRecorderControls controls;
  controls.FormatIndex = c.Format;
  controls.Audio = c.Audio;
  controls.Stereo = c.Stereo;
  controls.Watermark = c.Watermark;
  controls.WatermarkPath = picture;
  // The recorder's strings record 320x240.
  controls.Width = "320";
  controls.Height = "240";
  std::string want = expected.Options;
  if (!c.Stereo) want.replace(want.find(" -ac 2 "), 7, " -ac 1 ");
  if (!c.Audio) {
    if (const size_t at = want.find(" -b:a 128k -ar 44100"); at != std::string::npos)
      want.erase(at, 20);
  }
  if (c.Watermark)
    want.insert(want.find(" -sn "), " -vf \"" + PngMovie(picture) +
                                        " [watermark]; [in] [watermark] "
                                        "overlay=main_w-overlay_w-5:main_h-overlay_h-5 [out]\"");
  EXPECT_EQ(BuildOutputOptions(controls, Ini, c.Format == 0 ? 4 : 1), want);
}

// Names come from the extension plus three suffixes, so each of the 56 rows is unique.
INSTANTIATE_TEST_SUITE_P(AllContainers, OutputStrings, ::testing::ValuesIn(AllOutputCases()),
                         [](const auto& AInfo) {
                           const TOutputCase& c = AInfo.param;
                           return std::string(ContainerAt(c.Format).Item) +
                                  (c.Audio ? "_sound" : "_silent") +
                                  (c.Watermark ? "_watermark" : "") +
                                  (c.Stereo ? "_stereo" : "_mono");
                         });

// The same string at 1 and 8 processors, with find equal to rfind, shows a single "-threads",
// fixed at 1 for webm. Switching to format 0 with sound still on gives no " -ar ", while two
// processors give "-threads 2".
TEST_F(RecorderOptions, WebmTakesTheSampleRateShownAndOneProcessorWritesNoThreads) {
  TRecorderControls controls;
  controls.FormatIndex = 6;
  controls.Audio = true;
  controls.SampleRate = "32000";
  const std::string webm = BuildOutputOptions(controls, Ini, 1);
  EXPECT_NE(webm.find(" -b:a 128k -ar 32000 -sn"), std::string::npos) << webm;
  // libvpx is given its one thread whatever the processor count.
  EXPECT_EQ(BuildOutputOptions(controls, Ini, 8), webm);
  EXPECT_EQ(webm.find("-threads"), webm.rfind("-threads"));
  EXPECT_NE(webm.find(" -deadline realtime -cpu-used 8 -threads 1 "), std::string::npos) << webm;
  controls.FormatIndex = 0;
  EXPECT_EQ(BuildOutputOptions(controls, Ini, 1).find(" -ar "), std::string::npos);
  EXPECT_NE(BuildOutputOptions(controls, Ini, 2).find("  -threads 2   -async"), std::string::npos);
}

// Both the full output string and the filter alone are checked, so a missing file cannot slip in
// by either path.
TEST_F(RecorderOptions, AWatermarkWhosePictureIsMissingAddsNoFilter) {
  TRecorderControls controls;
  controls.Watermark = true;
  controls.WatermarkPath = Dir.File("missing.png");
  EXPECT_EQ(BuildOutputOptions(controls, Ini, 1).find("-vf"), std::string::npos);
  EXPECT_EQ(BuildWatermarkFilter(controls.WatermarkPath, 1), "");
}

// Positions 1 to 9 run row by row, from the top left to the bottom right, and overlays[p - 1] is
// the text for p; each edge keeps a 5-pixel margin.
TEST_F(RecorderOptions, TheNinePositionsHaveTheirOverlayTexts) {
  const std::string picture = Dir.File("w.png");
  WritePngSignature(picture);
  const char* const overlays[9] = {
      "overlay=x=5:y=5",
      "overlay=x=main_w/2-overlay_w/2:y=5",
      "overlay=main_w-overlay_w-5:5",
      "overlay=5:main_h/2-overlay_h/2",
      "overlay=main_w/2-overlay_w/2:main_h/2-overlay_h/2",
      "overlay=main_w-overlay_w-5:main_h/2-overlay_h/2",
      "overlay=5:main_h-overlay_h-5",
      "overlay=main_w/2-overlay_w/2:main_h-overlay_h-5",
      "overlay=main_w-overlay_w-5:main_h-overlay_h-5",
  };
  for (int p = 1; p <= 9; ++p)
    EXPECT_EQ(BuildWatermarkFilter(picture, p),
              PngMovie(picture) + " [watermark]; [in] [watermark] " + overlays[p - 1] + " [out]");
}

// Content drives how the file is made: an empty string gives mkfifo, "/" gives a directory, and
// anything else is written as bytes.
struct TMarkFileCase {
  const char* Name;    // the file's name, whose extension is TGA's only sign
  std::string Content; // empty: a named pipe; "/": a folder
  const char* Movie;   // how the movie filter reads it; empty: no filter
};

// The picture is read by the demuxer its content says (TGA's by its
// extension and header), which opens nothing but the file, through the
// file protocol alone; a list, a playlist, a pipe or a folder is no picture.
TEST_F(RecorderOptions, TheWatermarkIsReadAsThePictureItsContentSays) {
  // The explicit length of 18 is needed because the literal holds zero bytes, which would
  // otherwise end the string early.
  const std::string tga =
      std::string("\0\0\x02\0\0\0\0\0\0\0\0\0\x10\0\x10\0\x18\x20", 18) + "pixels";
  // Added to each expected movie whose case suffix lacks format_opts; the TGA row carries its own,
  // with pattern_type off as well.
  const std::string whitelist = ":format_opts=protocol_whitelist\\\\=file";
  // clang-format off
  const TMarkFileCase cases[] = {
      {"a.png", std::string("\x89PNG\r\n\x1a\nrest", 12), ":f=png_pipe"},
      {"a.jpg", "\xff\xd8\xff\xe0rest", ":f=jpeg_pipe"},
      {"a.bmp", "BM rest", ":f=bmp_pipe"},
      {"a.gif", "GIF89a rest", ":f=gif_pipe"},
      {"a.tif", std::string("II*\0rest", 8), ":f=tiff_pipe"},
      {"b.tif", std::string("MM\0*rest", 8), ":f=tiff_pipe"},
      {"a.webp", std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), ":f=webp_pipe"},
      // Pattern matching off: a "%" in the name is no sequence of files.
      {"100%.TGA", tga, ":f=image2:format_opts=protocol_whitelist\\\\=file\\\\:pattern_type\\\\=none"},
      {"tga-named.png", tga, ""},
      {"text.png", "not a picture", ""},
      {"list.m3u8", "#EXTM3U\n#EXTINF:1,\nsegment.ts\n", ""},
      {"list.tga", "ffconcat version 1.0\nfile segment.ts\n", ""},
      {"pipe.png", "", ""},
      {"folder.png", "/", ""},
  };
  // clang-format on
  for (const TMarkFileCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string file = Dir.File(c.Name);
    if (c.Content.empty())
      ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
    else if (c.Content == "/")
      fs::create_directory(file);
    else
      std::ofstream(file, std::ios::binary) << c.Content;
    const std::string filter = BuildWatermarkFilter(file, 1);
    // An empty Movie means no filter may be built: TGA bytes under a PNG name, plain text, both
    // lists, the pipe and the folder.
    if (!*c.Movie) {
      EXPECT_EQ(filter, "");
      continue;
    }
    // The expected text is "movie=" followed by the escaped "file:" path and the format suffix, so
    // the path is escaped with its protocol prefix.
    std::string movie = "movie=" + EscapeFilterPath("file:" + file) + c.Movie;
    if (std::string(c.Movie).find("format_opts") == std::string::npos) movie += whitelist;
    EXPECT_EQ(filter, movie + " [watermark]; [in] [watermark] overlay=x=5:y=5 [out]");
  }
}

// In source form "\\\\" is two backslashes. The colon and "=" get two, a space or a single quote
// gets three, a comma, semicolon or bracket gets one, a backslash becomes four, and a double quote
// gets one.
TEST(WatermarkPath, EachSyntaxCharacterIsEscapedForTheOptionTheGraphAndTheCommandLine) {
  struct {
    const char* Path;
    const char* Escaped;
  } cases[] = {
      {"/a/b.png", "/a/b.png"},
      {"/c:/x.png", "/c\\\\:/x.png"}, // the colon as it always was: two backslashes
      {"/a b.png", "/a\\\\\\ b.png"},
      {"/a'b.png", "/a\\\\\\'b.png"},
      {"/a,b;c[d]e.png", "/a\\,b\\;c\\[d\\]e.png"},
      {"/a=b.png", "/a\\\\=b.png"},
      {"/a\\b.png", "/a\\\\\\\\b.png"},
      {"/a\"b.png", "/a\\\"b.png"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(EscapeFilterPath(c.Path), c.Escaped) << c.Path;
}

// The fallback "/unused" is never taken here, because the folder can be created. The first name
// ends "_(new)" and the next "_(new_1)"; an existing "_(new_2)" is skipped to "_(new_3)" and its
// content is left as it was. A .mkv, with no file of its own yet, starts again at "_(new)".
TEST(OutputName, NewThenTheFirstFreeNumberAndNeverAnExistingFile) {
  TTempFolder dir;
  std::string folder = dir.File("videos");
  const std::string stem = folder + "/Vexmora-801-601";
  EXPECT_EQ(MakeOutputFileName(folder, "Vexmora-801-601", ".mp4", "/unused", {}),
            stem + "_(new).mp4");
  EXPECT_EQ(MakeOutputFileName(folder, "Vexmora-801-601", ".mp4", "/unused", {}),
            stem + "_(new_1).mp4");
  // Another program took _(new_2) meanwhile: its file is left alone.
  std::ofstream(stem + "_(new_2).mp4") << "theirs";
  EXPECT_EQ(MakeOutputFileName(folder, "Vexmora-801-601", ".mp4", "/unused", {}),
            stem + "_(new_3).mp4");
  std::ifstream theirs(stem + "_(new_2).mp4");
  std::string text;
  theirs >> text;
  EXPECT_EQ(text, "theirs");
  EXPECT_EQ(MakeOutputFileName(folder, "Vexmora-801-601", ".mkv", "/unused", {}),
            stem + "_(new).mkv");
}

// A path under a regular file cannot become a directory. The warning callback gets the text shown,
// the name is built in the fallback, and folder, passed by reference, is set to the fallback.
TEST(OutputName, AFolderThatCannotBeCreatedFallsBackToTheDefault) {
  TTempFolder dir;
  std::ofstream(dir.File("afile")) << "x";
  const std::string bad = dir.File("afile/sub");
  std::string folder = bad, warning;
  const std::string fallback = dir.File("fallback/vexmora");
  const std::string name = MakeOutputFileName(folder, "Vexmora-8-6", ".avi", fallback,
                                              [&](const std::string& AText) { warning = AText; });
  EXPECT_EQ(name, fallback + "/Vexmora-8-6_(new).avi");
  EXPECT_EQ(warning, "Cannot create output directory:" + bad +
                         ".It will create default directory " + fallback + "!");
  EXPECT_EQ(folder, fallback);
}

TEST(GlobalObject, VersionTextAndRightText) {
  // Major 1, minor 7 and the pair 0, 10 give " 1.7010 "; RightText keeps the last three
  // characters, and a shorter string stays whole.
  EXPECT_EQ(TGlobalObject::FormatVersionText(1, 7, 0, 10), " 1.7010 ");
  EXPECT_EQ(TGlobalObject::RightText("vexmora", 3), "ora");
  EXPECT_EQ(TGlobalObject::RightText("ab", 3), "ab");
  TGlobalObject global;
  global.SetIniFileName("a.i");
  EXPECT_EQ(global.IniFileName(), "") << "three characters are not a path";
  // The two empty names around "Vexmora" are ignored: the name set in between survives.
  global.SetAppName("");
  global.SetAppName("Vexmora");
  global.SetAppName("");
  EXPECT_EQ(global.AppName(), "Vexmora");
}

TEST(GlobalObject, TheSettingsLiveBesideTheProgramOrInTheUsersConfiguration) {
  TTempFolder dir;
  // When the program's folder exists, the settings file sits inside it.
  EXPECT_EQ(SettingsFileName(dir.Path()), dir.Path() + "/vexmora.ini");
  // The variable is saved and put back afterwards (or removed, if it was unset) so that later
  // tests see the environment as it was.
  const char* old = std::getenv("XDG_CONFIG_HOME");
  const std::string saved = old ? old : "";
  setenv("XDG_CONFIG_HOME", dir.File("config").c_str(), 1);
  // A missing program folder sends the file to the application's subfolder of XDG_CONFIG_HOME,
  // which SettingsFileName creates.
  EXPECT_EQ(SettingsFileName(dir.File("not/there")), dir.File("config") + "/vexmora/vexmora.ini");
  EXPECT_TRUE(fs::is_directory(dir.File("config/vexmora")));
  if (old)
    setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
}

} // namespace
