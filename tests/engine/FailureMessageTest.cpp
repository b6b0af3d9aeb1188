// What a user reads when a recording cannot start: each failure's message
// names its cause in a line or two (the libraries' own line where they gave
// one, which otherwise sits only in the log), is cut to a readable length
// however long the option or graph it echoes, and no failed start leaves a
// file behind. The tasks run as the recorder runs them.
#include "FFErrors.h"
#include "LoggedTest.h"
#include "MediaFiles.h"
#include "TaskRun.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

class FailureMessages : public TLoggedTest {
protected:
  TTempFolder Folder;
};

const std::string kVideo = "testsrc2=size=320x240:rate=15:duration=1";

struct TMessageCase {
  const char* Name;
  std::string Input, InputOptions; // lavfi
  const char* Output;              // the file's name, which chooses the container
  std::string OutputOptions;
  // The whole message, or (Exact false) how it starts.
  std::string Message;
  bool Exact = true;
};

std::vector<TMessageCase> MessageCases() {
  const std::string token(1 << 20, 'x');
  std::string unconnected;
  for (int i = 0; i < 10000; ++i)
    unconnected += i ? ";null" : "null";
  const std::string graph = "Error configuring the filter graph \"null\": Invalid argument / "
                            "Invalid data found when processing input";
  const std::string encoder = "Error while opening encoder for output stream #0:0 (video) - maybe "
                              "incorrect parameters such as bit_rate, rate, width or height.";
  const std::string header =
      "Could not write header for output file #0 (incorrect codec parameters ?): ";
  // clang-format off
  return {
      {"a picture size no filter takes", kVideo, "-f lavfi", "huge.mp4",
       "-c:v mpeg4 -s 100000x100000",
       "Picture size 100000x100000 is invalid\r\nError opening filters! " + graph},
      {"a size the encoder cannot code", kVideo, "-f lavfi", "big.mp4", "-c:v mpeg4 -s 16000x16000",
       "dimensions too large for MPEG-4\r\n" + encoder},
      {"a frame rate the encoder cannot code", kVideo, "-f lavfi -r 100000", "fast.mp4",
       "-c:v mpeg4",
       "timebase 1/100000 not supported by MPEG 4 standard, the maximum admitted value for the "
       "timebase denominator is 65535\r\n" + encoder},
      {"an odd size in wmv", kVideo, "-f lavfi", "odd.wmv", "-c:v wmv2 -s 641x361",
       "width must be multiple of 2\r\n" + encoder},
      {"an odd size in mkv", kVideo, "-f lavfi", "odd.mkv", "-pix_fmt yuv420p -c:v libx264 -s 641x361",
       "width not divisible by 2 (641x361)\r\n" + encoder},
      {"swf at 8000 Hz", "sine=r=8000:d=1", "-f lavfi", "low.swf", "-c:a libmp3lame",
       "swf does not support that sample rate, choose from (44100, 22050, 11025).\r\n" + header +
           "Operation not permitted"},
      {"swf at 48000 Hz", "sine=r=48000:d=1", "-f lavfi", "high.swf", "-c:a libmp3lame",
       "swf does not support that sample rate, choose from (44100, 22050, 11025).\r\n" + header +
           "Operation not permitted"},
      {"flv at 8000 Hz", "sine=r=8000:d=1", "-f lavfi", "low.flv", "-c:a libmp3lame",
       "FLV does not support sample rate 8000, choose from (44100, 22050, 11025)\r\n" + header +
           "Function not implemented"},
      {"a 1 MB option token", kVideo, "-f lavfi", "token.mp4", "-c:v mpeg4 " + token,
       "Failed to parse options on xxxxxxxx", false},
      {"10,000 unconnected filters", kVideo, "-f lavfi", "graph.mp4",
       "-c:v mpeg4 -vf \"" + unconnected + "\"",
       "Error opening filters! Simple filtergraph \"null;null;null;", false},
      // A length of -1 s records nothing: asked for, it is refused, rather than
      // ending at once as "finished" with a file that holds no picture.
      {"a negative recording time", kVideo, "-f lavfi", "negative.mp4", "-c:v mpeg4 -t -1",
       "Invalid recording time -1 s for option \"t\": a recording must last more than 0 seconds."},
      {"no recording time", kVideo, "-f lavfi", "zero.mp4", "-c:v mpeg4 -t 0",
       "Invalid recording time 0 s for option \"t\": a recording must last more than 0 seconds."},
  };
  // clang-format on
}

TEST_F(FailureMessages, NameTheirCauseInAFewReadableLinesAndLeaveNoFile) {
  for (const TMessageCase& c : MessageCases()) {
    SCOPED_TRACE(c.Name);
    const std::string file = Folder.File(c.Output);
    TTaskRun run;
    std::string message;
    if (!run.Add(c.Input, c.InputOptions, file, c.OutputOptions)) {
      message = run.Error;
    } else {
      run.Start();
      ASSERT_TRUE(run.WaitForEnd());
      ASSERT_FALSE(run.Notices.empty());
      EXPECT_FALSE(run.Notices[0].Finished);
      EXPECT_TRUE(run.Notices[0].Exception);
      message = run.Notices[0].ExceptionMsg;
    }
    if (c.Exact)
      EXPECT_EQ(message, c.Message);
    else
      EXPECT_EQ(message.rfind(c.Message, 0), 0u) << message.substr(0, 300);
    // A message box's worth: a few lines, none longer than a screen is wide.
    size_t lines = 1, line = 0, longest = 0;
    for (const char ch : message) {
      if (ch == '\n') {
        ++lines;
        line = 0;
      } else {
        longest = std::max(longest, ++line);
      }
    }
    EXPECT_LE(lines, kMaxMessageLines) << message.substr(0, 300);
    EXPECT_LE(longest, kMaxMessageLine + 1) << message.substr(0, 300);
    EXPECT_FALSE(fs::exists(file))
        << "a failed start leaves its file, of " << fs::file_size(file) << " bytes";
  }
}

TEST(ReadableMessage, CutsLongLinesInTheMiddleAndManyLinesBeforeTheLast) {
  EXPECT_EQ(ReadableMessage("short\r\ntwo lines"), "short\r\ntwo lines");
  const std::string line = "Failed on " + std::string(1000, 'y') + " at its end";
  const std::string cut = ReadableMessage(line);
  EXPECT_LE(cut.size(), kMaxMessageLine);
  EXPECT_EQ(cut.rfind("Failed on yyy", 0), 0u);
  EXPECT_NE(cut.find(" ... "), std::string::npos);
  EXPECT_EQ(cut.substr(cut.size() - 11), " at its end");
  // Not in the middle of a character: "é" is two bytes.
  std::string text;
  for (int i = 0; i < 500; ++i)
    text += "\xC3\xA9";
  const std::string cutAccents = ReadableMessage(text);
  for (size_t at = 0; at < cutAccents.size(); ++at)
    if (cutAccents[at] == '\xC3') {
      EXPECT_TRUE(at + 1 < cutAccents.size() && cutAccents[at + 1] == '\xA9') << at;
    }
  std::string many;
  for (int i = 1; i <= 20; ++i)
    many += "line " + std::to_string(i) + (i < 20 ? "\r\n" : "");
  EXPECT_EQ(ReadableMessage(many), "line 1\r\nline 2\r\nline 3\r\nline 4\r\n...\r\nline 20");
}

} // namespace
