// The main window: the recording controls and their settings, the recording
// road through the encoder, the overlays drawn in its video input hook, the
// global hotkeys and the keyboard-hook shortcut keys, the settings pages and
// the small commands (open the output folder, pick the watermark picture,
// web links). Its controls carry their component names as objectName; they
// are made and laid out in one place (MainFormLayout.cpp).
#pragma once

#include "FFEncode.h"
#include "FrameOverlay.h"
#include "IniFile.h"
#include "ProgramEnd.h"
#include "RecorderOptions.h"
#include "WatermarkReading.h"

#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QFileDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTimer;
class QVBoxLayout;
class TDesktopOpener;
class TGlobalHotkeys;
class TKeyboardHook;
class TMouseHook;
class TNativeEvents;
class TRunFolder;
class TRunSettings;
// MainFormDialogs.cpp: the region commands and the dialogs.
class QMenu;
class TfmDirectory;
class TfrmAddImageOptions;
class TfrmAddTextOptions;
class TfrmAddTimestampOptions;
class TRegionSelection;
struct TMainDialogs;
struct TMainDialogsDeleter {
  void operator()(TMainDialogs* ADialogs) const;
};
class TkivArrowButton;
class TkivForm;
class TkivImageButton;
class TkivMainMenu;
class TkivSkinForm;
class TkivThemeComponent;
class TkivThemeManager;

// Marks the completion lists of the window's file dialog (see btnImagePathClick).
inline constexpr const char* kDialogListProperty = "vexmoraDialogList";

class TfrmMain : public QWidget {
  Q_OBJECT
public:
  // AProgramFolder: where LibAV/ and the hook libraries lie; AIniFileName
  // overrides where the settings file is (empty: beside the program, or the
  // user's configuration folder).
  explicit TfrmMain(const std::string& AProgramFolder, const std::string& AIniFileName = "",
                    QWidget* AParent = nullptr);
  ~TfrmMain() override;

  TFFEncoder FFEncoder;

  // The recording road.
  void btnStartClick();
  void btnPauseClick();
  void btnResumeClick();
  void btnStopClick();
  void Timer1Timer();
  void FFEncoderProgress(PProgressInfo AInfo);
  void FFEncoderTerminate(const TTerminateInfo& AInfo);
  // The overlays, in the video input hook, or in the output hook when the
  // filters pad the picture first.
  void FFEncoderVideoHook(PHookInfo AInfo);

  // The keyboard hook's keys (120 F9, 122 F11).
  void KeyboardHookKey(int AKey);
  // A hotkey with the atom AId was pressed at the X server's time ATime
  // (0: unknown).
  void HotKey(uint32_t AId, uint32_t ATime = 0);
  void arrbtnSetingsClick();
  void btnOpenClick();
  void btnImagePathClick();
  void TabSheet4Show();

  // State the tests look at.
  bool CountingDown() const { return FCountingDown; }
  // A Stop was asked and the recording is still being finished.
  bool Finishing() const { return FFinishing; }
  bool Paused() const { return FPaused; }
  const std::string& LastOutputFile() const { return FLastOutputFile; }
  const std::string& LastWarning() const { return FLastWarning; }
  // The caption of the last message box.
  const std::string& LastCaption() const { return FLastCaption; }
  // The address or folder the last link or Open asked the desktop to show.
  const std::string& LastOpened() const { return FLastOpened; }
  // Message boxes shown so far.
  int MessageCount() const { return FMessageCount; }
  bool HotkeyRegistered(int ARow) const;
  TKeyboardHook* KeyboardHook() const { return FKeyboardHook.get(); }
  // Message boxes answer themselves with AAnswer (tests); 0 asks the user.
  void SetAutoAnswer(int AAnswer) { FAutoAnswer = AAnswer; }

  // The program's end asked from outside (a signal, the session's end): the
  // window closes without the question once nothing else runs (ProgramEnd.h);
  // a recording is finished first, within the bound (MainFormFinishing.cpp).
  void RequestEnd();
  // The end was asked; it was served (the window has closed).
  bool Ending() const { return FEnd.Asked(); }
  bool Ended() const { return FEnd.Served(); }
  // Runs once the end is served (the program quits then).
  std::function<void()> OnEnded;
  // Runs when the end is asked and the recording's finishing outlived its
  // bound (a disk that does not answer): the program ends then, keeping
  // what was written. Unset, the end goes on waiting for the finishing.
  std::function<void()> OnEndOverdue;
  // The session asks its programs to save their work: the recording is
  // finished as Stop finishes it, the window serving events meanwhile,
  // within the bound.
  void SaveWork();

protected:
  void showEvent(QShowEvent* AEvent) override;
  void changeEvent(QEvent* AEvent) override;
  void closeEvent(QCloseEvent* AEvent) override;
  bool eventFilter(QObject* AObject, QEvent* AEvent) override;

private:
  // MainFormLayout.cpp: the controls and their places.
  void CreateControls();
  void CreateMenus();
  // The buttons and the status line above the pages.
  void CreateRecordingBar(QVBoxLayout* ARoot);
  void CreateHiddenControls();
  void CreateSettingsPage();
  void PlaceSettingsPage();
  void CreateCaptureSettingsPage();
  void CreateWatermarkPage();
  void CreateAboutPage();
  // MainFormSkin.cpp: the skinned frame, its theme and the buttons' pictures.
  void CreateSkin();
  // MainForm.cpp: the lifecycle.
  void FormCreate();
  void FormShow();
  // The output folder the settings name, or the default one; a folder that
  // cannot be made is told, with the default in its place where that can be.
  void ShowOutputFolder(TIniFile& AIni);
  // The close question: true when the user agrees.
  bool FormCloseQuery();
  // The end's work, once: a recording finished as Stop finishes it, the
  // encoder's handlers detached, the settings holder freed, the hotkeys
  // given back.
  void FinishEnd();
  // Something under way that the end waits for: Start, its count-down, a
  // box or dialog of the window, a recording being finished.
  bool EndWaits() const { return FBusy > 0 || FCountingDown || FNestedLoops > 0 || FFinishing; }
  // The rule of both hotkey roads: whether the key of hotkey row ARow (0
  // Start, 1 Pause, 2 Resume, 3 Stop) acts now.
  bool HotkeyActs(int ARow) const;
  // Runs ALoop (a box's or a dialog's nested loop) as one the end waits for.
  template <typename TLoop> auto RunNested(TLoop&& ALoop) {
    ++FNestedLoops;
    struct TOut {
      int& Count;
      ~TOut() { --Count; }
    } out{FNestedLoops};
    return ALoop();
  }
  void FormDestroy();
  // The window's size: 433 wide and 122 or 390 high, or what its texts need
  // (a translation, a status line of two lines).
  void FitSize();
  void RegisterHotkeys();
  void UnregisterHotkeys();
  void OpenLink(const QString& AUrl);
  void ShareClick(const QString& AName);
  int MessageBox(const QString& AText, const QString& ACaption, int AButtons, int AIcon);
  void Warn(const std::string& AText);
  // A message box that does not wait for the user: the window goes on
  // serving, and may be closed, while it is shown. The box, or null when
  // none is shown.
  QWidget* Tell(const std::string& AText);
  // MainFormSettings.cpp: the store-on-change handlers and page loaders.
  void ConnectStoreHandlers();
  void ConnectEditStores();
  void ConnectListStores();
  void ConnectSoundStores();
  void ConnectCheckStores();
  void FillSampleRates(int AFormatIndex);
  // Each list at least as wide as its longest item.
  void FitLists();
  void SelectContainerIndexes(int AFormatIndex);
  void cmbFormatChange(int AIndex);
  void edtDelayOrLengthChange(QLineEdit* AEdit, const char* AKey);
  void kivtempTabSheet2Show();
  void kivtempTabSheet3Show();
  // MainFormRecording.cpp: helpers of Start.
  TRecorderControls Controls() const;
  void SetRecordingControls(bool AEnabled);
  // The delay countdown; false when Stop or Close cancelled it.
  bool CountDown(int ADelaySeconds);
  void StartFailed(int ATask, const std::string& AMessage);
  // Start past its refusals: builds, adds and starts the task.
  void StartRecording();
  // The libraries loaded, the device registered, no task left; false (told) when not.
  bool PrepareEngine();
  // The recording's file, created empty in the folder the window shows.
  bool ReserveOutputFile(const TRecorderControls& AControls);
  // The capture task, or -1 (told); without sound when the user agrees to
  // record without it (AControls then says so).
  int AddCaptureTask(TRecorderControls& AControls, const std::string& AInputOptions);
  // The output of ATask, the overlays and the length limit; false (told) when refused.
  bool SetTaskOutput(int ATask, const TRecorderControls& AControls);
  // The watermark switched on, read by its reader into the run's copy,
  // which AControls then names; false when it is refused (told) or Start
  // was given up meanwhile. A missing picture is left out (AControls says
  // so), with a note that Start says with the others.
  bool ReadWatermark(TRecorderControls& AControls);
  // The reading, while the window shows it and Stop may give it up.
  TWatermarkVerdict ReadWatermarkWhileWaiting(const TWatermarkRequest& ARequest);
  // Start waits (its count-down, the watermark's reading): Stop gives it up.
  bool StartWaits() const { return FCountingDown || FReadingWatermark; }
  // The overlays as the window shows them, laid out for the recorded
  // picture; why they are refused (empty: they are not), and notes of what
  // is left out in ALeftOut.
  std::string PrepareOverlayState(const TRecorderControls& AControls, const TIniFile& AIni,
                                  std::vector<std::string>& ALeftOut);
  void RunTask(int ATask);
  // Every control as after a Stop.
  void SetIdleControls();
  // The message of a failure, worded from its facts AFailure: AWhat (or the
  // watermark, when the graph that reads its picture failed) and the
  // libraries' reason (for a failure without facts, from the engine's text
  // AEngineText).
  std::string FailureText(const std::string& AWhat, const TFailure& AFailure,
                          const std::string& AEngineText) const;
  // The progress figures in the status line.
  void ShowProgress(int AFrameNumber, int AFPS, int64_t ATotalSize, int64_t ACurrentTime);
  // The end of a started recording, however it came: the controls, the
  // empty file, the message that tells why it ended (once per recording).
  void EndRecording();
  // MainFormFinishing.cpp: a Stop returns at once and the recording is
  // finished in the engine's threads; the window shows it is finishing,
  // with its controls off, until the end notice comes or the bound passes.
  void BeginFinishing();
  void EndFinishing();
  // The finishing has outlived its bound: the user is told the disk does
  // not answer, and an end asked ends the program at once.
  void FinishingOverdue();
  void EndOverdue();

  // The settings file, whose refused writes the user is told of.
  TIniFile Ini() const;
  // Tells the user, once a run, that a change of the settings was not saved
  // (after the message that the file is refused at start, nothing more).
  void SettingsWriteRefused(const TIniFile::TWriteRefusal& ARefusal);
  // The control that stores AKey of ASection, as a message names it.
  std::string SettingCaption(const std::string& ASection, const std::string& AKey) const;
  // The encoder's events no longer reach this window.
  void DetachEncoderHandlers();

public:
  // The controls (component names as in the window's description).
  TkivImageButton *btnStart{}, *btnPause{}, *btnResume{}, *btnStop{};
  TkivImageButton *btnSelect{}, *btnDesktop{};
  QPushButton *btnDefault{}, *btnExit{}, *btnShow{}, *btnClose{}, *btnBrowse{}, *btnOpen{};
  TkivArrowButton* arrbtnSetings{};
  QPushButton* btnImagePath{};
  QLineEdit *edtLeft{}, *edtTop{}, *edtW{}, *edtH{}, *edtDir{};
  QComboBox *cmbPreset{}, *cmbFormat{}, *cmbFrameRate{}, *cmbQuality{}, *cmbSampleRate{},
      *cmbBitRate{};
  QCheckBox* chk_audio{};
  QRadioButton *rdoStereo{}, *rdoMono{};
  QLabel* lblRecorderStatus{};
  QCheckBox *chkMouse{}, *chkHide{}, *chkDelay{}, *chkLength{};
  QLineEdit *edtDelay{}, *edtLength{};
  QCheckBox *chkAddText{}, *chkAddTimestamp{}, *chkAddWatermark{};
  QLineEdit *edtAddText{}, *edtTimestamp{}, *edtIamgepath{};
  QLabel *lblAppNameVer{}, *img1{};
  TkivImageButton *imgbtnreddit{}, *imgbtnstumbleupon{}, *imgbtndigg{}, *imgbtndelicious{},
      *imgbtntw{}, *imgbtngoogle{}, *imgbtnfc{};
  QTabWidget* PageControl1{};
  TkivMainMenu* MainMenu1{};
  QAction *mniWebSite{}, *mniHelp{};
  QWidget *TabSheet1{}, *kivtempTabSheet2{}, *kivtempTabSheet3{}, *TabSheet4{};
  QTimer* Timer1{};
  QFileDialog* OpenDialog1{};
  // The skin: the frame with its title and menu bar, the picture-shaped form
  // (no picture: it shapes nothing), the stored skin and the manager that
  // hands it and the style to the frame and the arrow.
  TkivForm* kivForm1{};
  TkivSkinForm* kivSkinForm1{};
  TkivThemeComponent* kivBuiltInFileTheme1{};
  TkivThemeManager* kivThemeManager1{};

private:
  std::string FHookFolder;
  std::string FIniFileName;
  // Why the settings file is refused (empty when it is not), and the
  // private settings of this run that stand in for it.
  std::string FSettingsRefusal;
  std::unique_ptr<TRunSettings> FRunSettings;
  bool FPaused = false;
  bool FStopRequested = false;
  int FRecLength = 0;
  bool FLimitLength = false;
  TOverlayState FOverlay;
  bool FArrowDown = true;
  bool FShown = false;
  TIniFile::TWriteRefused FOnSettingsWriteRefused =
      [this](const TIniFile::TWriteRefusal& ARefusal) { SettingsWriteRefused(ARefusal); };
  // The controls are being set to what the settings hold (at the first
  // showing, by a page's loader): what they store meanwhile is no change of
  // the user's.
  int FLoadingControls = 0;
  bool FSettingsRefusalTold = false;

  // A recording was started and its end is not handled yet.
  bool FRecording = false;
  // Start, or the message of an ending, is at work (and handles events).
  int FBusy = 0;
  // The user's Stop (or the length limit) ended it.
  bool FStopAsked = false;
  int FFramesRecorded = -1;
  std::string FTaskError;
  TFailure FTaskFailure; // its facts
  // The watermark picture of the recording, or empty, and whether it
  // records sound.
  std::string FWatermarkPath;
  // What Start says of a watermark it goes without; the run's private
  // folder of the copies it hands the engine (made at the first reading).
  std::string FWatermarkNote;
  std::unique_ptr<TRunFolder> FCopies;
  bool FReadingWatermark = false;
  bool FRecordsSound = false;
  bool FDestroying = false;

  bool FCountingDown = false;
  bool FCountdownCancelled = false;
  bool FFinishing = false;
  bool FFinishingOverdue = false;
  QTimer* FFinishingBound = nullptr;
  // The box that tells the finishing outlived its bound, while it is shown.
  QPointer<QWidget> FOverdueBox;
  // The last progress report of the recording, shown again once it is finished.
  TProgressInfo FLastProgress{};
  // Boxes and dialogs of the window open now.
  int FNestedLoops = 0;
  TProgramEnd FEnd{[this] { return EndWaits(); }, [this] { close(); }};
  int FAutoAnswer = 0;
  int FMessageCount = 0;
  std::string FLastOutputFile, FLastWarning, FLastCaption, FLastOpened;
  TDesktopOpener* FOpener = nullptr;

  uint32_t FHotkeyAtoms[4] = {0, 0, 0, 0};
  // The time of the last press of each hotkey row acted on, by either road.
  uint32_t FPressTimes[4] = {0, 0, 0, 0};
  // False when the press of row ARow at ATime was acted on already.
  bool FirstSight(int ARow, uint32_t ATime);
  std::unique_ptr<TNativeEvents> FNativeEvents;
  std::unique_ptr<TGlobalHotkeys> FHotkeys;
  std::unique_ptr<TMouseHook> FMouseHook;
  std::unique_ptr<TKeyboardHook> FKeyboardHook;

  // MainFormDialogs.cpp: the region commands, the option dialogs, the folder
  // dialog and the Language menu.
public:
  void btnBrowseClick();
  // "Show Region", and the region edits' exit handlers.
  void btnShowClick();
  void btnCloseClick();
  void btnDesktopClick();
  void btnSelectClick();
  void btnAddTextOptionsClick();
  void btnAddTimeStampClick();
  void btnAddWatermarkOptionsClick();
  // Applies the language file ALanguage to this window and the option dialogs.
  void LangueMenuItemClick(const QString& ALanguage);
  TRegionSelection* RegionSelection() const;

  QPushButton *btnAddTextOptions{}, *btnAddTimeStamp{}, *btnAddWatermarkOptions{};
  QMenu *mniLanguage{}, *mniHelpMenu{};
  QLabel *lblRegion{}, *lblSize{}, *lblPreset{}, *lblFormat{}, *lblFrameRate{}, *lblQuality{},
      *lblOutput{};
  TfmDirectory* fmDirectory{};
  TfrmAddTextOptions* frmAddTextOptions{};
  TfrmAddTimestampOptions* frmAddTimestampOptions{};
  TfrmAddImageOptions* frmAddImageOptions{};

private:
  void CreateDialogs();
  void BuildLanguageMenu();
  std::unique_ptr<TMainDialogs, TMainDialogsDeleter> FDialogs;
};
