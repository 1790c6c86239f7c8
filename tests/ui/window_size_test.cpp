// The window at other sizes than its default: the memos take the room, the
// other controls keep theirs, the smallest size shows everything, and the
// first show fits the screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>
#include <map>
#include <string>
#include <utility>

#include "testing/memory_file_system.h"
#include "ui/form_layout.h"
#include "ui_test_support.h"

namespace zhuvi::uitest {
namespace {

constexpr QSize kDefaultSize{697, 512};
// Room for a window frame: the borders, and a title bar too.
constexpr int kFrameWidth = 10;
constexpr int kFrameHeight = 40;

std::string Name(const QWidget* w) {
  return w->objectName().toStdString();
}

// Every control of the window by name, with its geometry.
std::map<std::string, QRect> Places(const TForm1& form) {
  std::map<std::string, QRect> places;
  for (const QWidget* w : form.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    places[Name(w)] = w->geometry();
  }
  return places;
}

// The pairs of controls that overlap, each with the rectangle they share.
std::map<std::pair<std::string, std::string>, QRect> Overlaps(const TForm1& form) {
  std::map<std::pair<std::string, std::string>, QRect> overlaps;
  const auto places = Places(form);
  for (auto a = places.begin(); a != places.end(); ++a) {
    for (auto b = std::next(a); b != places.end(); ++b) {
      if (a->second.intersects(b->second)) {
        overlaps[{a->first, b->first}] = a->second.intersected(b->second);
      }
    }
  }
  return overlaps;
}

// The labels size themselves to their captions, and the layout's room is that
// of the window's design font. A system without it (Wine has no MS Sans
// Serif) draws them so much wider that they reach where the memos grow.
std::string LabelsWiderThanDesigned(const TForm1& form) {
  const std::pair<const QLabel*, int> designed[] = {{form.Label1, 115}, {form.Label3, 123}};
  for (const auto& [label, width] : designed) {
    if (label->width() > width * 13 / 10) {
      return label->objectName().toStdString() + " is " + std::to_string(label->width()) +
             " pixels wide, designed for " + std::to_string(width);
    }
  }
  return {};
}

class WindowSize : public ::testing::Test {
 protected:
  void SetUp() override {
    program = std::make_unique<Program>(fs);
    form = &program->Form();
    form->showNormal();
    const std::string wider = LabelsWiderThanDesigned(*form);
    if (!wider.empty()) GTEST_SKIP() << "the window's design font is missing: " << wider;
    defaults = Places(*form);
    defaultOverlaps = Overlaps(*form);
  }

  void Resize(QSize size) {
    form->resize(size);
    QApplication::processEvents();
  }

  // The controls that overlap are those that overlap at the default size, by
  // no more than they do there in the other direction of a shared edge.
  void ExpectNoNewOverlaps() {
    for (const auto& [pair, shared] : Overlaps(*form)) {
      SCOPED_TRACE(pair.first + " over " + pair.second);
      ASSERT_TRUE(defaultOverlaps.count(pair));
      const QRect before = defaultOverlaps.at(pair);
      // Stacked portraits share their whole rectangle; the memos' edges one row.
      if (before.height() == 1) {
        EXPECT_EQ(shared.height(), 1);
      }
      if (before.width() == 1) {
        EXPECT_EQ(shared.width(), 1);
      }
    }
  }

  void ExpectEveryControlWhole() {
    for (const auto& [name, place] : Places(*form)) {
      SCOPED_TRACE(name);
      EXPECT_TRUE(form->rect().contains(place))
          << place.x() << "," << place.y() << " " << place.width() << "x" << place.height();
    }
  }

  MemoryFileSystem fs;
  std::unique_ptr<Program> program;
  TForm1* form = nullptr;
  std::map<std::string, QRect> defaults;
  std::map<std::pair<std::string, std::string>, QRect> defaultOverlaps;
};

TEST_F(WindowSize, TheFirstShowKeepsTheDefaultWhereTheScreenHoldsIt) {
  const QRect available = form->screen()->availableGeometry();
  if (!available.contains(QRect(64, 15, 697 + kFrameWidth, 512 + kFrameHeight))) {
    GTEST_SKIP() << "the screen is too small to hold the default window";
  }
  EXPECT_EQ(form->size(), kDefaultSize);
  EXPECT_EQ(form->pos(), QPoint(64, 15));
  EXPECT_EQ(defaults.at("Memo1"), QRect(160, 16, 513, 233));
  EXPECT_EQ(defaults.at("Label3").topLeft(), QPoint(344, 464));
}

TEST_F(WindowSize, LargerWindowsGiveTheRoomToTheMemos) {
  const std::string fixed[] = {"Gauge1", "Button1", "Image1", "Label2", "Image2",
                               "Image3", "Image4",  "Image5", "Image6", "Image7",
                               "Image8", "Button2", "Label1"};
  // Odd extras too: the memos must keep sharing their edges however it rounds.
  for (const QSize size : {QSize(698, 513), QSize(701, 515), QSize(900, 700), QSize(1366, 768),
                           QSize(697, 900), QSize(1600, 512)}) {
    SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
    Resize(size);
    ASSERT_EQ(form->size(), size);
    const int dx = size.width() - kDefaultSize.width();
    const int dy = size.height() - kDefaultSize.height();
    for (const std::string& name : fixed) {
      SCOPED_TRACE(name);
      EXPECT_EQ(form->findChild<QWidget*>(QString::fromStdString(name))->geometry(),
                defaults.at(name));
    }
    // The memos: as wide as the window less the same margins, one above the
    // other from the log's top to as far above the window's bottom as before.
    const QRect m1 = form->Memo1->geometry(), m2 = form->Memo2->geometry(),
                m3 = form->Memo3->geometry();
    for (const QRect& memo : {m1, m2, m3}) {
      EXPECT_EQ(memo.left(), 160);
      EXPECT_EQ(memo.width(), 513 + dx);
    }
    EXPECT_EQ(m1.top(), 16);
    EXPECT_EQ(m2.top(), m1.bottom());
    EXPECT_EQ(m3.top(), m2.bottom());
    EXPECT_EQ(m3.bottom(), defaults.at("Memo3").bottom() + dy);
    // The log takes the most of the height; no memo gets less than before.
    EXPECT_GE(m1.height() - 233, m2.height() - 97);
    EXPECT_GE(m1.height() - 233, m3.height() - 97);
    EXPECT_GE(m2.height(), 97);
    EXPECT_GE(m3.height(), 97);
    // The address stays under the memos, centred on them as by default.
    const QRect label3 = form->Label3->geometry();
    EXPECT_EQ(label3.top() - m3.bottom(), defaults.at("Label3").top() - 440);
    EXPECT_NEAR(label3.center().x() - m3.center().x(),
                defaults.at("Label3").center().x() - defaults.at("Memo3").center().x(), 1);
    EXPECT_EQ(label3.size(), form->Label3->sizeHint());
    ExpectEveryControlWhole();
    ExpectNoNewOverlaps();
  }
  // And back: the default places, pixel for pixel.
  Resize(kDefaultSize);
  EXPECT_EQ(Places(*form), defaults);
}

TEST_F(WindowSize, TheSmallestWindowShowsEveryControlWhole) {
  const QSize minimum = form->minimumSize();
  EXPECT_LE(minimum.width(), kDefaultSize.width());
  EXPECT_LE(minimum.height(), kDefaultSize.height());
  // Small enough for a laptop at one and a half times the size, with a title bar.
  EXPECT_LE(minimum.height(), 768 / 1.5 - 60);
  Resize(QSize(200, 150));
  ASSERT_EQ(form->size(), minimum);
  ExpectEveryControlWhole();
  ExpectNoNewOverlaps();
  // Each memo still shows a few lines, the log the most.
  for (const auto& [memo, lines] :
       {std::pair{form->Memo1, 6}, {form->Memo2, 3}, {form->Memo3, 3}}) {
    SCOPED_TRACE(Name(memo));
    EXPECT_GE(memo->viewport()->height(), lines * QFontMetrics(memo->font()).lineSpacing());
    EXPECT_GE(memo->width(), 400);
  }
  // The controls keep their order from top to bottom in the left column.
  EXPECT_LT(form->Button1->geometry().bottom(), form->Image1->geometry().top());
  EXPECT_LT(form->Image1->geometry().bottom(), form->Label2->geometry().top());
  EXPECT_LT(form->Label2->geometry().bottom(), form->Image8->geometry().top());
  EXPECT_LT(form->Image8->geometry().bottom(), form->Button2->geometry().top());
  EXPECT_LT(form->Button2->geometry().bottom(), form->Label1->geometry().top());
  EXPECT_LT(form->Memo3->geometry().bottom(), form->Label3->geometry().top());

  Resize(kDefaultSize);
  EXPECT_EQ(Places(*form), defaults);
}

TEST_F(WindowSize, ButtonsStillAnswerInALargerWindow) {
  Resize(QSize(1200, 800));
  program->Click(form->Button2);
  EXPECT_TRUE(form->Label1->isHidden());
  EXPECT_FALSE(form->Image2->isHidden());
  EXPECT_EQ(form->Image2->geometry(), defaults.at("Image2"));
}

TEST_F(WindowSize, MaximisedTheMemosFillTheScreen) {
  form->showMaximized();
  QApplication::processEvents();
  const QSize size = form->size();
  if (size == kDefaultSize) GTEST_SKIP() << "this platform does not maximise windows";
  EXPECT_EQ(form->Memo1->geometry().right(),
            defaults.at("Memo1").right() + size.width() - kDefaultSize.width());
  ExpectEveryControlWhole();
  ExpectNoNewOverlaps();
  form->showNormal();
  QApplication::processEvents();
  if (form->size() == kDefaultSize) {
    EXPECT_EQ(Places(*form), defaults);
  }
}

// The frame's place and the client size that fit a screen's available area.
struct FitCase {
  const char* what;
  QRect client;
  QMargins frame;
  QRect available;
  QRect fitted;
};

TEST(FitOnScreen, SmallerAndMovedOnlyWhenTheScreenCannotHoldIt) {
  const QSize minimum(600, 400);
  const QMargins frame(1, 13, 1, 3);
  const QRect asked(65, 28, 697, 512);
  const FitCase cases[] = {
      {"fits", asked, frame, QRect(0, 0, 1366, 768), asked},
      {"fits exactly", asked, frame, QRect(64, 15, 699, 528), asked},
      // 1366 x 768 at one and a half times: 910 x 512, a panel of 24 below.
      {"laptop at 1.5", asked, frame, QRect(0, 0, 910, 488), QRect(65, 13, 697, 472)},
      {"a panel on top", asked, frame, QRect(0, 27, 1366, 741), QRect(65, 40, 697, 512)},
      {"narrow", asked, frame, QRect(0, 0, 640, 1024), QRect(1, 28, 638, 512)},
      {"on a second screen", QRect(2000, 100, 697, 512), frame, QRect(1920, 0, 1280, 1024),
       QRect(2000, 100, 697, 512)},
      {"off a second screen's right edge", QRect(2900, 100, 697, 512), frame,
       QRect(1920, 0, 1280, 1024), QRect(3200 - 698, 100, 697, 512)},
      {"left of the screen", QRect(1500, 100, 697, 512), frame, QRect(1920, 0, 1280, 1024),
       QRect(1921, 100, 697, 512)},
      {"not even the minimum fits", asked, frame, QRect(0, 0, 533, 400), QRect(1, 13, 600, 400)},
      {"no frame", QRect(64, 15, 697, 512), QMargins(), QRect(0, 0, 910, 512),
       QRect(64, 0, 697, 512)},
  };
  for (const FitCase& c : cases) {
    SCOPED_TRACE(c.what);
    const QRect fitted = FitOnScreen(c.client, c.frame, minimum, c.available);
    EXPECT_EQ(fitted, c.fitted);
    if (c.available.width() >= minimum.width() + 2 &&
        c.available.height() >= minimum.height() + 16) {
      EXPECT_TRUE(c.available.contains(fitted.marginsAdded(c.frame)));
    }
  }
}

// Along one axis of the screen: the window's default extent and place where
// the screen holds them with room for a frame, else all of it on the screen and no
// smaller than the minimum, else the minimum starting on the screen.
void ExpectFitAlong(const char* axis, int roomForAFrame, int extent, int frameStart,
                    int frameExtent, int defaultStart, int defaultExtent, int minimum,
                    int availableStart, int availableExtent) {
  SCOPED_TRACE(std::string(axis) + ": available " + std::to_string(availableStart) + " +" +
               std::to_string(availableExtent));
  const int availableEnd = availableStart + availableExtent;
  if (defaultStart + defaultExtent + roomForAFrame <= availableEnd) {
    EXPECT_EQ(extent, defaultExtent);
    EXPECT_EQ(frameStart, defaultStart);
  } else if (minimum + roomForAFrame <= availableExtent) {
    EXPECT_GE(extent, minimum);
    EXPECT_LE(extent, defaultExtent);
    EXPECT_GE(frameStart, availableStart);
    EXPECT_LE(frameStart + frameExtent, availableEnd);
  } else {
    EXPECT_EQ(extent, minimum);
    EXPECT_GE(frameStart, availableStart);
    EXPECT_LT(frameStart, availableStart + roomForAFrame);
  }
}

// Run again with the screen made smaller by QT_SCALE_FACTOR (see CMakeLists.txt).
TEST(FirstShow, TheWindowFitsItsScreen) {
  MemoryFileSystem fs;
  Program program(fs);
  TForm1& form = program.Form();
  QApplication::processEvents();
  const QRect available = form.screen()->availableGeometry();
  const QSize minimum = form.minimumSize();
  const QRect frame = form.frameGeometry();
  ExpectFitAlong("x", kFrameWidth, form.width(), frame.left(), frame.width(), 64,
                 kDefaultSize.width(), minimum.width(), available.left(), available.width());
  ExpectFitAlong("y", kFrameHeight, form.height(), frame.top(), frame.height(), 15,
                 kDefaultSize.height(), minimum.height(), available.top(), available.height());
  // The controls fill the size it got.
  EXPECT_EQ(form.Memo3->geometry().right(), form.width() - 1 - (697 - 673));
  EXPECT_EQ(form.Label3->geometry().top(), form.height() - (512 - 464));
}

}  // namespace
}  // namespace zhuvi::uitest
