#include "ui/form_layout.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <utility>

namespace zhuvi {
namespace {

// A frame as thick as common desktops draw it, in the screen's pixels: a
// title bar and thin borders.
constexpr QMargins kLikelyFrame{4, 30, 4, 4};
// Margins beyond this are not a frame.
constexpr int kThickestFrame = 200;

// How far an edge with this share moves when the window is `extra` pixels
// larger (or, negative, smaller) than by default. Edges with equal shares
// move alike, so boxes that share an edge keep sharing it.
int Offset(const EdgeShare& share, int extra) {
  const double part = extra >= 0 ? share.growing : share.shrinking;
  return static_cast<int>(std::lround(extra * part));
}

bool SameShare(const EdgeShare& a, const EdgeShare& b) {
  return a.growing == b.growing && a.shrinking == b.shrinking;
}

// The start of a span of `length` moved inside [low, low + extent) as far as
// it goes, its start kept inside when the span is longer.
int MovedInside(int start, int length, int low, int extent) {
  start = std::min(start, low + extent - length);
  return std::max(start, low);
}

}  // namespace

QRect FitOnScreen(const QRect& client, const QMargins& frame, const QSize& minimum,
                  const QRect& available) {
  const int frameWidth = frame.left() + frame.right();
  const int frameHeight = frame.top() + frame.bottom();
  const int width =
      std::max(minimum.width(), std::min(client.width(), available.width() - frameWidth));
  const int height =
      std::max(minimum.height(), std::min(client.height(), available.height() - frameHeight));
  const int left = MovedInside(client.left() - frame.left(), width + frameWidth, available.left(),
                               available.width());
  const int top = MovedInside(client.top() - frame.top(), height + frameHeight, available.top(),
                              available.height());
  return QRect(left + frame.left(), top + frame.top(), width, height);
}

FormLayout::FormLayout(QWidget& window, QSize minimum, std::vector<PlacementRule> rules)
    : QObject(&window), window_(window), defaultSize_(window.size()), minimum_(minimum) {
  for (const PlacementRule& rule : rules) Add(rule);
  window_.setMinimumSize(minimum_);
  window_.installEventFilter(this);
}

void FormLayout::Add(const PlacementRule& rule) {
  placed_.push_back({rule, rule.control->geometry()});
}

void FormLayout::Place(QSize size) {
  const int dx = std::max(size.width(), minimum_.width()) - defaultSize_.width();
  const int dy = std::max(size.height(), minimum_.height()) - defaultSize_.height();
  for (const auto& [rule, home] : placed_) {
    const int left = home.left() + Offset(rule.left, dx);
    const int top = home.top() + Offset(rule.top, dy);
    // The home's width and height plus the far edge's offset less the near one's.
    const int width = SameShare(rule.left, rule.right)
                          ? rule.control->width()
                          : home.width() + Offset(rule.right, dx) - Offset(rule.left, dx);
    const int height = SameShare(rule.top, rule.bottom)
                           ? rule.control->height()
                           : home.height() + Offset(rule.bottom, dy) - Offset(rule.top, dy);
    rule.control->setGeometry(left, top, width, height);
  }
}

QMargins FormLayout::KnownFrame() const {
  const QWindow* handle = window_.windowHandle();
  const QMargins frame = handle ? handle->frameMargins() : QMargins();
  // While the window manager reparents the window, X11 briefly reports
  // margins that are no frame at all.
  const int thickest = std::max({frame.left(), frame.top(), frame.right(), frame.bottom()});
  const int thinnest = std::min({frame.left(), frame.top(), frame.right(), frame.bottom()});
  if (thinnest < 0 || thickest > kThickestFrame) return QMargins();
  return frame;
}

void FormLayout::FitOnItsScreen(const QMargins& frame, bool frameKnown) {
  const QRect wanted(wantedFrameTopLeft_ + QPoint(frame.left(), frame.top()), wantedSize_);
  const QRect outer = wanted.marginsAdded(frame);
  QScreen* screen = QGuiApplication::screenAt(outer.center());
  if (!screen) screen = QGuiApplication::screenAt(outer.topLeft());
  if (!screen) screen = window_.screen();
  if (!screen) return;
  const QRect fitted = FitOnScreen(wanted, frame, minimum_, screen->availableGeometry());
  if (fitted == wanted && !refitted_) return;  // it stands as it was asked to
  refitted_ = true;
  if (frameKnown) {
    window_.resize(fitted.size());
    window_.move(fitted.topLeft() - QPoint(frame.left(), frame.top()));
  } else {
    // Qt takes a position set now as the client area's, the frame unknown.
    window_.setGeometry(fitted);
  }
}

bool FormLayout::eventFilter(QObject* watched, QEvent* event) {
  if (watched != &window_) return false;
  // Once the window manager has framed the window, whichever event comes
  // first fits it by its real frame, unless the user has maximised it.
  if (frameGuessed_ && !KnownFrame().isNull()) {
    frameGuessed_ = false;
    if (window_.windowState() == Qt::WindowNoState) FitOnItsScreen(KnownFrame(), true);
  }
  switch (event->type()) {
    case QEvent::Resize:
      Place(window_.size());
      break;
    case QEvent::Show: {
      if (shown_) break;
      shown_ = true;
      if (window_.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) break;
      wantedFrameTopLeft_ = window_.pos();
      wantedSize_ = window_.size();
      const QMargins known = KnownFrame();
      frameGuessed_ = known.isNull() && !window_.windowFlags().testFlag(Qt::FramelessWindowHint);
      FitOnItsScreen(frameGuessed_ ? kLikelyFrame : known, !frameGuessed_);
      break;
    }
    default:
      break;
  }
  return false;
}

}  // namespace zhuvi
