// The recording road: Start builds the file name and the two option strings
// from what the window shows (and the looks the option dialogs keep in the
// settings), checks the watermark and lays the overlays out, says what it
// leaves out, and hands the task to the encoder; Pause, Resume and Stop; the
// delay countdown; the progress and terminate handlers with the length limit
// and the messages that tell why a recording failed; the overlays in the
// video hook.
#include "MainForm.h"

#include "FFErrorMeaning.h"
#include "GDICapture.h"
#include "GlobalObject.h"
#include "ImageButton.h"
#include "MessageText.h"
#include "OutputFileName.h"
#include "RegionLimits.h"
#include "RunFolder.h"
#include "WatermarkReading.h"
#include "XConnection.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <filesystem>
#include <malloc.h>

namespace {

using TClock = std::chrono::steady_clock;

// The region as the user typed it, in a message.
std::string RegionText(const TRecorderControls& AControls) {
  return "The screen region at " + AControls.Left + "," + AControls.Top + " of " + AControls.Width +
         "x" + AControls.Height;
}

// The size of the recorded picture: the region's, made even.
std::pair<int, int> RecordedSize(const TRecorderControls& AControls) {
  return {std::stoi(EvenSize(AControls.Width, "width")),
          std::stoi(EvenSize(AControls.Height, "height"))};
}

// The libraries' reason for AFailure, from its facts; for a failure that
// kept none (an option the engine refused), what its text AEngineText says
// without the engine's own words.
std::string FailureReason(const TFailure& AFailure, const std::string& AEngineText) {
  const std::string reason = AFailure.Reason();
  const bool known = AFailure.Kind != TFailureKind::Other && AFailure.Kind != TFailureKind::None;
  return reason.empty() && !known ? EngineErrorMeaning(AEngineText).Reason : reason;
}

std::string JoinLines(const std::vector<std::string>& ALines) {
  std::string text;
  for (const std::string& line : ALines)
    text += (text.empty() ? "" : "\r\n") + line;
  return text;
}

} // namespace

TRecorderControls TfrmMain::Controls() const {
  TRecorderControls c;
  c.Left = edtLeft->text().toStdString();
  c.Top = edtTop->text().toStdString();
  c.Width = edtW->text().toStdString();
  c.Height = edtH->text().toStdString();
  c.FormatIndex = cmbFormat->currentIndex();
  c.Audio = chk_audio->isChecked();
  c.SampleRate = cmbSampleRate->currentText().toStdString();
  c.FrameRate = cmbFrameRate->currentText().toStdString();
  c.Stereo = rdoStereo->isChecked();
  c.QualityIndex = std::max(0, cmbQuality->currentIndex());
  c.HideCursor = chkMouse->isChecked();
  c.Watermark = chkAddWatermark->isChecked();
  c.WatermarkPath = edtIamgepath->text().toStdString();
  // The screen the device grabs from, for a region that runs past its edge.
  if (TXConnection screen; screen.Open() == 0) {
    c.ScreenWidth = screen.ScreenWidth();
    c.ScreenHeight = screen.ScreenHeight();
  }
  return c;
}

void TfrmMain::SetRecordingControls(bool AEnabled) {
  for (QWidget* w : std::initializer_list<QWidget*>{
           btnStart,     btnDefault, btnExit,   btnSelect,     btnDesktop, btnShow,   btnClose,
           btnBrowse,    edtW,       edtH,      edtTop,        edtLeft,    cmbPreset, cmbFormat,
           cmbFrameRate, cmbQuality, chk_audio, cmbSampleRate, rdoStereo,  rdoMono})
    w->setEnabled(AEnabled);
}

void TfrmMain::StartFailed(int ATask, const std::string& AMessage) {
  if (ATask >= 0) FFEncoder.RemoveTask(ATask);
  if (!FLastOutputFile.empty()) {
    // The name was reserved for this recording and is still empty.
    std::remove(FLastOutputFile.c_str());
    FLastOutputFile.clear();
  }
  if (!AMessage.empty()) Warn(AMessage);
}

void TfrmMain::SetIdleControls() {
  btnPause->setEnabled(false);
  btnResume->setEnabled(false);
  btnStop->setEnabled(false);
  FPaused = false;
  SetRecordingControls(true);
  edtDir->setEnabled(false); // it changes only through Browse
}

std::string TfrmMain::FailureText(const std::string& AWhat, const TFailure& AFailure,
                                  const std::string& AEngineText) const {
  const std::string reason = FailureReason(AFailure, AEngineText);
  // The graph that reads the watermark's picture failed on it.
  if (!FWatermarkPath.empty() && AFailure.Kind == TFailureKind::FilterGraph &&
      AFailure.Subject.rfind("movie=", 0) == 0)
    return FailureMessage("The watermark picture " + FWatermarkPath + " cannot be used", reason);
  const std::string folder = std::filesystem::path(FLastOutputFile).parent_path().string();
  // The engine stopped the recording where its disk filled up and wrote its
  // end into room it had set aside.
  if (AFailure.Kind == TFailureKind::DiskFilled)
    return FailureMessage("The disk that holds " + folder +
                              " is full: the recording was stopped there, and the file keeps " +
                              KeptText(FLastProgress.CurrentTime) + ".",
                          "");
  // A full disk, at the start (no room for the recording's end) or when a
  // write fails.
  const bool full = AFailure.SystemError() == ENOSPC || AFailure.SystemError() == EDQUOT;
  if (full &&
      (AFailure.Kind == TFailureKind::Writing || AFailure.Kind == TFailureKind::OpeningOutput))
    return FailureMessage(AWhat + ": the disk that holds " + folder + " is full.", "");
  if (AFailure.Kind == TFailureKind::Writing)
    return FailureMessage(AWhat + ": the video could not be written in " + folder, reason);
  // The capture device, the recording's one input, failed while it read.
  if (AFailure.Kind == TFailureKind::Reading)
    return FailureMessage(AWhat + (FRecordsSound ? ": the screen or the sound could no longer "
                                                   "be captured"
                                                 : ": the screen could no longer be captured"),
                          reason);
  return FailureMessage(AWhat, reason);
}

void TfrmMain::EndRecording() {
  if (!FRecording) return; // a late notice of a recording already ended
  FRecording = false;
  EndFinishing();
  SetIdleControls();
  // A file without a picture plays nothing: it is not left behind.
  const bool nothing = FFramesRecorded <= 0;
  if (nothing && !FLastOutputFile.empty()) std::remove(FLastOutputFile.c_str());
  if (nothing)
    lblRecorderStatus->setText("Recorder Status: Nothing was recorded");
  else
    ShowProgress(FLastProgress.FrameNumber, FLastProgress.FPS, FLastProgress.TotalSize,
                 FLastProgress.CurrentTime);
  std::string message;
  if (!FTaskError.empty())
    message = FailureText(nothing ? "The recording could not start" : "The recording ended early",
                          FTaskFailure, FTaskError);
  else if (nothing && !FStopAsked)
    message = "Nothing was recorded: the recording ended before its first picture.";
  // The tasks are cleared as after a Stop.
  try {
    FFEncoder.ClearTasks();
  } catch (const std::exception&) {
  }
  // What the recording freed goes back to the system, not only to the heap.
  malloc_trim(0);
  if (message.empty() || FDestroying) return;
  ++FBusy; // no Start while the user reads why the last one ended
  Warn(message);
  --FBusy;
}

bool TfrmMain::CountDown(int ADelaySeconds) {
  const QString caption = btnStart->Caption();
  FCountingDown = true;
  FCountdownCancelled = false;
  const auto deadline = TClock::now() + std::chrono::seconds(ADelaySeconds);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count();
    if (left <= 20 || FCountdownCancelled || Ending()) break;
    const long long shown = left / 10 * 10;
    btnStart->setEnabled(false);
    btnStart->SetCaption(QString::number(shown) + "ms");
    lblRecorderStatus->setText("Recorder Status: Delay " + QString::number(shown / 1000) +
                               " seconds");
    // Handles what arrives meanwhile for at most 10 ms.
    QEventLoop loop;
    QTimer::singleShot(10, &loop, &QEventLoop::quit);
    loop.exec();
  }
  btnStart->SetCaption(caption);
  FCountingDown = false;
  return !FCountdownCancelled && !Ending();
}

void TfrmMain::btnStartClick() {
  // A recording runs, or Start is still at work (its countdown or one of its
  // questions handles events meanwhile), or the last ending is being told.
  if (FRecording || FBusy > 0 || FCountingDown || Ending()) return;
  FStopRequested = false;
  ++FBusy;
  StartRecording();
  --FBusy;
}

void TfrmMain::StartRecording() {
  if (!PrepareEngine()) return;
  TRecorderControls controls = Controls();
  // The region is checked against its limits before the engine sees it.
  if (const std::string refusal =
          RegionRefusal(controls, lblRegion->text().toStdString(), lblSize->text().toStdString());
      !refusal.empty())
    return Warn(refusal);
  std::string inputOptions;
  try {
    inputOptions = BuildInputOptions(controls);
  } catch (const EConvertError& e) {
    return Warn(e.what());
  }
  // Read before anything is reserved for the recording, while the window
  // answers; Stop gives Start up.
  if (!ReadWatermark(controls)) return;
  if (!ReserveOutputFile(controls)) return;
  // A box may have been open meanwhile (the folder's fallback): a program
  // that is ending gives Start up by its failure road.
  if (Ending()) return StartFailed(-1, "");
  const int task = AddCaptureTask(controls, inputOptions);
  if (task < 0 || !SetTaskOutput(task, controls)) return;
  const int delay = chkDelay->isChecked() ? edtDelay->text().toInt() : 0;
  if (delay > 0 && !CountDown(delay)) {
    // Cancelled as Stop cancels it, by Stop, the window's close or the
    // program's end.
    StartFailed(task, "");
    btnStart->setEnabled(true);
    lblRecorderStatus->setText("Recorder Status: Ready");
    return;
  }
  // The end asked while one of Start's boxes was open gives Start up.
  if (Ending()) return StartFailed(task, "");
  if (chkHide->isChecked()) showMinimized();
  RunTask(task);
}

bool TfrmMain::PrepareEngine() {
  if (!FFEncoder.AVLibLoaded() && !FFEncoder.LoadAVLib(FHookFolder + "/LibAV")) {
    Warn(FFEncoder.LastErrMsg);
    return false;
  }
  // Once per run in effect: a device already registered stays as it is.
  try {
    RegisterGdiCaptureDevice();
    FFEncoder.ClearTasks();
  } catch (const std::exception& e) {
    Warn(e.what());
    return false;
  }
  FLastOutputFile.clear();
  return true;
}

bool TfrmMain::ReserveOutputFile(const TRecorderControls& AControls) {
  const TContainer& container = ContainerAt(AControls.FormatIndex);
  const std::string base = "Vexmora-" + AControls.Width + "-" + AControls.Height;
  std::string folder = edtDir->text().toStdString();
  const std::string shown = folder;
  const std::string fileName =
      MakeOutputFileName(folder, base, container.Extension, DefaultVideoFolder(),
                         [this](const std::string& AText) { Warn(AText); });
  // The folder taken in its place is the one the window shows (and stores).
  if (folder != shown) edtDir->setText(QString::fromStdString(folder));
  if (fileName.empty()) {
    Warn("Cannot create an output file in " + folder);
    return false;
  }
  FLastOutputFile = fileName;
  return true;
}

int TfrmMain::AddCaptureTask(TRecorderControls& AControls, const std::string& AInputOptions) {
  TInputOptions input;
  TFFEncoder::InitInputOptions(input);
  input.Options = AInputOptions;
  int task = FFEncoder.AddTask(InputName(AControls.Audio), &input);
  if (task < 0 && AControls.Audio) {
    // The same picture without the sound tells whether the sound device
    // is what failed; anything else is told as it is.
    const std::string error = FFEncoder.LastErrMsg;
    const TFailure failure = FFEncoder.LastFailure;
    TInputOptions again;
    TFFEncoder::InitInputOptions(again);
    again.Options = AInputOptions;
    task = FFEncoder.AddTask(InputName(false), &again);
    if (task < 0) {
      StartFailed(-1, FailureMessage(RegionText(AControls) + " cannot be recorded",
                                     FailureReason(failure, error)));
      return -1;
    }
    const int answer =
        MessageBox("No audio capture device fund.Audio can't been record!\r\n"
                   "Do you want to continue running it?",
                   "Warning", QMessageBox::Yes | QMessageBox::No, QMessageBox::Warning);
    if (answer != QMessageBox::Yes) {
      StartFailed(task, "");
      return -1;
    }
    chk_audio->setChecked(false); // stores "recordwithaudio" off
    AControls.Audio = false;
  }
  if (task < 0)
    StartFailed(-1, FailureMessage(RegionText(AControls) + " cannot be recorded",
                                   FailureReason(FFEncoder.LastFailure, FFEncoder.LastErrMsg)));
  return task;
}

bool TfrmMain::SetTaskOutput(int ATask, const TRecorderControls& AControls) {
  const TIniFile ini = Ini();
  TOutputOptions output;
  TFFEncoder::InitOutputOptions(output);
  std::vector<std::string> leftOut;
  std::string refusal;
  try {
    output.Options = BuildOutputOptions(AControls, ini, GetProcessorCount());
    if (!FWatermarkNote.empty()) leftOut.push_back(FWatermarkNote);
    refusal = PrepareOverlayState(AControls, ini, leftOut);
  } catch (const EConvertError& e) {
    refusal = e.what();
  }
  if (!refusal.empty()) {
    StartFailed(ATask, refusal);
    return false;
  }
  // The file was created empty for this recording a moment ago: it may be
  // written over.
  output.Options += " -y ";
  FLimitLength = chkLength->isChecked();
  FRecLength = FLimitLength ? edtLength->text().toInt() : 0;
  // The engine ends the file at the limit, to the frame, counting the time
  // recorded (a pause is cut out of it); a stop asked at the next progress
  // report would come up to half a second late.
  if (FLimitLength && FRecLength > 0) output.Options += " -t " + std::to_string(FRecLength) + " ";
  // The overlays go on the picture as the file has it: a region padded past
  // the screen's edge gets them after the padding, as it gets the watermark.
  const bool padded = !RegionPadFilter(AControls).empty();
  output.VideoInputHook = FOverlay.Wanted() && !padded;
  output.VideoOutputHook = FOverlay.Wanted() && padded;
  FRecordsSound = AControls.Audio;
  if (FFEncoder.SetOutput(ATask, FLastOutputFile, &output) < 0) {
    StartFailed(ATask, FailureText("The recording cannot be set up", FFEncoder.LastFailure,
                                   FFEncoder.LastErrMsg));
    return false;
  }
  // What the user switched on and the recording goes without is said once.
  if (!leftOut.empty()) Warn(JoinLines(leftOut));
  return true;
}

bool TfrmMain::ReadWatermark(TRecorderControls& AControls) {
  FWatermarkNote.clear();
  FWatermarkPath.clear();
  if (!AControls.Watermark) return true;
  if (AControls.WatermarkPath.empty()) {
    FWatermarkNote = "No watermark picture is chosen: the recording goes without one.";
    AControls.Watermark = false;
    return true;
  }
  if (!FCopies) FCopies = std::make_unique<TRunFolder>(TRunFolder::kCopiesPrefix);
  const auto [width, height] = RecordedSize(AControls);
  const TWatermarkRequest request{AControls.WatermarkPath, width, height,
                                  FCopies->Folder() + "/watermark.png"};
  TWatermarkVerdict verdict;
  verdict.State = TWatermarkState::NoCopy; // no private folder to hold it
  verdict.Code = ENOENT;
  if (!FCopies->Folder().empty()) {
    std::remove(request.Copy.c_str());
    verdict = ReadWatermarkWhileWaiting(request);
  }
  if (verdict.State == TWatermarkState::Drawn) {
    // The engine draws the copy; what it may say of it names the user's file.
    FWatermarkPath = AControls.WatermarkPath;
    AControls.WatermarkPath = request.Copy;
    return true;
  }
  std::remove(request.Copy.c_str());
  const std::string text = WatermarkVerdictText(verdict, request.Picture, width, height);
  if (LeftOut(verdict)) {
    FWatermarkNote = text;
    AControls.Watermark = false;
    return true;
  }
  if (!text.empty()) Warn(text);
  return false;
}

TWatermarkVerdict TfrmMain::ReadWatermarkWhileWaiting(const TWatermarkRequest& ARequest) {
  // Start waits as its count-down does: Stop, a close or the end give it up.
  const QString status = lblRecorderStatus->text();
  FReadingWatermark = true;
  FCountdownCancelled = false;
  btnStart->setEnabled(false);
  btnStop->setEnabled(true);
  lblRecorderStatus->setText("Recorder Status: Reading the watermark picture");
  const TWatermarkVerdict verdict = ReadWatermarkPicture(
      FHookFolder, ARequest, [this] { return FCountdownCancelled || Ending(); });
  FReadingWatermark = false;
  btnStop->setEnabled(false);
  btnStart->setEnabled(true);
  lblRecorderStatus->setText(status);
  return verdict;
}

std::string TfrmMain::PrepareOverlayState(const TRecorderControls& AControls, const TIniFile& AIni,
                                          std::vector<std::string>& ALeftOut) {
  // The overlays are what the window shows; their looks are the dialogs'.
  FOverlay = TOverlayState();
  FOverlay.DrawText = chkAddText->isChecked();
  FOverlay.OverlayText = edtAddText->text().left(kMaxOverlayText);
  FOverlay.DrawTimestamp = chkAddTimestamp->isChecked();
  FOverlay.TimestampLabel = edtTimestamp->text().left(kMaxOverlayText);
  LoadOverlayLooks(AIni, FOverlay);
  if (!FOverlay.Wanted()) return {};
  // Laid out once, for the picture the file gets.
  const auto [width, height] = RecordedSize(AControls);
  TOverlayCheck check = PrepareOverlays(FOverlay, width, height);
  ALeftOut.insert(ALeftOut.end(), check.LeftOut.begin(), check.LeftOut.end());
  return check.Refusal;
}

void TfrmMain::RunTask(int ATask) {
  FFramesRecorded = -1;
  FLastProgress = TProgressInfo();
  FTaskError.clear();
  FTaskFailure = {};
  FStopAsked = false;
  // The figures of the last recording are not this one's.
  ShowProgress(0, 0, 0, 0);
  // Set first: a task that cannot start ends inside StartTask.
  FRecording = true;
  try {
    FFEncoder.StartTask(1);
  } catch (const std::exception& e) {
    FRecording = false;
    btnStart->setEnabled(true);
    return StartFailed(
        ATask, FailureText("The recording could not start", {TFailureKind::Other}, e.what()));
  }
  if (!FRecording) return; // it has ended already, and said why
  btnPause->setEnabled(true);
  btnStop->setEnabled(true);
  btnResume->setEnabled(false);
  SetRecordingControls(false);
  edtDir->setEnabled(false);
}

void TfrmMain::btnPauseClick() {
  FFEncoder.Pause();
  btnStart->setEnabled(false);
  btnDefault->setEnabled(false);
  btnPause->setEnabled(false);
  btnResume->setEnabled(true);
  btnStop->setEnabled(true);
  FPaused = true;
}

void TfrmMain::btnResumeClick() {
  FFEncoder.Resume();
  btnStart->setEnabled(false);
  btnDefault->setEnabled(false);
  btnResume->setEnabled(false);
  btnPause->setEnabled(true);
  btnStop->setEnabled(true);
  FPaused = false;
}

void TfrmMain::btnStopClick() {
  if (StartWaits()) {
    // The prepared task is removed once the countdown has unwound.
    FCountdownCancelled = true;
    return;
  }
  if (!FRecording || FFinishing) return;
  FStopAsked = true;
  BeginFinishing();
  // The tasks end in their own threads, writing what the disk still takes;
  // their end notice ends the recording here (FFEncoderTerminate).
  FFEncoder.Stop(false);
}

void TfrmMain::Timer1Timer() {
  if (FStopRequested) btnStopClick();
}

void TfrmMain::ShowProgress(int AFrameNumber, int AFPS, int64_t ATotalSize, int64_t ACurrentTime) {
  lblRecorderStatus->setText(QString::asprintf(
      "Recorder Status: Frame number: %d; FPS: %d; Size: %lld; Time: %d Seconds", AFrameNumber,
      AFPS, static_cast<long long>(ATotalSize), static_cast<int>(ACurrentTime / 1000000)));
}

void TfrmMain::FFEncoderProgress(PProgressInfo AInfo) {
  FFramesRecorded = AInfo->FrameNumber;
  FLastProgress = *AInfo;
  // A recording being finished shows that it is, until it is done.
  if (!FFinishing)
    ShowProgress(AInfo->FrameNumber, AInfo->FPS, AInfo->TotalSize, AInfo->CurrentTime);
  // The engine ends the file at the limit itself. The report's time is that
  // of the file's last stream (the sound), which may be ahead of the
  // picture: a stop asked at the limit could cut the picture short. Only a
  // recording that ran on a whole second past its limit is stopped here.
  if (FLimitLength && FRecLength > 0 && AInfo->CurrentTime / 1000000 >= int64_t{FRecLength} + 1)
    FStopRequested = true;
}

void TfrmMain::FFEncoderTerminate(const TTerminateInfo& AInfo) {
  if (AInfo.TaskIndex >= 0) {
    if (AInfo.Exception && FTaskError.empty()) {
      FTaskError = AInfo.ExceptionMsg;
      FTaskFailure = AInfo.Failure;
    }
    return;
  }
  // Every ending leaves the window as a Stop does.
  EndRecording();
}

void TfrmMain::FFEncoderVideoHook(PHookInfo AInfo) {
  if (AInfo->Bitmap) DrawOverlays(FOverlay, *AInfo->Bitmap, AInfo->FrameNumber);
}
