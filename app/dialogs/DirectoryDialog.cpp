// The output-folder dialog (see DirectoryDialog.h).
#include "DirectoryDialog.h"

#include "PlainText.h"

#include <QDir>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QVBoxLayout>

#include <sys/statvfs.h>
#include <unistd.h>

namespace {
// The dialog's fixed size, set in the constructor and again on each show.
constexpr int kWidth = 322, kHeight = 351;
} // namespace

TfmDirectory::TfmDirectory(QWidget* AParent) : QDialog(AParent) {
  setObjectName("fmDirectory");
  setWindowTitle(QStringLiteral("Browse"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setModal(true);

  FLabel = new QLabel(QStringLiteral("Please select an output directory:"), this);
  FLabel->setObjectName("lbl1");
  FModel = new QFileSystemModel(this);
  // The tree lists only folders and drives, without the "." and ".." entries, so whatever is
  // current is a folder.
  FModel->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
  FModel->setRootPath(QStringLiteral("/"));
  FTree = new QTreeView(this);
  FTree->setObjectName("stview_selectdir");
  FTree->setModel(FModel);
  FTree->setRootIsDecorated(false);
  FTree->setHeaderHidden(true);
  // Only the name column stays visible; the model's other columns are hidden.
  for (int column = 1; column < FModel->columnCount(); ++column)
    FTree->hideColumn(column);
  // OK's state follows the current item, whether it is changed by a click, by the keys or by
  // SelectFolder.
  connect(FTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this] { stview_selectdirClick(); });

  FOk = new QPushButton(QStringLiteral("Ok"), this);
  FOk->setObjectName("btnOk");
  FCancel = new QPushButton(QStringLiteral("Cancel"), this);
  FCancel->setObjectName("btnCancel");
  connect(FOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
  connect(FCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(FOk);
  buttons->addWidget(FCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(FLabel);
  layout->addWidget(FTree, 1);
  layout->addLayout(buttons);
  setFixedSize(kWidth, kHeight);
}

void TfmDirectory::showEvent(QShowEvent* AEvent) {
  setFixedSize(kWidth, kHeight);
  // The user's own folder is where a writable place is found first.
  SelectFolder(QDir::homePath());
  QDialog::showEvent(AEvent);
}

void TfmDirectory::SelectFolder(const QString& APath) {
  const QModelIndex index = FModel->index(APath);
  FTree->setCurrentIndex(index);
  FTree->scrollTo(index);
  // OK is updated at once. A path the model has no index for leaves nothing current, so OK stays
  // disabled.
  stview_selectdirClick();
}

QString TfmDirectory::TreeSelectedPath() const {
  const QModelIndex index = FTree->currentIndex();
  return index.isValid() ? FModel->filePath(index) : QString();
}

void TfmDirectory::stview_selectdirClick() {
  // Only a folder can be chosen.
  FOk->setEnabled(FTree->currentIndex().isValid());
}

// A folder is refused when it is on a medium mounted read-only, or when the effective user may not
// write to it and enter it. If statvfs fails, euidaccess alone decides. Both cases give the same
// message.
QString TfmDirectory::RefusalOf(const QString& AFolder) {
  const QByteArray path = QFile::encodeName(AFolder);
  struct statvfs fs {};
  const bool readOnlyMedium = statvfs(path.constData(), &fs) == 0 && (fs.f_flag & ST_RDONLY);
  if (readOnlyMedium || euidaccess(path.constData(), W_OK | X_OK) != 0)
    return QStringLiteral(
        "Output folder cannot be located in CD-ROM.Please select another folder.");
  return {};
}

void TfmDirectory::btnOkClick() {
  // The path is stored before it is checked and cleared again on a refusal, so SelectedPath holds
  // a path only after accept().
  FSelectedPath = TreeSelectedPath();
  // With nothing selected, OK does nothing and the dialog stays open.
  if (FSelectedPath.isEmpty()) return;
  const QString refusal = RefusalOf(FSelectedPath);
  if (!refusal.isEmpty()) {
    FSelectedPath.clear();
    ShowPlainMessage(this, QMessageBox::Information, QGuiApplication::applicationDisplayName(),
                     refusal);
    return;
  }
  accept();
}

void TfmDirectory::btnCancelClick() {
  // Cleared so that a cancelled dialog reports no path.
  FSelectedPath.clear();
  reject();
}

void BrowseForOutputDir(TfmDirectory& ADialog, QLineEdit& AEdit, TSettingsStore& ASettings) {
  if (ADialog.exec() != QDialog::Accepted) return;
  const QString chosen = ADialog.SelectedPath();
  // Nothing is written when the dialog is cancelled or the folder is unchanged.
  if (chosen.isEmpty() || chosen == AEdit.text()) return;
  // The settings are written before the edit shows the new folder.
  ASettings.WriteString("settings", "OutPutDir", chosen.toStdString());
  AEdit.setText(chosen);
}
