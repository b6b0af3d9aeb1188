// The finishing of a recording. Stop returns to the loop at once: the
// engine's threads flush the encoders and write the file's end while the
// window shows that it is finishing, its controls off, and goes on
// repainting, answering the window manager and taking a close. A finishing
// that outlives its bound (a disk that stops answering) is told; an end
// asked then, or asked while a recording runs and not done within the same
// bound, ends the program, keeping what was written. The program's end
// waits for a finishing as it waits for a box (ProgramEnd.h).
#include "MainForm.h"

#include "EndSignals.h"
#include "ImageButton.h"

#include <QEventLoop>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <filesystem>

namespace {
// How often a wait for the finishing looks again, in milliseconds.
constexpr int kFinishingPoll = 10;
} // namespace

void TfrmMain::BeginFinishing() {
  FFinishing = true;
  FFinishingOverdue = false;
  btnPause->setEnabled(false);
  btnResume->setEnabled(false);
  btnStop->setEnabled(false);
  SetRecordingControls(false);
  lblRecorderStatus->setText("Recorder Status: Finishing the recording");
  FFinishingBound->start(std::chrono::seconds(TEndSignals::kFinishSeconds));
}

void TfrmMain::EndFinishing() {
  FFinishing = false;
  FFinishingOverdue = false;
  FFinishingBound->stop();
  // The disk answered after all: what the box told is no longer so.
  if (FOverdueBox) FOverdueBox->close();
}

void TfrmMain::FinishingOverdue() {
  if (!FFinishing) return;
  FFinishingOverdue = true;
  if (Ending()) return EndOverdue();
  const std::string folder = std::filesystem::path(FLastOutputFile).parent_path().string();
  FOverdueBox = Tell("The recording cannot be finished: the disk that holds " + folder +
                     " does not answer. What was written is kept.");
}

void TfrmMain::EndOverdue() {
  // The threads that wait for the disk cannot be joined: the program ends
  // without them (its private settings, if any, go at the next start).
  if (OnEndOverdue) OnEndOverdue();
}

void TfrmMain::RequestEnd() {
  FEnd.Ask();
  if (FFinishingOverdue) return EndOverdue();
  // The recording is finished as Stop finishes it; the end waits for it.
  if (FRecording) btnStopClick();
}

void TfrmMain::SaveWork() {
  btnStopClick();
  if (!FFinishing) return;
  // Saved means the file is whole: the session is answered once the
  // finishing is done or has outlived its bound (an end asked meanwhile
  // waits for the same).
  RunNested([this] {
    QEventLoop loop;
    QTimer poll;
    connect(&poll, &QTimer::timeout, &loop, [&] {
      if (!FFinishing || FFinishingOverdue) loop.quit();
    });
    poll.start(kFinishingPoll);
    loop.exec();
  });
}
