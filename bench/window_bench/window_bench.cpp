// Responsiveness and cost of a scan from the window, against the batch program on the
// same tree in the same run:
//   window_bench FOLIDEX_BINARY HOME TREE [RUNS]
// Prints, for each run, the window scan's wall time, the batch scan's wall time, the
// longest gap between two ticks of a 10 ms timer on the window thread during the
// window scan (how long the window could not repaint), and at the end the time from
// Stop to the end of a scan. Medians and the window/batch ratio close the output.
#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "app/startup.h"
#include "ui/error_box.h"
#include "ui/main_window.h"
#include "ui/status_window.h"

using namespace folidex;

static double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The resident memory of this process in MiB (VmRSS), to see what the window keeps
// from one scan to the next.
static double ResidentMiB() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      double kb = 0;
      status >> kb;
      return kb / 1024.0;
    }
    status.ignore(1 << 20, '\n');
  }
  return 0;
}

int main(int argc, char** argv) {
  qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  if (argc < 4) {
    std::fprintf(stderr, "usage: window_bench FOLIDEX_BINARY HOME TREE [RUNS]\n");
    return 2;
  }
  const QString binary = argv[1];
  const std::string home = argv[2], tree = argv[3];
  const int runs = argc > 4 ? std::atoi(argv[4]) : 5;

  TWindowErrorBox box;
  box.ShowBoxes = false;
  TProgramStart start(home, box);
  start.ReadSettings();
  start.CreateTemp();
  start.Sets.General.AutoSave = false;
  TMainWindow window(start, box);
  window.show();

  QElapsedTimer tickClock;
  qint64 lastTick = 0, maxGap = 0;
  QTimer ticker;
  ticker.setInterval(10);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    const qint64 now = tickClock.elapsed();
    maxGap = std::max(maxGap, now - lastTick);
    lastTick = now;
  });

  std::vector<double> windowTimes, batchTimes, gaps;
  for (int r = 0; r < runs; ++r) {
    QSignalSpy done(&window, &TMainWindow::SearchFinished);
    QElapsedTimer t;
    t.start();
    tickClock.start();
    lastTick = 0;
    maxGap = 0;
    ticker.start();
    window.StartSearch(tree);
    done.wait(600000);
    ticker.stop();
    const double w = t.elapsed() / 1000.0;

    QElapsedTimer b;
    b.start();
    QProcess batch;
    batch.start(binary, {"--home", QString::fromStdString(home), "--scan=" + QString::fromStdString(tree),
                         "--summary"});
    batch.waitForFinished(600000);
    const double bt = b.elapsed() / 1000.0;
    windowTimes.push_back(w);
    batchTimes.push_back(bt);
    gaps.push_back(static_cast<double>(maxGap));
    std::printf("run %d: window %.3f s, batch %.3f s, longest window pause %lld ms, window memory %.0f MiB\n",
                r + 1, w, bt, static_cast<long long>(maxGap), ResidentMiB());
    std::fflush(stdout);
  }

  // Stop: press the progress window's Stop early in a scan.
  QSignalSpy done(&window, &TMainWindow::SearchFinished);
  window.StartSearch(tree);
  QElapsedTimer stopClock;
  QTimer::singleShot(150, [&] {
    stopClock.start();
    window.StatusWindow()->findChild<QPushButton*>("btnStop")->click();
  });
  done.wait(600000);
  const qint64 stopMs = stopClock.isValid() ? stopClock.elapsed() : -1;

  const double ratio = Median(windowTimes) / std::max(Median(batchTimes), 1e-9);
  std::printf("median window scan %.3f s, median batch scan %.3f s, ratio %.3f (target <= 1.1)\n",
              Median(windowTimes), Median(batchTimes), ratio);
  std::printf("longest window pause (median of runs) %.0f ms (target <= 100), Stop to end %lld ms "
              "(target <= 500)\n", Median(gaps), static_cast<long long>(stopMs));
  window.close();
  return 0;
}
