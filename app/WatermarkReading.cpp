// The watermark read by its reader program (see WatermarkReading.h).
#include "WatermarkReading.h"

#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

// How often the window looks whether it should give the reading up.
constexpr auto kPoll = 10ms;
// How long a killed reader may take to be gone.
constexpr int kKilledMs = 1000;

// Runs in the reader's process before it starts the program: only calls a
// forked child of a threaded program may make.
void LimitReader(rlim_t AMemory) {
  const rlimit memory{AMemory, AMemory};
  setrlimit(RLIMIT_DATA, &memory);
  // Past the first limit the system ends it (SIGXCPU), past the second at once.
  const rlimit cpu{kWatermarkCpuSeconds, kWatermarkCpuSeconds + 1};
  setrlimit(RLIMIT_CPU, &cpu);
  const rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  // The reader goes with the recorder, however the recorder ends.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
}

TWatermarkVerdict VerdictOf(TWatermarkState AState, uint64_t ALimit = 0, int ACode = 0) {
  TWatermarkVerdict verdict;
  verdict.State = AState;
  verdict.Limit = ALimit;
  verdict.Code = ACode;
  return verdict;
}

// The verdict of a reader that has ended by itself.
TWatermarkVerdict EndedReader(QProcess& AReader, const std::string& AProgram) {
  if (AReader.error() == QProcess::FailedToStart)
    return VerdictOf(TWatermarkState::NoReader, 0, access(AProgram.c_str(), X_OK) == 0 ? 0 : errno);
  if (AReader.exitStatus() == QProcess::CrashExit) {
    // Qt gives a crashed process's signal as its code.
    const int signal = AReader.exitCode();
    if (signal == SIGXCPU || signal == SIGKILL)
      return VerdictOf(TWatermarkState::TooSlow, kWatermarkCpuSeconds);
    return VerdictOf(TWatermarkState::Damaged); // the decoder failed on it
  }
  TWatermarkVerdict verdict;
  const std::string line = AReader.readAllStandardOutput().toStdString();
  if (AReader.exitCode() != 0 || !ParseVerdictLine(line, verdict))
    return VerdictOf(TWatermarkState::NoReader);
  return verdict;
}

} // namespace

TWatermarkVerdict ReadWatermarkPicture(const std::string& AProgramFolder,
                                       const TWatermarkRequest& ARequest,
                                       const std::function<bool()>& AGiveUp) {
  const std::string program = AProgramFolder + "/watermark-reader";
  QProcess reader;
  reader.setProgram(QString::fromStdString(program));
  reader.setArguments({QString::fromStdString(ARequest.Picture),
                       QString::number(ARequest.FrameWidth), QString::number(ARequest.FrameHeight),
                       QString::fromStdString(ARequest.Copy),
                       QString::fromStdString(AProgramFolder + "/LibAV")});
  reader.setStandardInputFile(QProcess::nullDevice());
  reader.setStandardErrorFile(QProcess::nullDevice());
  const rlim_t memory = MaxWatermarkMemory(ARequest.FrameWidth, ARequest.FrameHeight);
  reader.setChildProcessModifier([memory] { LimitReader(memory); });

  QEventLoop loop;
  QObject::connect(&reader, &QProcess::finished, &loop, &QEventLoop::quit);
  const auto deadline = TClock::now() + std::chrono::seconds(kWatermarkSeconds);
  bool gaveUp = false;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
    gaveUp = AGiveUp();
    if (gaveUp || TClock::now() >= deadline || reader.state() == QProcess::NotRunning) loop.quit();
  });
  watch.start(kPoll);
  reader.start();
  if (reader.state() != QProcess::NotRunning) loop.exec();
  if (reader.state() == QProcess::NotRunning) return EndedReader(reader, program);
  reader.kill();
  reader.waitForFinished(kKilledMs);
  return gaveUp ? VerdictOf(TWatermarkState::Cancelled)
                : VerdictOf(TWatermarkState::TooSlow, kWatermarkSeconds);
}
