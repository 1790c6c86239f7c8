// The rewrite command in the real window (offscreen): the engine's rebuild
// plus everything the window does around it, and how often it repaints.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEvent>
#include <QPushButton>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "bench_data.h"
#include "ui/form1.h"
#include "ui/toolkit.h"

namespace zhuvi::bench {
namespace {

QApplication& Application() {
  // QApplication keeps references to argc and argv, so they must live as long as it does; hence
  // the statics.
  static int argc = 1;
  static char name[] = "zhuvi_bench";
  static char* argv[] = {name, nullptr};
  static std::unique_ptr<QApplication> application = [] {
    // Qt picks its platform while QApplication is constructed, so the variable has to be set
    // before that. A value already in the environment wins.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    auto app = std::make_unique<QApplication>(argc, argv);
    PrepareApplication(*app);
    return app;
  }();
  return *application;
}

// The moments at which any control of one window is painted.
class PaintWatch : public QObject {
 public:
  // A filter on the application sees the events of every widget in the GUI thread, so child
  // controls need no filters of their own; eventFilter picks out those of the one window.
  explicit PaintWatch(QWidget& window) : window_(window) { qApp->installEventFilter(this); }
  ~PaintWatch() override { qApp->removeEventFilter(this); }

  void Start() {
    last_ = Clock::now();
    longest_ = Clock::duration::zero();
  }
  // The longest stretch without a paint since Start, up to now.
  double LongestGapMs() {
    // Closes the stretch still running, so a click that paints nothing counts in full. With paints
    // at 10 and 50 ms and this call at 60 ms, the result is 40.
    Note();
    return std::chrono::duration<double, std::milli>(longest_).count();
  }
  int64_t Paints() const { return paints_; }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == &window_) {
      Note();
      ++paints_;
    }
    // False lets the event go on to its widget; true would swallow the paint.
    return false;
  }

 private:
  using Clock = std::chrono::steady_clock;
  void Note() {
    const Clock::time_point now = Clock::now();
    longest_ = std::max(longest_, now - last_);
    last_ = now;
  }

  QWidget& window_;
  Clock::time_point last_;
  Clock::duration longest_{};
  int64_t paints_ = 0;
};

void BM_RewriteWindow(benchmark::State& state) {
  Application();
  const Prepared& data = Data();
  Place place(Mode::kDisk, data.arx, data.fc);
  PhraseMemory memory(place.Fs());
  std::string error;
  // The reporter keeps the message instead of showing it, so that a failed rewrite can be reported
  // once the loop is over. It refers to the local error, so the previous reporter must be put back
  // before this function returns.
  const ErrorReporter previous =
      SetErrorReporter([&](QWidget*, const QString& message) { error = message.toStdString(); });
  double longestGap = 0;
  int64_t paints = 0;
  {
    TForm1 window(memory, std::string());
    window.show();
    // Gets the first paints of the new window out of the way before the watch starts counting.
    ProcessPendingEvents();
    PaintWatch watch(window);
    for (auto _ : state) {
      watch.Start();
      window.Button1->click();
      longestGap = std::max(longestGap, watch.LongestGapMs());
      state.PauseTiming();
      // Paints made here add to the paint count but not to the gap, which was read above and
      // starts anew with the next Start.
      ProcessPendingEvents();  // the final repaint, as the loop would do it
      state.ResumeTiming();
    }
    paints = watch.Paints();
  }
  SetErrorReporter(previous);
  state.counters["longest_paint_gap_ms"] = longestGap;
  state.counters["paints"] =
      benchmark::Counter(static_cast<double>(paints), benchmark::Counter::kAvgIterations);
  if (!error.empty()) state.SkipWithError(error.c_str());
  // The rewrite must reproduce the prepared index byte for byte, or the timing is thrown out.
  if (place.Contents(kIndexFileName) != data.fc) state.SkipWithError("the index differs");
}

}  // namespace

void RegisterWindowBenchmarks() {
  benchmark::RegisterBenchmark("BM_RewriteWindow/disk", BM_RewriteWindow)
      ->Unit(benchmark::kMillisecond);
}

}  // namespace zhuvi::bench
