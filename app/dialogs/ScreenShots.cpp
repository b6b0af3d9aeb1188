// The region picker (see ScreenShots.h).
#include "ScreenShots.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <algorithm>

namespace {

const QColor kOrange(0xFF, 0x99, 0x00);
constexpr int kPanelWidth = 113, kPanelHeight = 28;
constexpr int kMagnifierSize = 130, kMagnifierZoomHeight = 100, kMagnifierSource = 20;
constexpr int kInfoWidth = 240, kInfoHeight = 58;
constexpr int kHandle = 6;

// The rectangle spanned by two points in any order, both included: (10, 20) and (5, 8) give left
// 5, top 8, right 10, bottom 20, which is 6 by 13 pixels.
QRect Normalised(const QPoint& A, const QPoint& B) {
  return QRect(QPoint(std::min(A.x(), B.x()), std::min(A.y(), B.y())),
               QPoint(std::max(A.x(), B.x()), std::max(A.y(), B.y())));
}

} // namespace

TfrmScreenShots::TfrmScreenShots(const TRegionEdits& AEdits)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::X11BypassWindowManagerHint),
      FEdits(AEdits) {
  setObjectName("frmScreenShots");
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(true);
  setCursor(Qt::CrossCursor); // the picker's own cursor
  QPalette palette;
  palette.setColor(QPalette::Window, Qt::black);
  setPalette(palette);

  FPanel = new QWidget(this);
  FPanel->setObjectName("ScreenDrawPanel");
  FPanel->setFixedSize(kPanelWidth, kPanelHeight);
  FPanel->setAutoFillBackground(true);
  FPanel->setStyleSheet(QStringLiteral("#ScreenDrawPanel { border: 1px solid #FF9900; }"));
  FPanel->setCursor(Qt::ArrowCursor);
  FOk = new QPushButton(QStringLiteral("Ok"), FPanel);
  FOk->setObjectName("SBPrint");
  FCancel = new QPushButton(QStringLiteral("Cancel"), FPanel);
  FCancel->setObjectName("SBExit");
  auto* layout = new QHBoxLayout(FPanel);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->setSpacing(2);
  layout->addWidget(FOk);
  layout->addWidget(FCancel);
  FPanel->hide();
  connect(FOk, &QPushButton::clicked, this, [this] { SBPrintClick(); });
  connect(FCancel, &QPushButton::clicked, this, [this] { SBExitClick(); });

  // A window list is made only when FX.Open() returns 0; without one, UpdateHover finds no window
  // and every selection is drawn by hand.
  if (FX.Open() == 0) FWindowList = std::make_unique<TWindowList>(FX.Get());
  // Every 200 ms the shown picker takes back the front and the focus if another window has taken
  // them.
  FTimer.setInterval(200);
  connect(&FTimer, &QTimer::timeout, this, [this] { Foreground(); });
  FTimer.start();
}

TfrmScreenShots::~TfrmScreenShots() {
  FTimer.stop();
}

void TfrmScreenShots::Open() {
  // An Open while the picker is shown keeps its grab and its selection.
  if (isVisible()) return;
  QScreen* screen = QGuiApplication::primaryScreen();
  const QRect desktop = screen->geometry();
  // The primary screen is grabbed once per open; every paint draws from this frozen image, not
  // from the live screen.
  FCapture = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
  if (FWindowList) FWindowList->BuildWindowList();
  FState = stHover;
  FSelection = QRect();
  FHoverRect = QRect();
  setGeometry(desktop);
  show();
  raise();
  activateWindow();
  UpdateHover(QCursor::pos());
}

void TfrmScreenShots::Foreground() {
  if (isVisible() && !isActiveWindow()) {
    raise();
    activateWindow();
  }
}

QRgb TfrmScreenShots::CapturePixel(const QPoint& APoint) const {
  return FCapture.rect().contains(APoint) ? FCapture.pixel(APoint) : qRgb(0, 0, 0);
}

void TfrmScreenShots::UpdateHover(const QPoint& AGlobal) {
  FHoverRect = QRect();
  // Windows snap only while hovering, with FSnap set and a window list present; otherwise
  // FHoverRect stays empty.
  if (FState != stHover || !FSnap || !FWindowList) return;
  const TWindowItem* item = FWindowList->GetWindowAt(AGlobal.x(), AGlobal.y());
  if (!item) return;
  // Clipped to the desktop; the rectangle's corners are both inside it.
  const QRect window(QPoint(item->Rect.Left, item->Rect.Top),
                     QPoint(item->Rect.Right - 1, item->Rect.Bottom - 1));
  // Right and Bottom are taken as one past the window: Left 100, Right 500 gives columns 100 to
  // 499, 400 pixels, and the intersection keeps the rectangle on the picker.
  FHoverRect = window.intersected(rect());
}

void TfrmScreenShots::UpdateHandles() {
  // Handle order: 0 top-left, 1 top, 2 top-right, 3 left, 4 right, 5 bottom-left, 6 bottom, 7
  // bottom-right, as kShapes and mouseMoveEvent's cases use them; a centre of (100, 50) gives a 6
  // by 6 handle from (97, 47).
  const QRect& s = FSelection;
  const int midX = s.left() + (s.right() - s.left()) / 2;
  const int midY = s.top() + (s.bottom() - s.top()) / 2;
  const QPoint centres[8] = {{s.left(), s.top()}, {midX, s.top()},        {s.right(), s.top()},
                             {s.left(), midY},    {s.right(), midY},      {s.left(), s.bottom()},
                             {midX, s.bottom()},  {s.right(), s.bottom()}};
  for (int i = 0; i < 8; ++i)
    FHandleRects[static_cast<size_t>(i)] =
        QRect(centres[i] - QPoint(kHandle / 2, kHandle / 2), QSize(kHandle, kHandle));
}

int TfrmScreenShots::HitTest(const QPoint& APoint) const {
  // Handles are tested before the body, so a point on a handle that also lies in the selection
  // resizes rather than moves.
  for (int i = 0; i < 8; ++i)
    if (FHandleRects[static_cast<size_t>(i)].contains(APoint)) return i;
  return FSelection.contains(APoint) ? kInside : kOutside;
}

void TfrmScreenShots::UpdateCursor(int AHit) {
  static constexpr Qt::CursorShape kShapes[8] = {
      Qt::SizeFDiagCursor, Qt::SizeVerCursor,   Qt::SizeBDiagCursor, Qt::SizeHorCursor,
      Qt::SizeHorCursor,   Qt::SizeBDiagCursor, Qt::SizeVerCursor,   Qt::SizeFDiagCursor};
  if (AHit >= 0 && AHit < 8)
    setCursor(kShapes[AHit]);
  else if (AHit == kInside)
    setCursor(Qt::SizeAllCursor);
  else
    setCursor(Qt::CrossCursor);
}

void TfrmScreenShots::mousePressEvent(QMouseEvent* AEvent) {
  if (AEvent->button() != Qt::LeftButton) return;
  const QPoint point = AEvent->position().toPoint();
  FDragging = true;
  // The selection at the press is kept in FAnchor, so a drag works from it and the pointer's total
  // offset instead of adding up steps.
  FAnchor = FSelection;
  FPressPoint = point;
  // With a selection, the press only decides what a drag will do from what it hit; a press outside
  // makes the drag change nothing.
  if (FState == stSelected) {
    UpdateHandles();
    FHit = HitTest(point);
    UpdateCursor(FHit);
    return;
  }
  // Over a hovered window the selection is left alone, since a release without a drag takes the
  // window; otherwise a one-pixel rectangle starts at the point.
  if (FHoverRect.isEmpty()) FSelection = QRect(point, point);
  FState = stDrawing;
}

void TfrmScreenShots::mouseMoveEvent(QMouseEvent* AEvent) {
  const QPoint point = AEvent->position().toPoint();
  // Without a drag, the cursor shape and the hovered window follow the pointer, and the repaint
  // moves the magnifier.
  if (!FDragging) {
    if (FState == stSelected) UpdateCursor(HitTest(point));
    UpdateHover(AEvent->globalPosition().toPoint());
    update();
    return;
  }
  FHoverRect = QRect(); // a drag draws a free rectangle
  if (FState == stDrawing) {
    FSelection = Normalised(FPressPoint, point);
  } else if (FState == stSelected) {
    const QRect& a = FAnchor;
    // Corners take both coordinates from the pointer, edges only one, and the rest comes from
    // FAnchor; Normalised lets a drag cross the opposite side, so a top edge dragged below the
    // bottom makes the old bottom the new top.
    switch (FHit) {
    case 0:
      FSelection = Normalised(point, a.bottomRight());
      break;
    case 2:
      FSelection = Normalised(QPoint(a.left(), point.y()), QPoint(point.x(), a.bottom()));
      break;
    case 5:
      FSelection = Normalised(QPoint(point.x(), a.top()), QPoint(a.right(), point.y()));
      break;
    case 7:
      FSelection = Normalised(a.topLeft(), point);
      break;
    case 1:
      FSelection = Normalised(QPoint(a.left(), point.y()), a.bottomRight());
      break;
    case 6:
      FSelection = Normalised(a.topLeft(), QPoint(a.right(), point.y()));
      break;
    case 3:
      FSelection = Normalised(QPoint(point.x(), a.top()), a.bottomRight());
      break;
    case 4:
      FSelection = Normalised(a.topLeft(), QPoint(point.x(), a.bottom()));
      break;
    case kInside: {
      // The selection follows the pointer but never leaves the screen; the
      // pointer itself is never held.
      const int dx = std::clamp(point.x() - FPressPoint.x(), -a.left(), width() - 1 - a.right());
      const int dy = std::clamp(point.y() - FPressPoint.y(), -a.top(), height() - 1 - a.bottom());
      FSelection = a.translated(dx, dy);
      break;
    }
    default:
      break;
    }
  }
  update();
}

void TfrmScreenShots::mouseReleaseEvent(QMouseEvent* AEvent) {
  if (AEvent->button() == Qt::LeftButton) {
    if (!FDragging) return;
    // The hover rectangle is still set only when no drag move happened, since mouseMoveEvent
    // clears it on the first one.
    if (!FHoverRect.isEmpty()) FSelection = FHoverRect; // a click takes the window
    FHoverRect = QRect();
    FDragging = false;
    FState = stSelected;
    FHit = kOutside;
    UpdateHandles();
    UpdateCursor(HitTest(AEvent->position().toPoint()));
    update();
  } else if (AEvent->button() == Qt::RightButton) {
    DropSelectionOrClose(AEvent->globalPosition().toPoint());
  }
}

void TfrmScreenShots::keyPressEvent(QKeyEvent* AEvent) {
  if (AEvent->key() != Qt::Key_Escape) return QWidget::keyPressEvent(AEvent);
  // Escape acts as the right button does, at the pointer's current place.
  DropSelectionOrClose(QCursor::pos());
}

void TfrmScreenShots::DropSelectionOrClose(const QPoint& AGlobal) {
  // With nothing selected this cancels the picker; with a selection it only drops it and goes back
  // to hovering.
  if (FState == stHover) return SBExitClick(); // without a selection: cancel
  FDragging = false;
  FState = stHover;
  FSelection = QRect();
  FPanel->hide();
  setCursor(Qt::CrossCursor);
  UpdateHover(AGlobal);
  update();
}

void TfrmScreenShots::PlaceToolPanel() {
  // The panel's right edge sits 6 pixels left of the selection's, never left of 0; it goes below
  // if it fits, else above, else inside near the top: on a screen 1080 high a bottom of 1060 needs
  // 1094, so it goes above when top is at least 34.
  const int left = std::max(0, FSelection.right() - kPanelWidth - 6);
  int top;
  if (FSelection.bottom() + 6 + kPanelHeight <= height())
    top = FSelection.bottom() + 6;
  else if (FSelection.top() - kPanelHeight - 6 >= 0)
    top = FSelection.top() - kPanelHeight - 6;
  else
    top = FSelection.top() + 6;
  FPanel->move(left, top);
  FPanel->show();
}

void TfrmScreenShots::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The grab is drawn at 150/255 over black to dim it; the hovered window and the selection are
  // drawn again from it at full opacity, so they stand out.
  painter.fillRect(rect(), Qt::black);
  painter.setOpacity(150.0 / 255);
  painter.drawImage(0, 0, FCapture);
  painter.setOpacity(1);
  const QPoint cursor = mapFromGlobal(QCursor::pos());

  if (FState == stHover && !FHoverRect.isEmpty()) {
    painter.drawImage(FHoverRect.topLeft(), FCapture, FHoverRect);
    painter.setPen(QPen(kOrange, 4));
    painter.drawRect(FHoverRect);
  }
  // The panel is placed here so it follows the selection on every repaint.
  if (FState == stSelected)
    PlaceToolPanel();
  else
    FPanel->hide();
  // QRect() marks no selection; the one-pixel rectangle a press starts is not null and is drawn.
  if (FState != stHover && !FSelection.isNull()) {
    painter.drawImage(FSelection.topLeft(), FCapture, FSelection);
    // The frame stays visible at the screen's edges.
    const QRect frame(QPoint(std::max(FSelection.left(), 1), std::max(FSelection.top(), 1)),
                      QPoint(std::min(FSelection.right(), width() - 2),
                             std::min(FSelection.bottom(), height() - 2)));
    painter.setPen(QPen(kOrange, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(frame);
    UpdateHandles();
    for (const QRect& handle : FHandleRects)
      painter.fillRect(handle, kOrange);
    DrawInfoBox(painter, cursor);
  }
  DrawMagnifier(painter, cursor);
}

void TfrmScreenShots::DrawInfoBox(QPainter& APainter, const QPoint& ACursor) {
  int left = FSelection.left() + 6;
  // The box goes 6 pixels right of the selection's left edge unless it would pass the screen's
  // right edge, then to the left of it; it sits 64 pixels above, 6 more than its own 58, moves
  // higher past a panel placed above, and goes inside the selection when no room is left above.
  if (FSelection.left() + kInfoWidth + 6 > width()) left = FSelection.left() - kInfoWidth - 6;
  int top = FSelection.top() - 64;
  if (FPanel->isVisible() && FPanel->y() < FSelection.top()) top -= kPanelHeight + 6;
  if (top < 0) top = FSelection.top() + 6;
  FInfo = QRect(left, top, kInfoWidth, kInfoHeight);
  APainter.setOpacity(80.0 / 255);
  APainter.fillRect(FInfo, kOrange);
  APainter.setOpacity(1);
  const QPoint global = mapToGlobal(ACursor);
  const QRgb pixel = CapturePixel(ACursor);
  FInfoLines = {
      QStringLiteral("Selected Region: %1\u00D7%2")
          .arg(FSelection.right() - FSelection.left() + 1)
          .arg(FSelection.bottom() - FSelection.top() + 1),
      QStringLiteral("Cursor Position: (X: %1, Y: %2)").arg(global.x()).arg(global.y()),
      QStringLiteral("RGB: (%1, %2, %3)").arg(qRed(pixel)).arg(qGreen(pixel)).arg(qBlue(pixel))};
  QFont bold = font();
  bold.setBold(true);
  APainter.setFont(bold);
  APainter.setPen(Qt::white);
  const int ascent = QFontMetrics(bold).ascent();
  for (int i = 0; i < 3; ++i)
    APainter.drawText(left + 3, top + 3 + 17 * i + ascent, FInfoLines[i]);
}

void TfrmScreenShots::DrawMagnifier(QPainter& APainter, const QPoint& ACursor) {
  // The magnifier sits 15 right of and 25 below the pointer, and moves 20 pixels past the other
  // side near the right or bottom edge.
  QPoint at = ACursor + QPoint(15, 25);
  if (at.y() + kMagnifierSize > height()) at.ry() -= kMagnifierSize + 20;
  if (at.x() + kMagnifierSize > width()) at.rx() -= kMagnifierSize + 20;
  FMagnifier = QRect(at, QSize(kMagnifierSize, kMagnifierSize));
  const QRect zoom(at, QSize(kMagnifierSize, kMagnifierZoomHeight));
  // A 20 by 20 square around the pointer is scaled into the 130 by 100 zoom area, 6.5 times wide
  // and 5 times high.
  const QRect source(ACursor - QPoint(kMagnifierSource / 2, kMagnifierSource / 2),
                     QSize(kMagnifierSource, kMagnifierSource));
  APainter.fillRect(zoom, Qt::black);
  APainter.drawImage(zoom, FCapture, source);
  APainter.setPen(QPen(kOrange, 4));
  // An orange horizontal and an orange vertical line cross the zoom area.
  APainter.drawLine(at.x() + 4, at.y() + 52, at.x() + kMagnifierSize - 4, at.y() + 52);
  APainter.drawLine(at.x() + 67, at.y() + 4, at.x() + 67, at.y() + kMagnifierZoomHeight - 4);
  APainter.setPen(QPen(palette().color(QPalette::Dark), 1));
  APainter.setBrush(Qt::NoBrush);
  APainter.drawRect(zoom.adjusted(0, 0, -1, -1));

  // The 30-pixel strip below the zoom shows the grab at its own place, darkened, under the two
  // text lines.
  const QRect label(at.x(), at.y() + kMagnifierZoomHeight, kMagnifierSize,
                    kMagnifierSize - kMagnifierZoomHeight);
  APainter.drawImage(label, FCapture, label);
  APainter.setOpacity(80.0 / 255);
  APainter.fillRect(label, Qt::black);
  APainter.setOpacity(1);
  const QRgb pixel = CapturePixel(ACursor);
  APainter.setPen(Qt::white);
  APainter.setFont(font());
  const int ascent = QFontMetrics(font()).ascent();
  // Both corners lie inside: the hovered window's size counts them both.
  const int hoverWidth = FHoverRect.isEmpty() ? 0 : FHoverRect.right() - FHoverRect.left() + 1;
  const int hoverHeight = FHoverRect.isEmpty() ? 0 : FHoverRect.bottom() - FHoverRect.top() + 1;
  // The region line gives the hovered window's size, 0×0 when no window is hovered.
  FMagnifierLines = {
      QStringLiteral("%1: %2\u00D7%3")
          .arg(QStringLiteral("Region"))
          .arg(hoverWidth)
          .arg(hoverHeight),
      QStringLiteral("RGB: (%1, %2, %3)").arg(qRed(pixel)).arg(qGreen(pixel)).arg(qBlue(pixel))};
  APainter.drawText(label.x() + 3, label.y() + 1 + ascent, FMagnifierLines[0]);
  APainter.drawText(label.x() + 3, label.y() + 15 + ascent, FMagnifierLines[1]);
}

void TfrmScreenShots::SBPrintClick() {
  // The region shown in the information box: both corners are in it.
  const int width = FSelection.right() - FSelection.left() + 1;
  const int height = FSelection.bottom() - FSelection.top() + 1;
  // Each setText runs the edit's change handler, which stores the value; a selection from left 100
  // to right 499 gives width 400.
  if (FEdits.Left) FEdits.Left->setText(QString::number(FSelection.left()));
  if (FEdits.Top) FEdits.Top->setText(QString::number(FSelection.top()));
  if (FEdits.Width) FEdits.Width->setText(QString::number(width));
  if (FEdits.Height) FEdits.Height->setText(QString::number(height));
  if (FEdits.ShowStatus)
    FEdits.ShowStatus(
        QStringLiteral("Recorder Status: select region %1 x %2").arg(width).arg(height));
  // Hidden, not destroyed: the picker stays in TRegionSelection until the next select press
  // replaces it.
  hide();
}
