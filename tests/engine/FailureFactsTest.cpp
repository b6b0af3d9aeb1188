// The facts of a failure, as the engine keeps them beside its text: what
// failed, the libraries' code and what it failed on, set where it happened.
// Real tasks fail: a disk that is full, an output that cannot be made, a
// header the muxer refuses and an input that cannot be opened (with the
// libraries' own line on the cause), a filter graph whose picture is
// missing; each row checks the facts a host words its message from,
// through the road the host reads them (the encoder's LastFailure, or the
// end notice).
#include "LoggedTest.h"
#include "MediaFiles.h"
#include "TaskRun.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

namespace {

class FailureFacts : public TLoggedTest {
protected:
  // The facts of a task from AInput to AOutput that fails: at its start
  // (the encoder's LastFailure), or while it runs (its end notice).
  TFailure FailureOf(const std::string& AInput, const std::string& AOutput,
                     const std::string& AOptions, std::string& AText) {
    TTaskRun run;
    if (!run.Add(AInput, "-f lavfi", AOutput, AOptions)) {
      AText = run.Error;
      return run.Encoder.LastFailure;
    }
    run.Start();
    EXPECT_TRUE(run.WaitForEnd());
    if (run.Notices.empty()) return {};
    AText = run.Notices[0].ExceptionMsg;
    return run.Notices[0].Failure;
  }
  TTempFolder Folder;
};

const std::string kVideo = "testsrc2=size=320x240:rate=15:duration=1";

struct TFactsCase {
  const char* Name;
  std::string Input;
  std::string Output; // in the test's folder, unless it starts with "/"
  std::string Options;
  TFailureKind Kind;
  int Code;
  // The subject: the output's name (true) or the input's; or AGraph.
  bool SubjectIsOutput;
  std::string Reason;
};

TEST_F(FailureFacts, AreKeptWhereTheFailureHappens) {
  // A device that is always full, reached through a link, as a disk that
  // fills up: every write fails with ENOSPC.
  const std::string full = Folder.File("full.avi");
  std::filesystem::create_symlink("/dev/full", full);
  // clang-format off
  const TFactsCase cases[] = {
      {"a packet written on a full disk", kVideo, full, "-f avi -c:v rawvideo -pix_fmt bgr24",
       TFailureKind::Writing, AVERROR(ENOSPC), true, "No space left on device"},
      // The muxer refuses the header: the libraries' own line says why.
      {"a header the muxer refuses", kVideo, Folder.File("raw.mkv"), "-c:v rawvideo -pix_fmt bgr24",
       TFailureKind::Writing, AVERROR(EINVAL), true, "Raw RGB is not supported Natively in Matroska"},
      {"an output in a folder that is not there", kVideo, Folder.File("no/such/out.avi"),
       "-c:v rawvideo", TFailureKind::OpeningOutput, AVERROR(ENOENT), true,
       "No such file or directory"},
      {"an input that cannot be opened", "nosuchsource=size=320x240", Folder.File("out.avi"),
       "-c:v rawvideo", TFailureKind::OpeningInput, AVERROR(EINVAL), false, ""},
  };
  // clang-format on
  for (const TFactsCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string text;
    const TFailure failure = FailureOf(c.Input, c.Output, c.Options, text);
    EXPECT_EQ(failure.Kind, c.Kind) << text;
    EXPECT_EQ(failure.Code, c.Code) << text;
    EXPECT_EQ(failure.Subject, c.SubjectIsOutput ? c.Output : c.Input) << text;
    if (!c.Reason.empty()) {
      EXPECT_EQ(failure.Reason().rfind(c.Reason, 0), 0u) << failure.Reason();
    }
    // The reason is the libraries' words, never the engine's.
    EXPECT_FALSE(failure.Reason().empty()) << text;
    for (const char* engineWords : {"av_interleaved_write_frame", "Could not write header",
                                    "FFLogger", "Error opening filters", c.Input.c_str()})
      EXPECT_EQ(failure.Reason().find(engineWords), std::string::npos) << failure.Reason();
  }
  EXPECT_TRUE(std::filesystem::exists("/dev/full"));
}

TEST_F(FailureFacts, AGraphWhosePictureIsMissingIsTheGraphWithTheLibrariesCause) {
  const std::string missing = Folder.File("missing.png");
  const std::string graph = "movie=" + missing + " [watermark]; [in] [watermark] overlay [out]";
  std::string text;
  const TFailure failure = FailureOf(kVideo, Folder.File("out.avi"),
                                     "-c:v rawvideo -pix_fmt bgr24 -vf \"" + graph + "\"", text);
  EXPECT_EQ(failure.Kind, TFailureKind::FilterGraph) << text;
  EXPECT_EQ(failure.Subject, graph);
  EXPECT_EQ(failure.SystemError(), ENOENT);
  // The libraries' own line names the picture.
  EXPECT_NE(failure.Reason().find(missing), std::string::npos) << failure.Reason();
  EXPECT_EQ(failure.Reason().find("filter graph"), std::string::npos) << failure.Reason();
}

TEST(FailureFactsOf, TheReasonIsTheCauseElseTheCodesWordsAndTheSystemErrorOnlyASystemOne) {
  EXPECT_EQ((TFailure{TFailureKind::Writing, AVERROR(ENOSPC)}.SystemError()), ENOSPC);
  EXPECT_EQ((TFailure{TFailureKind::Other, AVERROR_INVALIDDATA}.SystemError()), 0);
  EXPECT_EQ((TFailure{TFailureKind::Other, AVERROR_EOF}.SystemError()), 0);
  EXPECT_EQ((TFailure{TFailureKind::Other, AVERROR(EINVAL)}.Reason()), "Invalid argument");
  EXPECT_EQ((TFailure{TFailureKind::Other, AVERROR(EINVAL), "", "Invalid frame size."}.Reason()),
            "Invalid frame size.");
  EXPECT_EQ(TFailure{}.Reason(), "");
}

} // namespace
