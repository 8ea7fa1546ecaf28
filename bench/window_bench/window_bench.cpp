// What a user of the window waits for, against the batch program on the same folder in
// the same run:
//   window_bench FOLIDEX_BINARY HOME TREE [RUNS]
// For each run: the window scan from StartSearch until the filled tree and list have
// been painted, the batch scan's wall time, and the longest gap between two ticks of a
// 10 ms timer on the window thread during the scan and the half second after it (how
// long the window could not repaint). Then, on the last catalogue: its load from a
// catalogue file to the painted result, a delete of 10,000 selected rows (scattered:
// every other row of the largest list, or all its rows when it has fewer), each with
// its longest gap, and the time from Stop to the painted end of a scan and of a load.
// Medians and the window/batch ratio close the output.
#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "app/startup.h"
#include "platform/memory.h"
#include "catalogue/catalogue_file.h"
#include "ui/error_box.h"
#include "ui/main_window.h"
#include "ui/status_window.h"

using namespace folidex;

namespace {

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}


// The longest gap between ticks of a 10 ms timer on the window thread.
class Heartbeat {
 public:
  Heartbeat() {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const qint64 now = clock_.elapsed();
      longest_ = std::max(longest_, now - last_);
      last_ = now;
    });
  }
  void Start() {
    clock_.start();
    last_ = 0;
    longest_ = 0;
    timer_.start();
  }
  qint64 Stop() {
    // A gap still open counts too.
    longest_ = std::max(longest_, clock_.elapsed() - last_);
    timer_.stop();
    return longest_;
  }

 private:
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 last_ = 0, longest_ = 0;
};

// Notes when the views' viewports have painted.
class PaintWatch : public QObject {
 public:
  PaintWatch(QTreeView* tree, QTreeView* list) : tree_(tree), list_(list) {
    tree_->viewport()->installEventFilter(this);
    list_->viewport()->installEventFilter(this);
  }
  void Arm() { treePainted_ = listPainted_ = false; }
  bool BothPainted() const { return treePainted_ && listPainted_; }
  // Runs the event loop until both views (or the list alone) have painted after Arm
  // (or timeout ms).
  bool WaitBoth(int timeout, bool listOnly = false) {
    QElapsedTimer t;
    t.start();
    auto done = [&] { return listOnly ? listPainted_ : BothPainted(); };
    while (!done() && t.elapsed() < timeout) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      if (watched == tree_->viewport()) treePainted_ = true;
      if (watched == list_->viewport()) listPainted_ = true;
    }
    return false;
  }

 private:
  QTreeView* tree_;
  QTreeView* list_;
  bool treePainted_ = false, listPainted_ = false;
};

// Lets the event loop run for ms (timers, repaints) while the heartbeat counts.
void Settle(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

}  // namespace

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
  if (!QTest::qWaitForWindowExposed(&window)) std::fprintf(stderr, "window not exposed\n");
  auto* treeView = window.findChild<QTreeView*>("TreeView1");
  auto* listView = window.findChild<QTreeView*>("ListView1");
  PaintWatch painted(treeView, listView);
  // Armed when the scan's result is handed to the views, not after the wait for that
  // signal returns: the views may already have painted by then, and the wait for a
  // paint that has been would run into its time limit.
  QObject::connect(&window, &TMainWindow::SearchFinished, &painted, [&painted] { painted.Arm(); });
  Heartbeat beat;

  // A scan from the window to the painted result; returns seconds, sets the longest gap
  // (scan and the half second after it).
  auto windowScan = [&](qint64& gap) {
    QSignalSpy done(&window, &TMainWindow::SearchFinished);
    QElapsedTimer t;
    t.start();
    beat.Start();
    window.StartSearch(tree);
    done.wait(600000);
    if (!painted.WaitBoth(10000)) std::fprintf(stderr, "the views did not paint within 10 s\n");
    const double s = t.elapsed() / 1000.0;
    Settle(500);
    gap = beat.Stop();
    return s;
  };

  std::vector<double> windowTimes, batchTimes, gaps;
  for (int r = 0; r < runs; ++r) {
    qint64 gap = 0;
    const double w = windowScan(gap);
    QElapsedTimer b;
    b.start();
    QProcess batch;
    batch.start(binary, {"--home", QString::fromStdString(home), "--scan=" + QString::fromStdString(tree),
                         "--summary"});
    batch.waitForFinished(600000);
    const double bt = b.elapsed() / 1000.0;
    windowTimes.push_back(w);
    batchTimes.push_back(bt);
    gaps.push_back(static_cast<double>(gap));
    std::printf("run %d: window %.3f s (to painted, %d rows shown), batch %.3f s, longest window pause %lld ms, "
                "window memory %.0f MiB\n",
                r + 1, w, listView->model()->rowCount(), bt, static_cast<long long>(gap), ResidentMemoryMiB());
    std::fflush(stdout);
  }

  // Load: the catalogue of the last scan, written to a file and opened again.
  QTemporaryDir work;
  const std::string file = work.path().toStdString() + "/bench.fdx";
  WriteCatalogueFile(window.CurrentCatalogue(), file);
  double loadSeconds = 0;
  qint64 loadGap = 0;
  {
    QElapsedTimer t;
    t.start();
    beat.Start();
    const bool opened = window.OpenCatalogue(file);
    painted.Arm();
    painted.WaitBoth(10000);
    loadSeconds = t.elapsed() / 1000.0;
    Settle(500);
    loadGap = beat.Stop();
    std::printf("load: %s %.3f s to painted (%lld entries), longest window pause %lld ms\n",
                opened ? "opened" : "FAILED", loadSeconds,
                static_cast<long long>(window.CurrentCatalogue().EntryTotal), static_cast<long long>(loadGap));
  }

  // Delete of 10,000 selected rows of the largest list: every other row where it has
  // 20,000 or more, else its first 10,000 (or all).
  {
    DirNode* largest = nullptr;
    window.CurrentCatalogue().Root->ForEachPreOrder([&](DirNode& n) {
      if (n.Entries && (!largest || n.Entries->Count() > largest->Entries->Count())) largest = &n;
    });
    auto* treeModel = treeView->model();
    // The largest list's node: walk down from the root by the nodes' parents.
    std::vector<const DirNode*> path;
    for (const DirNode* n = largest; n; n = n->Parent) path.push_back(n);
    QModelIndex at = treeModel->index(0, 0);
    for (size_t k = path.size() - 1; k-- > 0;) {
      const DirNode* want = path[k];
      const DirNode* parent = path[k + 1];
      for (size_t c = 0; c < parent->Children.size(); ++c)
        if (parent->Children[c].get() == want) at = treeModel->index(static_cast<int>(c), 0, at);
    }
    treeView->setCurrentIndex(at);
    QCoreApplication::processEvents();
    const int rows = listView->model()->rowCount();
    const int step = rows >= 20000 ? 2 : 1;
    QItemSelection selection;
    int chosen = 0;
    for (int r = 0; r < rows && chosen < 10000; r += step, ++chosen)
      selection.select(listView->model()->index(r, 0), listView->model()->index(r, 4));
    listView->selectionModel()->select(selection, QItemSelectionModel::Select);
    painted.Arm();
    painted.WaitBoth(2000);
    QElapsedTimer t;
    t.start();
    beat.Start();
    window.DeleteSelected();
    painted.Arm();
    // The tree is painted again only when folders went.
    painted.WaitBoth(10000, /*listOnly=*/true);
    const double s = t.elapsed() / 1000.0;
    Settle(500);
    const qint64 gap = beat.Stop();
    std::printf("delete of %d selected rows (of %d, every %s row): %.3f s to painted, longest window pause %lld ms\n",
                chosen, rows, step == 2 ? "other" : "", s, static_cast<long long>(gap));
  }

  // Stop: press the progress window's Stop early in a scan, then early in a load.
  qint64 stopScanMs = -1, stopLoadMs = -1;
  {
    QSignalSpy done(&window, &TMainWindow::SearchFinished);
    window.StartSearch(tree);
    QElapsedTimer stopClock;
    QTimer::singleShot(150, [&] {
      stopClock.start();
      window.StatusWindow()->findChild<QPushButton*>("btnStop")->click();
    });
    done.wait(600000);
    painted.WaitBoth(10000);
    stopScanMs = stopClock.isValid() ? stopClock.elapsed() : -1;
  }
  {
    QElapsedTimer stopClock;
    QTimer::singleShot(30, [&] {
      stopClock.start();
      window.StatusWindow()->findChild<QPushButton*>("btnStop")->click();
    });
    QElapsedTimer t;
    t.start();
    window.OpenCatalogue(file);
    painted.Arm();
    painted.WaitBoth(2000);
    stopLoadMs = stopClock.isValid() ? stopClock.elapsed() : -1;
    std::printf("stopped load: returned after %.3f s\n", t.elapsed() / 1000.0);
  }

  const double ratio = Median(windowTimes) / std::max(Median(batchTimes), 1e-9);
  std::printf("median window scan %.3f s (to painted), median batch scan %.3f s, ratio %.3f (target <= 1.1)\n",
              Median(windowTimes), Median(batchTimes), ratio);
  std::printf("longest window pause: scan (median of runs) %.0f ms, load %lld ms (target <= 100)\n",
              Median(gaps), static_cast<long long>(loadGap));
  std::printf("Stop to painted end: scan %lld ms, load %lld ms (target <= 500; -1: ended before Stop)\n",
              static_cast<long long>(stopScanMs), static_cast<long long>(stopLoadMs));
  window.close();
  return 0;
}
