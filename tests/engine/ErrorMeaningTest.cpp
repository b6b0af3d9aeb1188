// What the engine's error texts mean to a host that words them for its
// users: the libraries' reason without the engine's own words, which part
// failed, and the system's error where the reason is one. Texts as the
// engine gives them, and failures made by real tasks: a disk that is full,
// a filter graph whose picture is missing, an input that cannot be read.
#include "FFErrorMeaning.h"
#include "LoggedTest.h"
#include "MediaFiles.h"
#include "TaskRun.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

namespace {

struct TMeaningCase {
  std::string Text;
  TEngineFailure Failure;
  std::string Reason;
  int SystemError;
  std::string Subject;
};

TEST(EngineErrorMeaning, TakesTheLibrariesReasonOutOfTheEnginesText) {
  const std::vector<std::string> names = {"video=0:audio=-1", "/v/out.mp4"};
  const std::string log =
      ". Please check error log message(reported by FFLogger) to find out more detail information.";
  // clang-format off
  const TMeaningCase cases[] = {
      {"Invalid frame size \"0x0\".\r\nvideo=0:audio=-1: Invalid argument / Invalid data found "
       "when processing input",
       TEngineFailure::File, "Invalid frame size \"0x0\".", EINVAL, "video=0:audio=-1"},
      {"video=0:audio=-1: Input/output error", TEngineFailure::File, "Input/output error", EIO,
       "video=0:audio=-1"},
      // A name the host did not give is no file of its.
      {"video=0: Input/output error", TEngineFailure::Other, "video=0: Input/output error", 0, ""},
      {"Error setting option b to value -5k: Numerical result out of range", TEngineFailure::Other,
       "Error setting option b to value -5k: Numerical result out of range", 0, ""},
      {"av_interleaved_write_frame(): No space left on device" + log, TEngineFailure::Writing,
       "No space left on device", ENOSPC, ""},
      {"Could not write header for output file #0 (incorrect codec parameters ?): Disk quota "
       "exceeded", TEngineFailure::Writing, "Disk quota exceeded", EDQUOT, ""},
      {"Error writing the trailer of output file #0: Input/output error", TEngineFailure::Writing,
       "Input/output error", EIO, ""},
      {"transcode_init() error: Invalid argument / Invalid data found when processing input" + log,
       TEngineFailure::Other, "transcode_init() error: Invalid argument", 0, ""},
      {"/tmp/a \"b\".png: No such file or directory\r\nError opening filters! Error parsing the "
       "filter graph \"movie=/tmp/a \"b\".png [watermark]; [in] [watermark] overlay [out]\": No "
       "such file or directory",
       TEngineFailure::FilterGraph, "/tmp/a \"b\".png: No such file or directory", ENOENT,
       "movie=/tmp/a \"b\".png [watermark]; [in] [watermark] overlay [out]"},
      {"Picture size 100000x100000 is invalid\r\nError opening filters! Error configuring the filter "
       "graph \"null\": Invalid argument / Invalid data found when processing input",
       TEngineFailure::FilterGraph, "Picture size 100000x100000 is invalid", EINVAL, "null"},
      {"", TEngineFailure::Other, "", 0, ""},
  };
  // clang-format on
  for (const TMeaningCase& c : cases) {
    SCOPED_TRACE(c.Text);
    const TEngineErrorMeaning meaning = EngineErrorMeaning(c.Text, names);
    EXPECT_EQ(meaning.Failure, c.Failure);
    EXPECT_EQ(meaning.Reason, c.Reason);
    EXPECT_EQ(meaning.SystemError, c.SystemError);
    EXPECT_EQ(meaning.Subject, c.Subject);
  }
}

class EngineErrorMeanings : public TLoggedTest {
protected:
  // The message of a task from AInput to AOutput that fails, at its start
  // or while it runs.
  std::string FailureOf(const std::string& AInput, const std::string& AOutput,
                        const std::string& AOptions) {
    TTaskRun run;
    if (!run.Add(AInput, "-f lavfi", AOutput, AOptions)) return run.Error;
    run.Start();
    EXPECT_TRUE(run.WaitForEnd());
    EXPECT_FALSE(run.Notices.empty());
    return run.Notices.empty() ? "" : run.Notices[0].ExceptionMsg;
  }
  TTempFolder Folder;
};

// A device that is always full: every write fails as on a full disk. The
// task writes it through a link, which is all a failed start may remove.
TEST_F(EngineErrorMeanings, AFullDiskIsAWriteThatFailedWithNoSpaceLeft) {
  const std::string full = Folder.File("full.avi");
  std::filesystem::create_symlink("/dev/full", full);
  const std::string text = FailureOf("testsrc2=size=320x240:rate=15:duration=1", full,
                                     "-f avi -c:v rawvideo -pix_fmt bgr24");
  const TEngineErrorMeaning meaning = EngineErrorMeaning(text, {full});
  EXPECT_EQ(meaning.Failure, TEngineFailure::Writing) << text;
  EXPECT_EQ(meaning.SystemError, ENOSPC) << text;
  EXPECT_EQ(meaning.Reason, "No space left on device") << text;
  EXPECT_TRUE(std::filesystem::exists("/dev/full"));
}

TEST_F(EngineErrorMeanings, AGraphWhosePictureIsMissingIsTheGraphsWithTheLibrariesReason) {
  const std::string missing = Folder.File("missing.png");
  const std::string graph = "movie=" + missing + " [watermark]; [in] [watermark] overlay [out]";
  const std::string text =
      FailureOf("testsrc2=size=320x240:rate=15:duration=1", Folder.File("out.avi"),
                "-c:v rawvideo -pix_fmt bgr24 -vf \"" + graph + "\"");
  const TEngineErrorMeaning meaning = EngineErrorMeaning(text);
  EXPECT_EQ(meaning.Failure, TEngineFailure::FilterGraph) << text;
  EXPECT_EQ(meaning.Subject, graph) << text;
  EXPECT_EQ(meaning.SystemError, ENOENT) << text;
  // The libraries' own line, which names the picture, not the graph.
  EXPECT_EQ(meaning.Reason, text.substr(0, text.find('\r'))) << text;
  EXPECT_NE(meaning.Reason.find(missing), std::string::npos) << text;
  EXPECT_EQ(meaning.Reason.find("filter graph"), std::string::npos) << text;
}

TEST_F(EngineErrorMeanings, AnInputThatCannotBeOpenedIsTheFileOfItsName) {
  TTaskRun run;
  const std::string input = "nosuchsource=size=320x240";
  EXPECT_FALSE(run.Add(input, "-f lavfi", Folder.File("out.avi"), "-c:v rawvideo"));
  const TEngineErrorMeaning meaning = EngineErrorMeaning(run.Error, {input});
  EXPECT_EQ(meaning.Failure, TEngineFailure::File) << run.Error;
  EXPECT_EQ(meaning.Subject, input);
  EXPECT_FALSE(meaning.Reason.empty());
  EXPECT_EQ(meaning.Reason.find(input), std::string::npos) << meaning.Reason;
}

} // namespace
