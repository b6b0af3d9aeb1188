// The main window's lifecycle: creation, first showing, the hotkeys and the
// keyboard hook's keys, the close question and destruction; the settings
// arrow, the output folder, the picture path, the About page and the links.
#include "MainForm.h"

#include "ArrowButton.h"
#include "DesktopOpener.h"
#include "FormFrame.h"
#include "GlobalHotkeys.h"
#include "GlobalObject.h"
#include "HookClients.h"
#include "ImageButton.h"
#include "MainThread.h"
#include "NativeEvents.h"
#include "OpenWindows.h"
#include "OutputFileName.h"
#include "PlainText.h"
#include "RunSettings.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCompleter>
#include <QFileDialog>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScopedValueRollback>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <filesystem>

namespace {

const char* const kHomePage = "https://vexmora.example.org/";
const char* const kShareTitle = "Vexmora%20-%20a%20screen%20recorder%20for%20Linux";

struct THotkeyRow {
  const char* AtomName;
  uint32_t KeySym;
  uint16_t Modifiers;
};
// F9, Alt+P, Alt+R, F11 (keysyms of X11).
const THotkeyRow kHotkeys[4] = {
    {"QelStarthotKey", 0xffc6, 0},
    {"QelPausehotKey", 'p', TGlobalHotkeys::kAlt},
    {"QelResumehotKey", 'r', TGlobalHotkeys::kAlt},
    {"QelStophotKey", 0xffc8, 0},
};

bool FolderExists(const std::string& AFolder) {
  std::error_code error;
  return !AFolder.empty() && std::filesystem::is_directory(AFolder, error);
}

} // namespace

TfrmMain::TfrmMain(const std::string& AProgramFolder, const std::string& AIniFileName,
                   QWidget* AParent)
    : QWidget(AParent), FHookFolder(AProgramFolder), FIniFileName(AIniFileName) {
  CreateControls();
  CreateSkin();
  FormCreate();
}

TfrmMain::~TfrmMain() {
  // Stopped first: a worker may be calling the video hook, whose last frames
  // still get their overlay. The handlers use this window and are detached
  // once no task runs.
  FDestroying = true;
  FFEncoder.Stop(true);
  TMainThread::Process();
  DetachEncoderHandlers();
  FormDestroy();
}

void TfrmMain::DetachEncoderHandlers() {
  FFEncoder.OnVideoInputHook = nullptr;
  FFEncoder.OnVideoOutputHook = nullptr;
  FFEncoder.OnProgress = nullptr;
  FFEncoder.OnTerminate = nullptr;
}

TIniFile TfrmMain::Ini() const {
  return TIniFile(GlobalObject() ? GlobalObject()->IniFileName() : FIniFileName,
                  FOnSettingsWriteRefused);
}

void TfrmMain::SettingsWriteRefused(const TIniFile::TWriteRefusal& ARefusal) {
  // Only a change the user made is told, once.
  if (FSettingsRefusalTold || FLoadingControls > 0) return;
  FSettingsRefusalTold = true;
  const std::string message = "The change of " + SettingCaption(ARefusal.Section, ARefusal.Key) +
                              " is not saved: " + ARefusal.Reason + ".";
  // Told once the handler whose change it was has returned: a write may come
  // from inside a control's signal.
  QTimer::singleShot(0, this, [this, message] { Warn(message); });
}

void TfrmMain::FormCreate() {
  auto global = std::make_unique<TGlobalObject>();
  const std::string settings = FIniFileName.empty() ? SettingsFileName(FHookFolder) : FIniFileName;
  // A settings file the recorder will not read is left as it is: what the
  // user changes in this run is kept in a private one meanwhile.
  FSettingsRefusal = TIniFile::Refusal(settings);
  if (!FSettingsRefusal.empty()) FRunSettings = std::make_unique<TRunSettings>();
  global->SetIniFileName(
      FRunSettings && !FRunSettings->FileName().empty() ? FRunSettings->FileName() : settings);
  global->SetAppName("Vexmora");
  global->SetVersion(TGlobalObject::GetFileVersionText());
  global->SetHomePage(kHomePage);
  global->SetShareURL(kHomePage);
  global->SetHelpURL(kHomePage);
  FIniFileName = global->IniFileName();
  SetGlobalObject(std::move(global));

  FOpener = new TDesktopOpener(this);
  OpenDialog1->setNameFilters({"All (*.png)", "Portable Network Graphics (*.png)"});
  OpenDialog1->setFileMode(QFileDialog::ExistingFile);
  OpenDialog1->setOption(QFileDialog::ReadOnly, false);

  ConnectStoreHandlers();
  CreateDialogs();
  btnStart->OnClick = [this](QObject*) { btnStartClick(); };
  btnPause->OnClick = [this](QObject*) { btnPauseClick(); };
  btnResume->OnClick = [this](QObject*) { btnResumeClick(); };
  btnStop->OnClick = [this](QObject*) { btnStopClick(); };
  arrbtnSetings->OnClick = [this](QObject*) { arrbtnSetingsClick(); };
  connect(btnOpen, &QPushButton::clicked, this, [this] { btnOpenClick(); });
  connect(btnImagePath, &QPushButton::clicked, this, [this] { btnImagePathClick(); });
  connect(img1, &QLabel::linkActivated, this, [this] { OpenLink(kHomePage); });
  connect(mniWebSite, &QAction::triggered, this, [this] { OpenLink(kHomePage); });
  connect(mniHelp, &QAction::triggered, this, [this] {
    if (GlobalObject()) OpenLink(QString::fromStdString(GlobalObject()->HelpURL()));
  });
  for (TkivImageButton* b : {imgbtnreddit, imgbtnstumbleupon, imgbtndigg, imgbtndelicious, imgbtntw,
                             imgbtngoogle, imgbtnfc})
    b->OnClick = [this, b](QObject*) { ShareClick(b->objectName()); };
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
  Timer1->start();
  FFinishingBound = new QTimer(this);
  FFinishingBound->setSingleShot(true);
  FFinishingBound->setTimerType(Qt::PreciseTimer); // a coarse one may be half a second off
  connect(FFinishingBound, &QTimer::timeout, this, [this] { FinishingOverdue(); });

  FFEncoder.OnProgress = [this](TCustomEncoder*, PProgressInfo AInfo) { FFEncoderProgress(AInfo); };
  FFEncoder.OnTerminate = [this](TCustomEncoder*, const TTerminateInfo& AInfo) {
    FFEncoderTerminate(AInfo);
  };
  FFEncoder.OnVideoInputHook = [this](TCustomEncoder*, PHookInfo AInfo) {
    FFEncoderVideoHook(AInfo);
  };
  FFEncoder.OnVideoOutputHook = [this](TCustomEncoder*, PHookInfo AInfo) {
    FFEncoderVideoHook(AInfo);
  };

  FNativeEvents = std::make_unique<TNativeEvents>();
  if (xcb_connection_t* c = TNativeEvents::Connection()) {
    FHotkeys = std::make_unique<TGlobalHotkeys>(c);
    FNativeEvents->Add([this](xcb_generic_event_t* AEvent) {
      const uint32_t id = FHotkeys ? FHotkeys->HandleEvent(AEvent) : 0;
      if (id) HotKey(id, reinterpret_cast<const xcb_key_press_event_t*>(AEvent)->time);
      return id != 0;
    });
  }
  FMouseHook = std::make_unique<TMouseHook>();
  FMouseHook->Folder = FHookFolder;
  FKeyboardHook = std::make_unique<TKeyboardHook>();
  FKeyboardHook->Folder = FHookFolder;
  FKeyboardHook->OnKey = [this](TKeyboardHook*, int AKey) { KeyboardHookKey(AKey); };
  FKeyboardHook->Start();
}

void TfrmMain::changeEvent(QEvent* AEvent) {
  QWidget::changeEvent(AEvent);
  // Restored: the frame has put the window back; its size follows the
  // controls again.
  if (AEvent->type() == QEvent::WindowStateChange && FShown && !isMaximized() && !isMinimized())
    FitSize();
}

void TfrmMain::showEvent(QShowEvent* AEvent) {
  QWidget::showEvent(AEvent);
  if (FShown) return;
  FShown = true;
  const QScopedValueRollback<int> loading(FLoadingControls, FLoadingControls + 1);
  FormShow();
}

void TfrmMain::FormShow() {
  TIniFile ini = Ini();
  // A settings file the recorder will not read is said once; it is left as
  // it is, and the run keeps what is changed in a private file.
  if (!FSettingsRefusal.empty()) {
    FSettingsRefusalTold = true;
    Warn(FSettingsRefusal + " What is changed now is kept until the recorder ends.");
    if (Ending()) return; // asked while the box was open
  }
  BuildLanguageMenu();
  PageControl1->setCurrentWidget(TabSheet1);
  cmbPreset->clear();
  cmbPreset->addItems({"Customize", "Full Screen", "Center"});
  cmbPreset->setCurrentIndex(ini.ReadInteger("settings", "preset", 0));
  cmbFormat->clear();
  for (const TContainer& c : Containers())
    cmbFormat->addItem(c.Item);
  const int format = ini.ReadInteger("settings", "format", 0);
  cmbFormat->setCurrentIndex(format);
  cmbQuality->clear();
  cmbQuality->addItems({"0 (Highest Quality)", "1", "2", "3", "4", "5", "6 (Recommend)", "7", "8",
                        "9", "10 (Lowest Quality)"});
  cmbFrameRate->clear();
  for (const char* rate : FrameRates())
    cmbFrameRate->addItem(rate);
  FillSampleRates(cmbFormat->currentIndex());
  const char* section = ContainerAt(cmbFormat->currentIndex()).Section;
  cmbSampleRate->setCurrentIndex(ini.ReadInteger(section, "samplerateindex", 0));
  cmbBitRate->setCurrentIndex(ini.ReadInteger(section, "bitrateindex", 0));
  cmbQuality->setCurrentIndex(ini.ReadInteger(section, "qualityindex", 0));
  cmbFrameRate->setCurrentIndex(StoredFrameRateIndex(ini, section));

  btnStart->setEnabled(true);
  btnDefault->setEnabled(true);
  btnExit->setEnabled(true);
  btnPause->setEnabled(false);
  btnResume->setEnabled(false);
  btnStop->setEnabled(false);

  ShowOutputFolder(ini);
  if (Ending()) return; // asked while its box was open

  cmbPreset->setCurrentIndex(ini.ReadInteger("settings", "preset", 0));
  cmbFormat->setCurrentIndex(ini.ReadInteger("settings", "format", 0));
  edtLeft->setText(QString::fromStdString(ini.ReadString("settings", "left", "10")));
  edtTop->setText(QString::fromStdString(ini.ReadString("settings", "top", "10")));
  edtW->setText(QString::fromStdString(ini.ReadString("settings", "width", "800")));
  edtH->setText(QString::fromStdString(ini.ReadString("settings", "height", "600")));
  // Setting a control runs its store handler as a click would: make sure it runs.
  const bool audio = ini.ReadBool("settings", "recordwithaudio", true);
  chk_audio->setChecked(!audio);
  chk_audio->setChecked(audio);
  const bool stereo = ini.ReadBool("settings", "stereo", true);
  (stereo ? rdoStereo : rdoMono)->setChecked(true);

  FArrowDown = true;
  arrbtnSetings->SetArrow(TkivArrowButtonType::kivDown);
  PageControl1->hide();
  FitSize();

  // The other pages' controls hold their settings from the start, as the
  // window's state that Start records.
  kivtempTabSheet2Show();
  kivtempTabSheet3Show();

  RegisterHotkeys();
  kivForm1->SetCaption(
      QString::fromStdString(GlobalObject()->AppName() + GlobalObject()->Version()));
}

void TfrmMain::RegisterHotkeys() {
  if (!FHotkeys) return;
  for (int row = 0; row < 4; ++row) {
    if (FHotkeyAtoms[row]) continue;
    const uint32_t atom = FHotkeys->AddAtom(kHotkeys[row].AtomName);
    if (!atom) continue;
    FHotkeyAtoms[row] = atom;
    FHotkeys->Register(atom, kHotkeys[row].KeySym, kHotkeys[row].Modifiers);
  }
}

void TfrmMain::UnregisterHotkeys() {
  if (!FHotkeys) return;
  // X atoms live as long as the server: forgetting the number is all there is.
  for (uint32_t& atom : FHotkeyAtoms) {
    if (atom) FHotkeys->Unregister(atom);
    atom = 0;
  }
}

bool TfrmMain::HotkeyRegistered(int ARow) const {
  return FHotkeys && FHotkeyAtoms[ARow] && FHotkeys->IsRegistered(FHotkeyAtoms[ARow]);
}

bool TfrmMain::FirstSight(int ARow, uint32_t ATime) {
  if (ATime == 0) return true; // a press of unknown time counts on its own
  if (FPressTimes[ARow] == ATime) return false;
  FPressTimes[ARow] = ATime;
  return true;
}

bool TfrmMain::HotkeyActs(int ARow) const {
  switch (ARow) {
  case 0:
    // Nothing starts behind a window of the program.
    return btnStart->isEnabled() && !WindowOpenBesides(this);
  case 3:
    // A recording's own keys act whatever is open, as their buttons would;
    // the Stop key also gives up Start's wait (a count-down, whose Stop
    // button is still off, or the watermark's reading).
    return StartWaits() || btnStop->isEnabled();
  default:
    return (ARow == 1 ? btnPause : btnResume)->isEnabled();
  }
}

void TfrmMain::HotKey(uint32_t AId, uint32_t ATime) {
  TkivImageButton* buttons[4] = {btnStart, btnPause, btnResume, btnStop};
  for (int row = 0; row < 4; ++row) {
    if (!FHotkeyAtoms[row] || FHotkeyAtoms[row] != AId) continue;
    // The keyboard hook may have brought this very press already.
    if (!FirstSight(row, ATime)) continue;
    if (HotkeyActs(row))
      buttons[row]->Click();
    else
      QApplication::beep(); // dropped, as a disabled button's press is
  }
}

void TfrmMain::KeyboardHookKey(int AKey) {
  // The hook sees every key on the display: its F9 and F11 belong to the
  // copy of the program that holds their hotkeys, and a press that came as
  // a hotkey already is not acted on again.
  const int row = AKey == 120 ? 0 : AKey == 122 ? 3 : -1;
  if (row < 0 || !HotkeyRegistered(row)) return;
  if (!FirstSight(row, FKeyboardHook ? FKeyboardHook->KeyTime() : 0)) return;
  if (!HotkeyActs(row)) return;
  if (row == 0)
    btnStartClick();
  else
    btnStopClick();
}

void TfrmMain::arrbtnSetingsClick() {
  FArrowDown = !FArrowDown;
  arrbtnSetings->SetArrow(FArrowDown ? TkivArrowButtonType::kivDown : TkivArrowButtonType::kivUp);
  PageControl1->setVisible(!FArrowDown);
  FitSize();
}

void TfrmMain::FitSize() {
  // The skinned frame covers the window; its layout holds the title bar,
  // the menu bar and the panel with the controls.
  QLayout* frame = kivForm1->layout();
  QWidget* panel = kivForm1->FormPanel();
  if (!frame || !panel || !panel->layout()) return;
  // Measured now, not when the layouts get round to it (the pages may have
  // just been hidden or shown).
  panel->layout()->activate();
  panel->updateGeometry();
  frame->invalidate();
  frame->activate();
  // The pages count even while they are hidden, so that opening them
  // rarely makes the window wider.
  PageControl1->ensurePolished();
  const QMargins outer = frame->contentsMargins(), inner = panel->layout()->contentsMargins();
  const int pages = PageControl1->minimumSizeHint().width() + outer.left() + outer.right() +
                    inner.left() + inner.right();
  const int width = std::max({433, frame->minimumSize().width(), pages});
  const int needed = frame->hasHeightForWidth() ? frame->totalHeightForWidth(width)
                                                : frame->minimumSize().height();
  const QSize size(width, std::max(FArrowDown ? 122 : 390, needed));
  if (isMaximized()) {
    // The frame holds the window on the screen: the controls only need room.
    if (minimumSize() != size) setMinimumSize(size);
  } else if (minimumSize() != size || maximumSize() != size) {
    setFixedSize(size);
  }
  // The activation above did what the requests it posted ask for: left in
  // the queue they would call this again, and again, for ever.
  QCoreApplication::removePostedEvents(kivForm1, QEvent::LayoutRequest);
}

void TfrmMain::ShowOutputFolder(TIniFile& AIni) {
  const std::string fallback = DefaultVideoFolder();
  const std::string stored = AIni.ReadString("settings", "OutPutDir", "");
  if (!AIni.ReadBool("settings", "firstrun", true) && FolderExists(stored)) {
    edtDir->setText(QString::fromStdString(stored));
  } else {
    edtDir->setText(QString::fromStdString(fallback)); // stores "OutPutDir"
    AIni.WriteBool("settings", "firstrun", false);
  }
  edtDir->setEnabled(false);
  const std::string folder = edtDir->text().toStdString();
  if (ForceDirectories(folder)) return;
  // The folder promised in its place is one that can be made.
  if (!CanFallBackTo(folder, fallback))
    return Warn("Can not create output directory:" + folder + ".");
  Warn("Can not create output directory:" + folder + ".It will create default directory" +
       fallback);
  if (Ending()) return;
  AIni.WriteString("settings", "OutPutDir", fallback);
}

void TfrmMain::btnOpenClick() {
  TIniFile ini = Ini();
  const std::string fallback = DefaultVideoFolder();
  const std::string folder = ini.ReadString("settings", "OutPutDir", fallback);
  if (!ForceDirectories(folder)) {
    if (!CanFallBackTo(folder, fallback))
      return Warn("Can not create output directory:" + folder + ".");
    Warn("Can not create output directory:" + folder + ".It will create default directory" +
         fallback);
    ini.WriteString("settings", "OutPutDir", fallback);
  }
  if (edtDir->text().size() > 2)
    OpenLink(QUrl::fromLocalFile(QString::fromStdString(folder)).toString(QUrl::FullyEncoded));
}

void TfrmMain::btnImagePathClick() {
  // The dialog completes a typed path from a folder list it reads in the
  // background, and shows its list when the reading ends: after the dialog
  // closed, that list would stand over this window. Each list is watched.
  for (QCompleter* completer : OpenDialog1->findChildren<QCompleter*>())
    if (QAbstractItemView* list = completer->popup()) {
      list->setProperty(kDialogListProperty, true);
      list->installEventFilter(this);
    }
  const bool chosen = RunNested([this] { return OpenDialog1->exec(); }) == QDialog::Accepted &&
                      !OpenDialog1->selectedFiles().isEmpty() && !Ending();
  for (QCompleter* completer : OpenDialog1->findChildren<QCompleter*>())
    if (QAbstractItemView* list = completer->popup()) list->hide();
  if (chosen)
    edtIamgepath->setText(QFileInfo(OpenDialog1->selectedFiles().first()).absoluteFilePath());
}

void TfrmMain::TabSheet4Show() {
  if (GlobalObject())
    lblAppNameVer->setText(
        QString::fromStdString(GlobalObject()->AppName() + GlobalObject()->Version()));
}

void TfrmMain::OpenLink(const QString& AUrl) {
  FLastOpened = AUrl.toStdString();
  const QUrl url(AUrl);
  const std::string failure =
      url.isLocalFile()
          ? "Cannot open the folder " + url.toLocalFile().toStdString() +
                ": no file manager could be started."
          : "Cannot open " + AUrl.toStdString() + ": no web browser could be started.";
  FOpener->Open(AUrl, [this, failure] {
    if (!FDestroying) Warn(failure);
  });
}

void TfrmMain::ShareClick(const QString& AName) {
  const QString url = QString::fromStdString(GlobalObject() ? GlobalObject()->ShareURL() : "");
  const QString title = kShareTitle;
  QString link;
  if (AName == "imgbtnreddit")
    link = "https://www.reddit.com/submit?url=" + url + "&title=" + title;
  else if (AName == "imgbtndigg")
    link = "https://digg.com/submit?phase=2&url=" + url + "&title=" + title;
  else if (AName == "imgbtndelicious")
    link = "https://del.icio.us/post?url=" + url + "&title=" + title;
  else if (AName == "imgbtnstumbleupon")
    link = "https://www.stumbleupon.com/submit?url=" + url + "&title=" + title;
  else if (AName == "imgbtnfc")
    link = "https://www.facebook.com/share.php?u=" + url;
  else if (AName == "imgbtngoogle")
    link = "https://plus.google.com/share?url=" + url;
  else if (AName == "imgbtntw")
    link = "https://twitter.com/intent/tweet?source=webclient&text=" + title + "%20" +
           QString(kHomePage);
  if (!link.isEmpty()) OpenLink(link);
}

int TfrmMain::MessageBox(const QString& AText, const QString& ACaption, int AButtons, int AIcon) {
  FLastWarning = AText.toStdString();
  FLastCaption = ACaption.toStdString();
  ++FMessageCount;
  // A message may echo a setting, a file name or the engine's text: it is
  // shown as written, never as markup.
  // A program that is ending asks and tells nothing more: "no".
  if (Ending()) return QMessageBox::Cancel;
  QMessageBox box(static_cast<QMessageBox::Icon>(AIcon), ACaption, QString(),
                  static_cast<QMessageBox::StandardButtons>(AButtons), this);
  SetPlainMessage(box, AText);
  if (FAutoAnswer) {
    // Laid out as it would be shown, then answered.
    box.adjustSize();
    return FAutoAnswer;
  }
  const int answer = RunNested([&box] { return box.exec(); });
  return Ending() ? QMessageBox::Cancel : answer;
}

void TfrmMain::Warn(const std::string& AText) {
  MessageBox(QString::fromStdString(AText), "Warning", QMessageBox::Ok, QMessageBox::Warning);
}

QWidget* TfrmMain::Tell(const std::string& AText) {
  FLastWarning = AText;
  FLastCaption = "Warning";
  ++FMessageCount;
  if (Ending() || FAutoAnswer) return nullptr;
  auto* box = new QMessageBox(QMessageBox::Warning, "Warning", QString(), QMessageBox::Ok, this);
  SetPlainMessage(*box, QString::fromStdString(AText));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::NonModal);
  box->show();
  return box;
}

bool TfrmMain::FormCloseQuery() {
  return MessageBox("Do you really want to exit?", "Warning", QMessageBox::Yes | QMessageBox::No,
                    QMessageBox::Question) == QMessageBox::Yes;
}

void TfrmMain::FinishEnd() {
  if (FRecording || FFEncoder.Working()) btnStopClick();
  DetachEncoderHandlers();
  SetGlobalObject(nullptr);
  UnregisterHotkeys();
}

void TfrmMain::closeEvent(QCloseEvent* AEvent) {
  // Closing is the program's end: asked here (the user agreeing first), and
  // served now or, while Start, its count-down or a box is under way, once
  // they have unwound (the end then closes the window again).
  if (!Ending()) {
    if (!FormCloseQuery()) return AEvent->ignore();
    RequestEnd();
  }
  if (!FEnd.Serve()) return AEvent->ignore();
  FinishEnd();
  AEvent->accept();
  if (OnEnded) OnEnded();
}

void TfrmMain::FormDestroy() {
  if (FKeyboardHook && FKeyboardHook->Active()) FKeyboardHook->Stop();
  if (FMouseHook && FMouseHook->Active()) FMouseHook->Stop();
  FKeyboardHook.reset();
  FMouseHook.reset();
  FHotkeys.reset();
  FNativeEvents.reset();
}
