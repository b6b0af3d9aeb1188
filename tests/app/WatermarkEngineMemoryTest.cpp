// What an accepted watermark costs the engine: it draws the reader's plain
// copy, so its share of memory is the decoded picture's and no more (64 MiB
// allowed beside it for the libraries' own buffers), whatever the user's
// file held: the largest picture an 800x600 recording takes (1600x1200),
// and a PNG of a thousand text chunks that each inflate to 7.9 MB, which the
// engine's decoder once kept inflated (832 MB for a hundred of them). Each
// recording runs in a child of its own, measured apart from the test: with
// the watermark, and without it.
#include "ChildPeakMemory.h"
#include "LibAVForTests.h"
#include "MediaFiles.h"
#include "PictureFiles.h"
#include "RecorderOptions.h"
#include "TaskRun.h"
#include "WatermarkVerdict.h"

#include <gtest/gtest.h>

#include <functional>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// The reader's verdict on APicture for a recording of AWidth x AHeight,
// run as Start runs it (without its limits, which are the window's).
TWatermarkVerdict RunReader(const std::string& APicture, int AWidth, int AHeight,
                            const std::string& ACopy) {
  const std::string program = ProgramFolder() + "/watermark-reader";
  const std::string width = std::to_string(AWidth), height = std::to_string(AHeight),
                    libav = ProgramFolder() + "/LibAV";
  char* argv[] = {const_cast<char*>(program.c_str()),
                  const_cast<char*>(APicture.c_str()),
                  const_cast<char*>(width.c_str()),
                  const_cast<char*>(height.c_str()),
                  const_cast<char*>(ACopy.c_str()),
                  const_cast<char*>(libav.c_str()),
                  nullptr};
  int out[2];
  TWatermarkVerdict verdict;
  if (pipe(out) != 0) return verdict;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  pid_t pid = -1;
  const bool started = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string line;
  char buffer[256];
  for (ssize_t n; started && (n = read(out[0], buffer, sizeof buffer)) > 0;)
    line.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  if (started) waitpid(pid, &status, 0);
  ParseVerdictLine(line, verdict);
  return verdict;
}

// The growth of a child's resident set while it records 2 s of an 800x600
// screen into AOutput, with the video filter AFilter (none: empty).
long RecordingGrowthKb(const std::string& AOutput, const std::string& AFilter) {
  const TChildRun child = RunInChild([&] {
    TTaskRun run;
    const std::string filter = AFilter.empty() ? "" : " -vf \"" + AFilter + "\"";
    if (!run.Add(LavfiCaptureLike(800, 600, "bgra", 15, false, 2), "-f lavfi", AOutput,
                 "-c:v mpeg4 -s 800x600" + filter))
      return "not added: " + run.Error;
    run.Start();
    if (!run.WaitForEnd()) return std::string("no end");
    return std::string(run.Notices.empty() || run.Notices[0].Exception ? "failed" : "recorded");
  });
  EXPECT_EQ(child.Answer, "recorded");
  return child.GrowthKb;
}

struct TShareCase {
  const char* Name;
  std::function<std::string()> Make;
  int Width, Height; // the picture's
};

TEST(WatermarkEngineMemory, IsTheDecodedPictureAndNoMore) {
  LoadLibAVForTest();
  TTempFolder folder;
  const TShareCase cases[] = {
      {"the largest picture", [] { return SolidPng(1600, 1200); }, 1600, 1200},
      {"a thousand text chunks", [] { return PngWithTexts(1000, 7'900'000); }, 16, 16},
  };
  const long withoutKb = RecordingGrowthKb(folder.File("without.mkv"), "");
  for (const TShareCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string picture = folder.File("picture.png"), copy = folder.File("copy.png");
    WriteFile(picture, c.Make());
    const TWatermarkVerdict verdict = RunReader(picture, 800, 600, copy);
    ASSERT_EQ(verdict.State, TWatermarkState::Drawn) << VerdictLine(verdict);
    const long withKb = RecordingGrowthKb(folder.File("with.mkv"), BuildWatermarkFilter(copy, 1));
    const long pictureKb = static_cast<long>(c.Width) * c.Height * 4 / 1024;
    std::printf("%s: the engine's share %ld KiB, the decoded picture %ld KiB\n", c.Name,
                withKb - withoutKb, pictureKb);
    EXPECT_LE(withKb - withoutKb, pictureKb + 64 * 1024);
  }
}

} // namespace
