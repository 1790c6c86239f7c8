// A window whose controls follow its size. The controls keep the absolute
// places that form1.ui gives them at the window's default size; a larger or
// smaller window moves each edge of a control by its share of the difference,
// so the default size shows the designed layout pixel for pixel and every
// other size is derived from it. The window's first show also fits it to the
// screen it opens on.
#pragma once

#include <QMargins>
#include <QObject>
#include <QRect>
#include <QSize>
#include <vector>

class QWidget;

namespace zhuvi {

// The part of the window's extra room (when it is larger than by default) and
// of its missing room (when smaller) by which one edge of a control moves.
struct EdgeShare {
  double growing = 0;
  double shrinking = 0;
};

inline constexpr EdgeShare kStays{0, 0};
inline constexpr EdgeShare kFollows{1, 1};
// Stays where it is in a larger window, moves with the window's far edge in a
// smaller one: for controls that have free room above or left of them.
inline constexpr EdgeShare kGivesWay{0, 1};
// A part of the room, as for boxes that share it or a label centred under them.
inline constexpr EdgeShare Fraction(double share) {
  return {share, share};
}

// How each edge of one control follows the window. When both edges of an
// axis have the same share the control only moves on it and keeps its own
// size there (a label keeps the size of its caption); otherwise its size
// changes by the difference.
struct PlacementRule {
  QWidget* control;
  EdgeShare left, right, top, bottom;
};

// The window's frame position and client size that fit the available
// geometry of a screen, all in the screen's coordinates: the same as
// `client` when its frame lies wholly inside `available`; else no larger
// than needed to fit and no smaller than `minimum`, moved inside
// `available`, and, when even `minimum` does not fit, at the available
// area's top left so that the title bar can be reached.
QRect FitOnScreen(const QRect& client, const QMargins& frame, const QSize& minimum,
                  const QRect& available);

// Places the window's controls by their rules whenever the window changes
// size, sets the window's minimum size, and fits the window to its screen at
// its first show. Made after the controls stand at their default places and
// the window has its default size and position; a child of the window.
class FormLayout : public QObject {
 public:
  FormLayout(QWidget& window, QSize minimum, std::vector<PlacementRule> rules);

  // A control added later, standing at its default place; a control without
  // a rule keeps its place and size.
  void Add(const PlacementRule& rule);
  // Puts every control where its rule places it for this client size (no
  // smaller than the minimum).
  void Place(QSize size);

  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Placed {
    PlacementRule rule;
    QRect home;  // at the default size
  };

  // The frame's margins as the window system tells them: none on X11 until
  // the window manager has framed the window.
  QMargins KnownFrame() const;
  // Fits the size and position asked for at the first show to the screen
  // they lie on, with this frame.
  void FitOnItsScreen(const QMargins& frame, bool frameKnown);

  QWidget& window_;
  QSize defaultSize_;
  QSize minimum_;
  std::vector<Placed> placed_;
  bool shown_ = false;
  QPoint wantedFrameTopLeft_;
  QSize wantedSize_;
  // The first fit guessed the frame; it is fitted again once the frame is known.
  bool frameGuessed_ = false;
  // The window no longer stands as asked: a later fit applies even when the
  // asked size and place turn out to fit.
  bool refitted_ = false;
};

}  // namespace zhuvi
