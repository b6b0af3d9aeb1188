// The main window's settings: each control stores its key the moment it
// changes (edits on every text change, programmatic ones included; check
// boxes and radio buttons on every change of their check; combo boxes on a
// user's pick only), the per-container lists, and the page loaders.
#include "MainForm.h"

#include "FormFrame.h"
#include "OverlayOptionsDialog.h"
#include "RegionEdits.h"
#include "RegionLimits.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopedValueRollback>
#include <QTabWidget>

#include <algorithm>

void TfrmMain::FillSampleRates(int AFormatIndex) {
  cmbSampleRate->clear();
  for (const char* rate : ContainerAt(AFormatIndex).SampleRates)
    cmbSampleRate->addItem(rate);
  FitLists();
}

void TfrmMain::FitLists() {
  // A list narrower than its longest item shows it cut ("0 (Highest Q"):
  // the layout may not squeeze it below what its items need.
  for (QComboBox* c : {cmbPreset, cmbFormat, cmbFrameRate, cmbQuality, cmbSampleRate})
    c->setMinimumWidth(c->sizeHint().width());
}

void TfrmMain::SelectContainerIndexes(int AFormatIndex) {
  const TIniFile ini = Ini();
  const char* section = ContainerAt(AFormatIndex).Section;
  cmbSampleRate->setCurrentIndex(ini.ReadInteger(section, "samplerateindex", 0));
  cmbFrameRate->setCurrentIndex(StoredFrameRateIndex(ini, section));
  cmbQuality->setCurrentIndex(ini.ReadInteger(section, "qualityindex", 0));
  cmbBitRate->setCurrentIndex(ini.ReadInteger(section, "bitrateindex", 0));
}

void TfrmMain::cmbFormatChange(int AIndex) {
  Ini().WriteInteger("settings", "format", AIndex);
  FillSampleRates(AIndex);
  SelectContainerIndexes(AIndex);
}

void TfrmMain::edtDelayOrLengthChange(QLineEdit* AEdit, const char* AKey) {
  const QString text = AEdit->text();
  if (text == "0") {
    AEdit->clear(); // 0 is never stored
    return;
  }
  if (text.isEmpty()) return;
  bool ok = false;
  const int value = text.toInt(&ok);
  if (ok && value > 0) Ini().WriteInteger("settings", AKey, value);
}

void TfrmMain::ConnectStoreHandlers() {
  ConnectEditStores();
  ConnectListStores();
  ConnectSoundStores();
  ConnectCheckStores();
  connect(PageControl1, &QTabWidget::currentChanged, this, [this](int AIndex) {
    QWidget* page = PageControl1->widget(AIndex);
    if (page == kivtempTabSheet2)
      kivtempTabSheet2Show();
    else if (page == kivtempTabSheet3)
      kivtempTabSheet3Show();
    else if (page == TabSheet4)
      TabSheet4Show();
  });
}

void TfrmMain::ConnectEditStores() {
  auto storeText = [this](QLineEdit* AEdit, const char* ASection, const char* AKey) {
    connect(AEdit, &QLineEdit::textChanged, this, [this, ASection, AKey](const QString& AText) {
      Ini().WriteString(ASection, AKey, AText.toStdString());
    });
  };
  storeText(edtLeft, "settings", "left");
  storeText(edtTop, "settings", "top");
  storeText(edtW, "settings", "width");
  storeText(edtH, "settings", "height");
  storeText(edtDir, "settings", "OutPutDir");
  storeText(edtAddText, "settings", "edtAddText");
  storeText(edtTimestamp, "settings", "edtAddTimestamp");
  storeText(edtIamgepath, "imageoptions", "path");
  connect(edtDelay, &QLineEdit::textChanged, this,
          [this] { edtDelayOrLengthChange(edtDelay, "delay"); });
  connect(edtLength, &QLineEdit::textChanged, this,
          [this] { edtDelayOrLengthChange(edtLength, "RecLength"); });
  // Only digits reach these edits, typed or pasted.
  for (QLineEdit* e : {edtLeft, edtTop, edtW, edtH, edtDelay, edtLength}) {
    e->installEventFilter(this);
    AcceptDigitsOnly(e);
  }
}

void TfrmMain::ConnectListStores() {
  // The item's text and index, in the container's section and in "settings"
  // (the sample rate's index only in the container's).
  auto storeItem = [this](QComboBox* AList, const char* AKey, bool AIndexInSettings) {
    connect(AList, &QComboBox::activated, this, [this, AList, AKey, AIndexInSettings](int AIndex) {
      TIniFile ini = Ini();
      const char* section = ContainerAt(cmbFormat->currentIndex()).Section;
      const std::string key = AKey, text = AList->currentText().toStdString();
      ini.WriteInteger(section, key + "index", AIndex);
      ini.WriteString(section, key, text);
      ini.WriteString("settings", key, text);
      if (AIndexInSettings) ini.WriteInteger("settings", key + "index", AIndex);
    });
  };
  connect(cmbPreset, &QComboBox::activated, this,
          [this](int AIndex) { Ini().WriteString("settings", "preset", std::to_string(AIndex)); });
  connect(cmbFormat, &QComboBox::activated, this, [this](int AIndex) { cmbFormatChange(AIndex); });
  storeItem(cmbFrameRate, "framerate", true);
  storeItem(cmbQuality, "quality", true);
  storeItem(cmbSampleRate, "samplerate", false);
}

void TfrmMain::ConnectSoundStores() {
  connect(rdoStereo, &QRadioButton::toggled, this, [this](bool AOn) {
    if (!AOn) return; // the other button's handler stores the pair
    TIniFile ini = Ini();
    ini.WriteBool("settings", "stereo", true);
    ini.WriteBool("settings", "mono", false);
  });
  connect(rdoMono, &QRadioButton::toggled, this, [this](bool AOn) {
    if (!AOn) return;
    TIniFile ini = Ini();
    ini.WriteBool("settings", "mono", true);
    ini.WriteBool("settings", "stereo", false);
  });
  connect(chk_audio, &QCheckBox::toggled, this, [this](bool AOn) {
    Ini().WriteBool("settings", "recordwithaudio", AOn);
    for (QWidget* w : std::initializer_list<QWidget*>{cmbSampleRate, rdoStereo, rdoMono})
      w->setEnabled(AOn);
  });
}

void TfrmMain::ConnectCheckStores() {
  auto storeCheck = [this](QCheckBox* ABox, const char* AKey,
                           std::initializer_list<QWidget*> AFollowers) {
    std::vector<QWidget*> followers(AFollowers);
    connect(ABox, &QCheckBox::toggled, this, [this, AKey, followers](bool AOn) {
      Ini().WriteBool("settings", AKey, AOn);
      for (QWidget* w : followers)
        w->setEnabled(AOn);
    });
  };
  storeCheck(chkMouse, "chkMouse", {});
  storeCheck(chkHide, "chkHide", {});
  storeCheck(chkDelay, "chkDelay", {edtDelay});
  storeCheck(chkLength, "chkLength", {edtLength});
  storeCheck(chkAddText, "chkAddText", {edtAddText, btnAddTextOptions});
  storeCheck(chkAddTimestamp, "chkAddTimestamp", {btnAddTimeStamp, edtTimestamp});
  storeCheck(chkAddWatermark, "chkAddWatermark", {btnImagePath, btnAddWatermarkOptions});
}

bool TfrmMain::eventFilter(QObject* AObject, QEvent* AEvent) {
  // A completion list of the picture dialog that comes up once the dialog
  // has closed (see btnImagePathClick) goes again.
  if (AObject->property(kDialogListProperty).toBool()) {
    if (AEvent->type() == QEvent::Show && !OpenDialog1->isVisible()) {
      auto* list = static_cast<QWidget*>(AObject);
      QMetaObject::invokeMethod(
          list, [list] { list->hide(); }, Qt::QueuedConnection);
    }
    return false; // its keys are the dialog's, not a number edit's
  }
  // A text that changed (the status line, a translation) may need more room;
  // the frame lays itself out first.
  if (AObject == static_cast<QObject*>(kivForm1) && AEvent->type() == QEvent::LayoutRequest &&
      FShown) {
    QMetaObject::invokeMethod(
        this, [this] { FitSize(); }, Qt::QueuedConnection);
    return false;
  }
  // The frame sees the keys its children leave; only the number edits filter them.
  if (AEvent->type() == QEvent::KeyPress && AObject != static_cast<QObject*>(kivForm1)) {
    const auto* key = static_cast<QKeyEvent*>(AEvent);
    // Only a key that types a character other than a digit is swallowed:
    // the editing, moving and selecting keys type none (Delete and
    // Backspace come as control characters) and reach the edit.
    const QString text = key->text();
    const bool typesOther = std::any_of(text.begin(), text.end(), [](QChar AChar) {
      return AChar.isPrint() && !(AChar >= '0' && AChar <= '9');
    });
    if (typesOther) {
      QApplication::beep();
      return true;
    }
  }
  return QWidget::eventFilter(AObject, AEvent);
}

void TfrmMain::kivtempTabSheet2Show() {
  const QScopedValueRollback<int> loading(FLoadingControls, FLoadingControls + 1);
  const TIniFile ini = Ini();
  chkMouse->setChecked(ini.ReadBool("settings", "chkMouse", false));
  chkHide->setChecked(ini.ReadBool("settings", "chkHide", false));
  chkDelay->setChecked(ini.ReadBool("settings", "chkDelay", false));
  chkLength->setChecked(ini.ReadBool("settings", "chkLength", false));
  edtLength->setText(QString::fromStdString(ini.ReadString("settings", "RecLength", "0")));
  edtDelay->setText(QString::fromStdString(ini.ReadString("settings", "delay", "0")));
  edtDelay->setEnabled(chkDelay->isChecked());
  edtLength->setEnabled(chkLength->isChecked());
}

void TfrmMain::kivtempTabSheet3Show() {
  const QScopedValueRollback<int> loading(FLoadingControls, FLoadingControls + 1);
  const TIniFile ini = Ini();
  chkAddText->setChecked(ini.ReadBool("settings", "chkAddText", false));
  edtAddText->setText(QString::fromStdString(ini.ReadString("settings", "edtAddText", "")));
  edtTimestamp->setText(QString::fromStdString(ini.ReadString("settings", "edtAddTimestamp", "")));
  chkAddTimestamp->setChecked(ini.ReadBool("settings", "chkAddTimestamp", false));
  chkAddWatermark->setChecked(ini.ReadBool("settings", "chkAddWatermark", false));
  edtIamgepath->setText(QString::fromStdString(ini.ReadString("imageoptions", "path", "")));
  edtAddText->setEnabled(chkAddText->isChecked());
  btnAddTextOptions->setEnabled(chkAddText->isChecked());
  btnAddTimeStamp->setEnabled(chkAddTimestamp->isChecked());
  btnImagePath->setEnabled(chkAddWatermark->isChecked());
  btnAddWatermarkOptions->setEnabled(chkAddWatermark->isChecked());
}

namespace {

// What the user reads on a control: a button's text, a label's, a dialog's title.
QString CaptionOf(const QWidget* AControl) {
  if (const auto* button = qobject_cast<const QAbstractButton*>(AControl)) return button->text();
  if (const auto* label = qobject_cast<const QLabel*>(AControl)) return label->text();
  return AControl->windowTitle();
}

} // namespace

std::string TfrmMain::SettingCaption(const std::string& ASection, const std::string& AKey) const {
  // The keys of "settings" and of the containers' sections, and the
  // controls (or the captions before them) that store them.
  const std::pair<const char*, const QWidget*> rows[] = {
      {"preset", lblPreset},
      {"format", lblFormat},
      {"framerate", lblFrameRate},
      {"framerateindex", lblFrameRate},
      {"quality", lblQuality},
      {"qualityindex", lblQuality},
      {"samplerate", chk_audio},
      {"samplerateindex", chk_audio},
      {"OutPutDir", lblOutput},
      {"left", lblRegion},
      {"top", lblRegion},
      {"width", lblSize},
      {"height", lblSize},
      {"recordwithaudio", chk_audio},
      {"stereo", rdoStereo},
      {"mono", rdoMono},
      {"chkMouse", chkMouse},
      {"chkHide", chkHide},
      {"chkDelay", chkDelay},
      {"delay", chkDelay},
      {"chkLength", chkLength},
      {"RecLength", chkLength},
      {"chkAddText", chkAddText},
      {"edtAddText", chkAddText},
      {"chkAddTimestamp", chkAddTimestamp},
      {"edtAddTimestamp", chkAddTimestamp},
      {"chkAddWatermark", chkAddWatermark},
  };
  const QWidget* control = nullptr;
  // The option dialogs' sections are told by the dialog's title.
  if (SameText(ASection, "fontoptions"))
    control = frmAddTextOptions;
  else if (SameText(ASection, "timestampoptions"))
    control = frmAddTimestampOptions;
  else if (SameText(ASection, "imageoptions"))
    control =
        SameText(AKey, "path") ? static_cast<const QWidget*>(chkAddWatermark) : frmAddImageOptions;
  else
    for (const auto& [key, owner] : rows)
      if (SameText(AKey, key)) control = owner;
  if (!control) return QuotedField(AKey) + " in [" + ASection + "]";
  return QuotedField(CaptionOf(control).toStdString());
}
