// The main window and the progress window driven by control name, offscreen.
#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QDialog>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QAbstractItemModelTester>
#include <QItemSelectionModel>
#include <QTreeView>

#include <atomic>
#include <thread>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/startup.h"
#include "catalogue/catalogue_file.h"
#include "core/entry.h"
#include "core/scanner.h"
#include "localisation/language.h"
#include "test_files.h"
#include "ui/error_box.h"
#include "ui/job_progress.h"
#include "ui/main_window.h"
#include "ui/status_window.h"
#include "ui/window_texts.h"

using namespace folidex;
namespace fs = std::filesystem;

namespace {

using test::WriteFile;

// A window over a fresh program folder; messages are collected instead of shown.
struct Fixture {
  // Program folder for this window; it is deleted with the fixture unless auto-removal is turned
  // off, as placementIsStored does to read the written ini afterwards.
  QTemporaryDir home;
  TWindowErrorBox box;
  std::unique_ptr<TProgramStart> start;
  std::unique_ptr<TMainWindow> window;
  QStringList messages;

  // A non-empty extraSets adds a second option set "Other" to the list and appends the given
  // sections after [Test]; with the default, "Test" is the only set. Test always lists every file
  // (*.*) to depth 9.
  explicit Fixture(const char* extraSets = "") {
    // Errors go to the box without opening dialogs, so a failing step cannot block the offscreen
    // run on a modal box.
    box.ShowBoxes = false;
    box.Listener = nullptr;
    // One option set that lists every file.
    std::ofstream(home.path().toStdString() + "/folidex.ini")
        << (*extraSets ? "[Ini]\r\nCount=2\r\nIni1=Test\r\nIni2=Other\r\nSelected=Test\r\n"
                       : "[Ini]\r\nCount=1\r\nIni1=Test\r\nSelected=Test\r\n")
        << "[Test]\r\nSearchdepth=9\r\nOnlyDirs=0\r\nSearchfilesCount=1\r\nSearchfiles0=*.*\r\n"
        << extraSets;
    // Order matters: the ini above must exist before ReadSettings, and the temp folder from
    // CreateTemp is what the destructor removes; the window is built last because it takes the
    // started program.
    start = std::make_unique<TProgramStart>(home.path().toStdString(), box);
    start->ReadSettings();
    start->CreateTemp();
    window = std::make_unique<TMainWindow>(*start, box);
    window->resize(800, 500);
    window->show();
  }
  // The window goes first, then the temp folder; an empty TempFolder is skipped so remove_all
  // never gets an empty path.
  ~Fixture() {
    window.reset();
    if (!start->RunSession.TempFolder.empty()) fs::remove_all(start->RunSession.TempFolder);
  }
  // Looks a child up by object name; findChild gives nullptr when no such child exists.
  template <class T>
  T* Find(const char* name) { return window->findChild<T*>(name); }
  QTreeView* List() { return Find<QTreeView>("ListView1"); }
  QTreeView* Tree() { return Find<QTreeView>("TreeView1"); }
  int Rows() { return List()->model()->rowCount(); }
  QString Cell(int row, int column) { return List()->model()->index(row, column).data().toString(); }
  // Row 0 at the tree's top level is the scanned start folder, shown with its full path.
  QModelIndex TreeRoot() { return Tree()->model()->index(0, 0); }
  // The spy is made before StartSearch so a SearchFinished emitted during the call is still
  // counted; returns false if no finish arrives within 60 s.
  bool Scan(const fs::path& dir) {
    QSignalSpy done(window.get(), &TMainWindow::SearchFinished);
    window->StartSearch(dir.string());
    return done.wait(60000);
  }
  // Names from column 0, in the list's current (sorted) order.
  QStringList RowNames() {
    QStringList names;
    for (int i = 0; i < Rows(); ++i) names << Cell(i, 0);
    return names;
  }
  // Selects whole rows for every row whose name matches; a name that is not listed leaves the
  // selection empty.
  void SelectRow(const QString& name) {
    List()->clearSelection();
    for (int i = 0; i < Rows(); ++i)
      if (Cell(i, 0) == name)
        List()->selectionModel()->select(List()->model()->index(i, 0),
                                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  // Index into the language list enumerated at start, or -2 when the file is not in it.
  int LanguageIndex(const std::string& file) {
    const auto& list = start->Language.List();
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i].FileName == file) return static_cast<int>(i);
    return -2;
  }
};

// A small catalogue: a start folder whose name holds "(", a subfolder with its own
// subfolder, and files of known sizes.
fs::path SmallTree(const QTemporaryDir& dir) {
  // The "(" in the folder name checks that the caption and the paths cope with it.
  fs::path root = fs::path(dir.path().toStdString()) / "cd (1)";
  // Written in the order b, a, c with sizes 5000, 1000, 3000, so name order (a, b, c), size order
  // (a, c, b) and write order all differ.
  WriteFile(root / "b.txt", 5000);
  WriteFile(root / "a.txt", 1000);
  WriteFile(root / "c.txt", 3000);
  WriteFile(root / "sub" / "x.txt", 200);
  WriteFile(root / "sub" / "deep" / "y.txt", 10);
  return root;
}

// dirs subfolders of files one-byte files each; a finished scan counts dirs * (files + 1) entries
// below the root, e.g. 40 * 251 = 10,040, which the stop tests use as their upper bound.
fs::path LargeTree(const QTemporaryDir& dir, int dirs, int files) {
  fs::path root = fs::path(dir.path().toStdString()) / "large";
  for (int d = 0; d < dirs; ++d) {
    fs::path sub = root / ("d" + std::to_string(d));
    fs::create_directories(sub);
    for (int f = 0; f < files; ++f) std::ofstream(sub / ("f" + std::to_string(f) + ".dat")) << "x";
  }
  return root;
}

}  // namespace

// Each private slot is one test case run by QTest::qExec.
class MainWindowTest : public QObject {
  Q_OBJECT
 private slots:
  void scanFillsTreeAndList();
  void rescanReplacesTheCatalogue();
  void progressSignalsAreSpacedAndEndWithTheLastEvent();
  void columnClicks_data();
  void columnClicks();
  void deleteRemovesFromCatalogueOnly();
  void deleteOfThousandsOfSelectedRows();
  void delKeyActsOnlyInListView();
  void droppedFolderIsScanned();
  void droppedCatalogueFileIsOpened();
  void commandsDisabledWhileScanning();
  void stopDuringScan();
  void stopBeforeJobStartsIsKept();
  void closeDuringScanStopsAndWaits();
  void userMenuSwitchesSets();
  void languageSwitchRelabels();
  void everyKeyNamesAControlAndEveryTextHasAKey();
  void germanFileTranslatesEveryKey();
  void shiftF6CreatesPreview();
  void progressFigures();
  void placementIsStored();
};

void MainWindowTest::scanFillsTreeAndList() {
  Fixture f;
  QTemporaryDir data;
  fs::path root = SmallTree(data);
  QVERIFY(f.Scan(root));
  // Directories first, then files; the start folder's own entry is not listed.
  QCOMPARE(f.RowNames(), QStringList({"sub", "a.txt", "b.txt", "c.txt"}));
  const QAbstractItemModel* tree = f.Tree()->model();
  const QModelIndex top = f.TreeRoot();
  QCOMPARE(top.data().toString(), QString::fromStdString(root.string()));
  // Files never appear in the tree, so the root has only "sub" below it.
  QCOMPARE(tree->rowCount(top), 1);
  const QModelIndex sub = tree->index(0, 0, top);
  QCOMPARE(sub.data().toString(), QString("sub"));
  QCOMPARE(sub.parent(), top);
  QCOMPARE(tree->rowCount(sub), 1);
  QCOMPARE(tree->index(0, 0, sub).data().toString(), QString("deep"));
  // "deep" holds only a file, so it has no tree children.
  QVERIFY(!tree->hasChildren(tree->index(0, 0, sub)));
  // The caption names the start folder, "(" and all, with its size.
  const QString caption = f.window->windowTitle();
  // The start path is followed by "/ (" and the size text, and the caption closes with ")]".
  QVERIFY2(caption.contains(QString::fromStdString(root.string()) + "/ ("), qPrintable(caption));
  QVERIFY2(caption.endsWith(")]"), qPrintable(caption));
  // Selecting the subfolder shows its entries.
  f.Tree()->setCurrentIndex(sub);
  QCOMPARE(f.RowNames(), QStringList({"deep", "x.txt"}));
  // Panel 0 counts the shown folder's entries: "deep" and "x.txt" make 2.
  QCOMPARE(f.Find<QLabel>("StatusBarPanelsItems[0]")->text(), QString("2"));
}

void MainWindowTest::rescanReplacesTheCatalogue() {
  // The old catalogue is taken apart on a thread of its own while the next scan runs;
  // every scan must show its own folder whole, with the descriptions it read.
  Fixture f;
  QTemporaryDir data;
  // 3,000 small files with one description each, large enough that tearing down its catalogue
  // overlaps the next scan.
  const fs::path big = fs::path(data.path().toStdString()) / "big";
  fs::create_directories(big);
  {
    // Binary mode keeps the "\r\n" line ends exactly as written.
    std::ofstream ion(big / "descript.ion", std::ios::binary);
    for (int i = 0; i < 3000; ++i) {
      const std::string name = "file" + std::to_string(i) + ".txt";
      std::ofstream(big / name) << i;
      ion << name << " Description of file " << i << "\r\n";
    }
  }
  const fs::path small = SmallTree(data);
  // Column 4 holds the description; "(no row)" makes a missing row show up as a readable mismatch.
  auto descriptionOf = [&](const QString& name) {
    for (int i = 0; i < f.Rows(); ++i)
      if (f.Cell(i, 0) == name) return f.Cell(i, 4);
    return QString("(no row)");
  };
  // Alternating big and small scans four times makes each scan start while the previous catalogue
  // is still being freed.
  for (int round = 0; round < 4; ++round) {
    QVERIFY(f.Scan(big));
    // 3,000 files plus descript.ion itself gives 3,001 rows.
    QCOMPARE(f.Rows(), 3001);  // the files and descript.ion
    QCOMPARE(descriptionOf("file2999.txt"), QString("Description of file 2999"));
    QVERIFY(f.Scan(small));
    QCOMPARE(f.RowNames(), QStringList({"sub", "a.txt", "b.txt", "c.txt"}));
    QCOMPARE(f.TreeRoot().data().toString(), QString::fromStdString(small.string()));
  }
}

void MainWindowTest::progressSignalsAreSpacedAndEndWithTheLastEvent() {
  // A worker reporting 20,000 files as fast as it can wakes the window a few times per
  // interval at most, and the window still learns the last file once the burst ends.
  MessageTable messages;
  // No window here: the progress object is tested alone, with its own message table.
  TJobProgress progress(messages);
  int changes = 0;
  std::string lastSeen;
  // The handler reads the snapshot each time it is woken, so lastSeen holds whatever the worker
  // had reported by the last delivered signal.
  QObject::connect(&progress, &TJobProgress::Changed, [&] {
    ++changes;
    lastSeen = progress.Snapshot().Item;
  });
  QElapsedTimer clock;
  clock.start();
  std::atomic<bool> done{false};
  std::thread worker([&] {
    for (int i = 0; i < 20000; ++i) {
      progress.Item("file" + std::to_string(i));
      // A 1 ms pause every 500 items, 40 pauses in all, stretches the burst over more than one
      // notify interval.
      if (i % 500 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    done = true;
  });
  while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  worker.join();
  const qint64 burst = clock.elapsed();
  // After the burst the final item must still arrive within 2 s, i.e. the throttling must not drop
  // the last report.
  QTRY_COMPARE_WITH_TIMEOUT(lastSeen, std::string("file19999"), 2000);
  // The bound is one signal per interval plus 3 of slack: a burst eight intervals long allows at
  // most 11 signals.
  QVERIFY2(changes <= burst / TJobProgress::kNotifyIntervalMs + 3,
           qPrintable(QString("%1 signals in %2 ms").arg(changes).arg(burst)));
  QVERIFY(changes >= 1);
}

void MainWindowTest::columnClicks_data() {
  // Options.ItemOrder set before the clicks, the header sections clicked in turn, the expected
  // CurrentItemOrder, and the expected file order after "sub".
  QTest::addColumn<int>("dialogOrder");
  QTest::addColumn<QList<int>>("clicks");
  QTest::addColumn<int>("order");
  QTest::addColumn<QStringList>("files");
  const QStringList up{"a.txt", "b.txt", "c.txt"}, down{"c.txt", "b.txt", "a.txt"};
  // Sizes a=1000, c=3000, b=5000 give the size orders.
  const QStringList sizeUp{"a.txt", "c.txt", "b.txt"}, sizeDown{"b.txt", "c.txt", "a.txt"};
  // From ItemOrder 6 one Name click gives order 1, names descending; a second click (next row)
  // returns to order 0.
  QTest::newRow("Name toggles") << 6 << QList<int>{0} << 1 << down;
  QTest::newRow("Name twice returns") << 6 << QList<int>{0, 0} << 0 << up;
  QTest::newRow("Info acts like Name") << 6 << QList<int>{4} << 1 << down;
  // Section 3 is the description column; clicking it keeps order 0 and name order.
  QTest::newRow("Description does nothing") << 6 << QList<int>{3} << 0 << up;
  // A first Size click gives order 2, smallest first; a second gives 3, largest first.
  QTest::newRow("Size ascending first") << 6 << QList<int>{1} << 2 << sizeUp;
  QTest::newRow("Size toggles") << 6 << QList<int>{1, 1} << 3 << sizeDown;
  // With ItemOrder 3 from the options, a Name click leaves the order at 3, sorted by size
  // descending.
  QTest::newRow("dialog order wins") << 3 << QList<int>{0} << 3 << sizeDown;
}

void MainWindowTest::columnClicks() {
  QFETCH(int, dialogOrder);
  QFETCH(QList<int>, clicks);
  QFETCH(int, order);
  QFETCH(QStringList, files);
  Fixture f;
  QTemporaryDir data;
  QVERIFY(f.Scan(SmallTree(data)));
  // Set after the scan and before the clicks, so only the clicks and this value decide the
  // resulting order.
  f.start->Sets.Options.ItemOrder = dialogOrder;
  // The header's signal is emitted directly instead of clicking at a section's pixel position.
  for (int c : clicks) emit f.List()->header()->sectionClicked(c);
  QCOMPARE(f.start->RunSession.CurrentItemOrder, order);
  QStringList names = f.RowNames();
  QCOMPARE(names.first(), QString("sub"));  // directories stay in front
  QCOMPARE(names.mid(1), files);
}

void MainWindowTest::deleteRemovesFromCatalogueOnly() {
  Fixture f;
  QTemporaryDir data;
  fs::path root = SmallTree(data);
  QVERIFY(f.Scan(root));
  // Entry 0 of the shown folder carries the total that drops by the deleted file's size.
  const int64_t before = f.window->ShownDirectory()->Entries->At(0)->Size;
  f.SelectRow("b.txt");
  f.window->DeleteSelected();
  QCOMPARE(f.RowNames(), QStringList({"sub", "a.txt", "c.txt"}));
  QCOMPARE(f.window->ShownDirectory()->Entries->At(0)->Size, before - 5000);
  // The caption shows the new total, e.g. 5000 bytes fewer, in the same SizeText form.
  QVERIFY(f.window->windowTitle().contains(
      QString::fromStdString(" (" + SizeText(before - 5000, 0) + ")]")));
  // Deleting only drops the entry from the catalogue; the file stays on disk.
  QVERIFY(fs::exists(root / "b.txt"));

  // Deleting a folder removes it from the list, from the tree under the root and from the
  // catalogue's root children, while its files stay on disk.
  f.SelectRow("sub");
  f.window->DeleteSelected();
  QCOMPARE(f.RowNames(), QStringList({"a.txt", "c.txt"}));
  QCOMPARE(f.Tree()->model()->rowCount(f.TreeRoot()), 0);
  QVERIFY(f.window->CurrentCatalogue().Root->Children.empty());
  QVERIFY(fs::exists(root / "sub" / "deep" / "y.txt"));
  // Panel 1 reports the deletion.
  QCOMPARE(f.Find<QLabel>("StatusBarPanelsItems[1]")->text(), QString("Item(s) deleted."));
}

void MainWindowTest::deleteOfThousandsOfSelectedRows() {
  // Every other row of a folder of 60 subfolders and 6,000 files: the remaining rows
  // keep their order, the removed subfolders leave the tree (the others stay, an open
  // one stays open) and the shown folder stays current.
  Fixture f;
  QTemporaryDir data;
  const fs::path root = fs::path(data.path().toStdString()) / "flat";
  // Numbering from 1000 and 100000 keeps names of equal width, so name order equals numeric order;
  // each folder gets a subfolder "in" so it can be expanded in the tree.
  for (int d = 0; d < 60; ++d) fs::create_directories(root / ("dir" + std::to_string(1000 + d)) / "in");
  for (int i = 0; i < 6000; ++i) std::ofstream(root / ("f" + std::to_string(100000 + i))) << "xy";
  QVERIFY(f.Scan(root));
  // 60 folders, listed first, plus 6,000 files.
  QCOMPARE(f.Rows(), 6060);
  QTreeView* tree = f.Tree();
  // Tree row 1 is dir1001, an odd list row that survives the deletion.
  tree->expand(tree->model()->index(1, 0, f.TreeRoot()));  // dir1001, which stays
  QItemSelection every;
  QStringList kept;
  // Even rows are selected across columns 0 to 4; odd rows are recorded in order as the expected
  // survivors.
  for (int r = 0; r < f.Rows(); ++r) {
    if (r % 2 == 0)
      every.select(f.List()->model()->index(r, 0), f.List()->model()->index(r, 4));
    else
      kept << f.Cell(r, 0);
  }
  f.List()->selectionModel()->select(every, QItemSelectionModel::Select);
  const int64_t before = f.window->ShownDirectory()->Entries->At(0)->Size;
  f.window->DeleteSelected();
  QCOMPARE(f.RowNames(), kept);
  // Half of 6,060 rows remain: 3,030.
  QCOMPARE(f.Find<QLabel>("StatusBarPanelsItems[0]")->text(), QString("3030"));
  // 3,000 files of two bytes went; folders count nothing.
  QCOMPARE(f.window->ShownDirectory()->Entries->At(0)->Size, before - 6000);
  const QAbstractItemModel* m = tree->model();
  // Of dir1000..dir1059 the even list rows were dir1000, dir1002, ...; the 30 left are dir1001,
  // dir1003, ... dir1059.
  QCOMPARE(m->rowCount(f.TreeRoot()), 30);
  for (int c = 0; c < 30; ++c)
    QCOMPARE(m->index(c, 0, f.TreeRoot()).data().toString(), QString("dir%1").arg(1001 + 2 * c));
  QCOMPARE(f.window->CurrentCatalogue().Root->Children.size(), size_t(30));
  // dir1001 has moved from tree row 1 to row 0 and is still expanded.
  QVERIFY(tree->isExpanded(m->index(0, 0, f.TreeRoot())));
  // The root stays the current folder after the removal.
  QCOMPARE(tree->currentIndex(), f.TreeRoot());
  QVERIFY(fs::exists(root / "dir1000" / "in"));
}

void MainWindowTest::delKeyActsOnlyInListView() {
  Fixture f;
  QTemporaryDir data;
  QVERIFY(f.Scan(SmallTree(data)));
  // Key clicks are only handled once the window is active, so the test waits for that first.
  f.window->activateWindow();
  QApplication::setActiveWindow(f.window.get());
  QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
  f.SelectRow("a.txt");
  auto* path = f.Find<QLineEdit>("EditPath");
  path->setFocus();
  // Delete in the path editor must not touch the selected row; all 4 rows remain.
  QTest::keyClick(path, Qt::Key_Delete);
  QCOMPARE(f.Rows(), 4);
  f.List()->setFocus();
  // The same key with the list focused deletes a.txt.
  QTest::keyClick(f.List(), Qt::Key_Delete);
  QCOMPARE(f.RowNames(), QStringList({"sub", "b.txt", "c.txt"}));
}

void MainWindowTest::droppedFolderIsScanned() {
  Fixture f;
  QTemporaryDir data;
  fs::path root = SmallTree(data);
  QMimeData mime;
  // The dropped item is the "sub" folder, not the start folder.
  mime.setUrls({QUrl::fromLocalFile(QString::fromStdString((root / "sub").string()))});
  QSignalSpy done(f.window.get(), &TMainWindow::SearchFinished);
  // The drag must be accepted on enter, which is what lets a drop follow.
  QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(f.window.get(), &enter);
  QVERIFY(enter.isAccepted());
  QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(f.window.get(), &drop);
  // A dropped folder starts a scan, so the test waits for it; afterwards the path editor shows the
  // dropped folder.
  QVERIFY(done.wait(60000));
  QCOMPARE(f.Find<QLineEdit>("EditPath")->text(), QString::fromStdString((root / "sub").string()));
  QCOMPARE(f.RowNames(), QStringList({"deep", "x.txt"}));
}

void MainWindowTest::droppedCatalogueFileIsOpened() {
  QTemporaryDir data;
  fs::path root = SmallTree(data);
  // The name holds "(" and an upper-case extension, checking both are accepted when dropped.
  const std::string file = (fs::path(data.path().toStdString()) / "saved (2).FDX").string();
  {
    // The first window scans and saves the catalogue and is gone before the second window opens
    // it.
    Fixture f;
    QVERIFY(f.Scan(root));
    QVERIFY(WriteCatalogueFile(f.window->CurrentCatalogue(), file));
  }
  Fixture f;
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(file))});
  QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(f.window.get(), &enter);
  QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(f.window.get(), &drop);
  // Opening a dropped catalogue needs no wait: the rows are there as soon as the drop event
  // returns.
  QCOMPARE(f.RowNames(), QStringList({"sub", "a.txt", "b.txt", "c.txt"}));
  QCOMPARE(f.Find<QLabel>("StatusBarPanelsItems[1]")->text(),
           QString("Loaded folidex-file (internal format)."));
  // Save becomes available for a loaded catalogue.
  QVERIFY(f.Find<QAction>("Save2")->isEnabled());
  // A file that is no catalogue leaves the window as it was.
  const std::string bad = (fs::path(data.path().toStdString()) / "bad.fdx").string();
  std::ofstream(bad) << "not a catalogue\n";
  // OpenCatalogue reports false for a file that is not a catalogue, and the loaded rows stay.
  QVERIFY(!f.window->OpenCatalogue(bad));
  QCOMPARE(f.RowNames(), QStringList({"sub", "a.txt", "b.txt", "c.txt"}));
}

void MainWindowTest::commandsDisabledWhileScanning() {
  Fixture f;
  QTemporaryDir data;
  // 20 * 200 files keep the scan running while the checks below run straight after StartSearch.
  fs::path root = LargeTree(data, 20, 200);
  QSignalSpy done(f.window.get(), &TMainWindow::SearchFinished);
  f.window->StartSearch(root.string());
  // While scanning, the listed actions, both views and the start button are disabled; only Stop is
  // enabled.
  for (const char* name : {"Run1", "Open2", "Save2", "Saveas2", "HTMLPreview", "Delete1", "New2",
                           "Edit2", "BrowseAction", "Options1"})
    QVERIFY2(!f.Find<QAction>(name)->isEnabled(), name);
  QVERIFY(f.Find<QAction>("Stop2")->isEnabled());
  QVERIFY(!f.Tree()->isEnabled());
  QVERIFY(!f.List()->isEnabled());
  QVERIFY(!f.Find<QToolButton>("ToolButton1")->isEnabled());
  // Once the scan is done these actions are enabled again.
  QVERIFY(done.wait(60000));
  for (const char* name :
       {"Run1", "Open2", "Save2", "Delete1", "Edit2", "BrowseAction", "Print2", "Options1"})
    QVERIFY2(f.Find<QAction>(name)->isEnabled(), name);
}

void MainWindowTest::stopDuringScan() {
  Fixture f;
  QTemporaryDir data;
  const int dirs = 40, files = 250;
  fs::path root = LargeTree(data, dirs, files);
  // With auto-close off the status window is not closed by finishing, so only the Stop click below
  // can have closed it.
  f.start->Sets.General.AutoCloseStatus = false;
  QSignalSpy done(f.window.get(), &TMainWindow::SearchFinished);
  f.window->StartSearch(root.string());
  TfmStatus* status = f.window->StatusWindow();
  QVERIFY(status->isVisible());
  auto* stop = status->findChild<QPushButton*>("btnStop");
  QCOMPARE(stop->text(), QString("Stop"));
  // Clicking Stop closes the status window immediately, before the scan has finished.
  QTest::mouseClick(stop, Qt::LeftButton);
  QVERIFY(!status->isVisible());  // closed at once
  QVERIFY(done.wait(60000));
  // Fewer entries than a full scan of 40 * 251 shows the scan was cut short.
  QVERIFY(f.window->CurrentCatalogue().EntryTotal < dirs * (files + 1));
  // After the scan the button reads "Close".
  QCOMPARE(stop->text(), QString("Close"));
  QVERIFY(f.Find<QAction>("Run1")->isEnabled());
}

void MainWindowTest::stopBeforeJobStartsIsKept() {
  // The observer owns the job's stop token and the scan never clears it.
  QTemporaryDir data;
  // 10 * 50 files; a complete scan would count 10 * 51 entries.
  fs::path root = LargeTree(data, 10, 50);
  QTemporaryDir home;
  TWindowErrorBox box;
  box.ShowBoxes = false;
  TProgramStart start(home.path().toStdString(), box);
  start.ReadSettings();
  TJobProgress progress(start.Messages);
  // Stop is requested before the scanner exists, so the scan must see it from its first step.
  progress.RequestStop();
  ScanContext ctx{start.RunSession, start.Sets.Options, start.Sets.General, start.Messages,
                  start.Log, &progress};
  // The scanner checks the token owned by the progress object.
  ctx.stop = &progress.Token();
  TScanner scanner(ctx);
  Catalogue cat = scanner.Scan(root.string());
  // Fewer than 510 entries and fewer than all 10 subfolders show the early stop took effect.
  QVERIFY(cat.EntryTotal < 10 * 51);
  QVERIFY(cat.Root->Children.size() < 10);
  // The request is still set after the scan, so the scan did not reset it.
  QVERIFY(progress.StopAsked());
}

void MainWindowTest::closeDuringScanStopsAndWaits() {
  Fixture f;
  QTemporaryDir data;
  const int dirs = 40, files = 250;
  fs::path root = LargeTree(data, dirs, files);
  QSignalSpy done(f.window.get(), &TMainWindow::SearchFinished);
  f.window->StartSearch(root.string());
  // Busy is true right after StartSearch, so close() below meets a running scan.
  QVERIFY(f.window->Busy());
  QElapsedTimer clock;
  clock.start();
  // close() is accepted during a scan: it stops the worker and waits for it before returning.
  QVERIFY(f.window->close());
  const qint64 closingMs = clock.elapsed();
  QVERIFY(!f.window->isVisible());
  QVERIFY(!f.window->StatusWindow()->isVisible());
  // The worker's last act is to hand its result to the window: when close() has waited
  // for it, that hand-over is queued already and arrives without any further wait.
  QCoreApplication::processEvents();
  // Exactly one SearchFinished, the stopped scan's, with no second wait needed.
  QCOMPARE(done.count(), 1);
  QVERIFY(!f.window->Busy());
  // Stopped, not run to the end, and well within the wait.
  QVERIFY2(f.window->CurrentCatalogue().EntryTotal < dirs * (files + 1),
           qPrintable(QString::number(f.window->CurrentCatalogue().EntryTotal)));
  // Waiting for a stopped worker must stay far below the 20 s limit.
  QVERIFY2(closingMs < 20000, qPrintable(QString::number(closingMs)));
  // Destroying the window after that does not race a worker.
  f.window.reset();
}

void MainWindowTest::userMenuSwitchesSets() {
  // Set "Other" has search depth 1 and item order 3; "Test" stays selected.
  Fixture f("[Other]\r\nSearchdepth=1\r\nItemOrder=3\r\n");
  QList<QAction*> items = f.Find<QMenu>("UserMenu1")->actions();
  QCOMPARE(items.size(), 2);
  // "Other" sorts before "Test", so it is the first item.
  QCOMPARE(items[0]->text(), QString("Other"));  // sorted by name
  QVERIFY(!items[0]->isChecked() && items[1]->isChecked());
  // The first item gets Shift+Ctrl+0.
  QCOMPARE(items[0]->shortcut(), QKeySequence("Shift+Ctrl+0"));
  // Triggering an item selects that set, loads its options (ItemOrder 3) and shows "-> Other" in
  // lblInfo.
  items[0]->trigger();
  QCOMPARE(f.start->Sets.CurrentSet(), std::string("Other"));
  QCOMPARE(f.start->Sets.Options.ItemOrder, 3);
  QCOMPARE(f.Find<QLabel>("lblInfo")->text(), QString("-> Other"));
  // The menu's actions are read again; the checks are now reversed.
  items = f.Find<QMenu>("UserMenu1")->actions();
  QVERIFY(items[0]->isChecked() && !items[1]->isChecked());
}

void MainWindowTest::languageSwitchRelabels() {
  Fixture f;
  // Both files must be among the languages found when the program started.
  int de = f.LanguageIndex("deutsch.ini"), en = f.LanguageIndex("english.ini");
  QVERIFY(de >= 0 && en >= 0);
  // Switching relabels menus, list column headers, the status window and tool tips, and moves the
  // help path to the language's folder.
  f.window->SwitchLanguage(de);
  QCOMPARE(f.Find<QMenu>("Datei1")->title(), QString("&Datei"));
  QCOMPARE(f.List()->model()->headerData(1, Qt::Horizontal).toString(), QString("Größe"));
  QCOMPARE(f.window->StatusWindow()->windowTitle(), QString("Fortschritt"));
  QCOMPARE(f.Find<QToolButton>("ToolButton1")->toolTip(), QString("Start"));
  QVERIFY(QString::fromStdString(f.window->HelpIndexPath()).endsWith("/help/de/index.html"));
  f.window->SwitchLanguage(en);
  QCOMPARE(f.Find<QMenu>("Datei1")->title(), QString("&File"));
  QCOMPARE(f.window->StatusWindow()->windowTitle(), QString("Progress"));
  QVERIFY(QString::fromStdString(f.window->HelpIndexPath()).endsWith("/help/en/index.html"));
}

// Every visible text of a window, with where it was found.
static QStringList VisibleTexts(QWidget& window) {
  // Entries read "objectName=text"; texts that are blank after trimming are skipped.
  QStringList out;
  auto add = [&out](const QString& where, const QString& text) {
    if (!text.trimmed().isEmpty()) out << where + "=" + text;
  };
  // Children of another dialog (the file dialogs, the progress window) belong to it.
  auto inOtherDialog = [&window](QObject* o) {
    for (QObject* p = o; p && p != &window; p = p->parent())
      if (qobject_cast<QDialog*>(p)) return true;
    return false;
  };
  // findChildren searches all descendants; the window is added in front so its own texts are
  // checked too.
  QList<QWidget*> widgets = window.findChildren<QWidget*>();
  widgets.prepend(&window);
  for (QWidget* w : widgets) {
    // Widgets marked with the "dynamicText" property are filled at run time and are skipped.
    if (w->property("dynamicText").toBool()) continue;
    if (inOtherDialog(w)) continue;
    const QString name = w->objectName();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) add(name, b->text());
    if (auto* l = qobject_cast<QLabel*>(w)) add(name, l->text());
    if (auto* g = qobject_cast<QGroupBox*>(w)) add(name, g->title());
    // The user menu lists option set names, which no language file holds.
    if (auto* m = qobject_cast<QMenu*>(w); m && name != "UserMenu1") {
      add(name, m->title());
      for (QAction* a : m->actions())
        if (!a->isSeparator() && !a->actionGroup()) add(a->objectName(), a->text());
    }
    if (auto* t = qobject_cast<QTabWidget*>(w))
      for (int i = 0; i < t->count(); ++i) add(name + "tab", t->tabText(i));
    // Column headers are counted only where the header is visible and a model is set.
    if (auto* v = qobject_cast<QTreeView*>(w); v && !v->isHeaderHidden() && v->model())
      for (int i = 0; i < v->model()->columnCount(); ++i)
        add(name + "column", v->model()->headerData(i, Qt::Horizontal).toString());
  }
  // Actions reached only through findChildren are collected too; those parented directly on the
  // window are left out.
  for (QAction* a : window.findChildren<QAction*>())
    // Items of the user menu are the option sets' names, not window texts.
    if (!a->isSeparator() && !a->actionGroup() && a->parent() != &window && !inOtherDialog(a)) add(a->objectName(), a->text());
  return out;
}

void MainWindowTest::everyKeyNamesAControlAndEveryTextHasAKey() {
  Fixture f;
  // The main window, its status window and the FormInfo child, each checked against its own
  // section below.
  QWidget* windows[] = {f.window.get(), f.window->StatusWindow(),
                        f.window->findChild<QWidget*>("FormInfo")};
  const char* sections[] = {"MainWindow", "fmStatus", "FormInfo"};
  // A language whose every text is "#" and its key: a text without "#" has no key.
  fs::path lang = fs::path(f.home.path().toStdString()) / "lang";
  fs::create_directories(lang);
  std::ofstream ini(lang / "marker.ini");
  ini << "[FileInfo]\nLanguage=Marker\nPrimaryLangID=99\nSubLangID=1\nFont=Liberation Serif\n";
  for (int i = 0; i < 3; ++i) {
    ini << "[" << WindowTextSection(sections[i]) << "]\n";
    // Each key's text is "#" followed by the key, so any visible text without "#" came from no
    // key.
    for (const TWindowText& t : WindowTextKeys(sections[i])) ini << t.Key << "=#" << t.Key << "\n";
  }
  ini.close();
  // Languages are enumerated again so marker.ini joins the list.
  f.start->Language.Enumerate(f.start->LanguageFolders());
  int marker = f.LanguageIndex("marker.ini");
  QVERIFY(marker >= 0);
  f.start->Language.Apply(marker, f.start->Messages);
  for (int i = 0; i < 3; ++i) {
    // The returned keys are those that named no control; an empty list means every key found one.
    std::vector<std::string> missed = ApplyWindowTexts(*windows[i], sections[i], f.start->Language);
    QVERIFY2(missed.empty(), (std::string(sections[i]) + ": " + (missed.empty() ? "" : missed[0])).c_str());
    // The font named in [FileInfo] is applied to each window.
    QCOMPARE(windows[i]->font().family(), QString("Liberation Serif"));
    for (const QString& text : VisibleTexts(*windows[i]))
      QVERIFY2(text.contains('#') || text.endsWith("=0"), qPrintable(QString(sections[i]) + " " + text));
  }
  // The status window's caption comes from its Caption key.
  QCOMPARE(f.window->StatusWindow()->windowTitle(), QString("#Caption"));
  QCOMPARE(f.Find<QToolButton>("ToolButton4")->statusTip(), QString("#ToolButton4Hint"));
}

void MainWindowTest::germanFileTranslatesEveryKey() {
  TLanguage language;
  // Reads the language files shipped in the source tree, not a test copy.
  language.Enumerate({std::string(FOLIDEX_SOURCE_DIR) + "/data/lang"});
  int de = -1;
  for (size_t i = 0; i < language.List().size(); ++i)
    if (language.List()[i].FileName == "deutsch.ini") de = static_cast<int>(i);
  QVERIFY(de >= 0);
  MessageTable messages;
  language.Apply(de, messages);
  for (const char* section : {"MainWindow", "fmStatus", "FormInfo"})
    for (const TWindowText& t : WindowTextKeys(section)) {
      // "\x01" is returned only when the key is missing, so it marks an untranslated key.
      const std::string text = language.Text(WindowTextSection(section), t.Key, "\x01");
      QVERIFY2(text != "\x01", (std::string(section) + " lacks " + t.Key).c_str());
    }
}

void MainWindowTest::shiftF6CreatesPreview() {
  Fixture f;
  QTemporaryDir data;
  QVERIFY(f.Scan(SmallTree(data)));
  // The preview page is written into the session's temp folder and must not exist before the first
  // request.
  const std::string index = f.start->RunSession.TempFolder + "/index.html";
  QVERIFY(!fs::exists(index));
  f.window->activateWindow();
  QApplication::setActiveWindow(f.window.get());
  QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
  QSignalSpy pages(f.window.get(), &TMainWindow::PagesFinished);
  // Shift+F6 shows tab 1 and writes the pages once; PagesFinished carries true for success.
  QTest::keyClick(f.List(), Qt::Key_F6, Qt::ShiftModifier);
  QCOMPARE(f.Find<QTabWidget>("PageControl1")->currentIndex(), 1);
  QCOMPARE(pages.count(), 1);
  QCOMPARE(pages.first().first().toBool(), true);
  std::ifstream in(index);
  std::string page((std::istreambuf_iterator<char>(in)), {});
  // The page lists the scanned files, e.g. b.txt.
  QVERIFY2(page.find("b.txt") != std::string::npos, page.c_str());
  // Switching back and forth does not write it again; Reload does.
  QTest::keyClick(f.List(), Qt::Key_F6, Qt::ShiftModifier);
  QTest::keyClick(f.window.get(), Qt::Key_F6, Qt::ShiftModifier);
  QCOMPARE(pages.count(), 1);
  // The Reload button writes the pages again, so the count becomes 2.
  QTest::mouseClick(f.Find<QToolButton>("ToolbarButton975"), Qt::LeftButton);
  QCOMPARE(pages.count(), 2);
}

void MainWindowTest::progressFigures() {
  // A zero total gives 0 instead of dividing by zero.
  QCOMPARE(ProgressPercent(0, 0), 0);
  QCOMPARE(ProgressPercent(0, 500), 0);
  // The first argument is the total: 1 of 200 is 0.5 %, which rounds to 0, and 3 of 200 is 1.5 %,
  // which rounds to 2.
  QCOMPARE(ProgressPercent(200, 1), 0);   // 0.5 rounds to even
  QCOMPARE(ProgressPercent(200, 3), 2);   // 1.5 rounds to even
  QCOMPARE(ProgressPercent(3, 3), 100);
  // Hours:minutes:seconds; 65 minutes read as "1:05:00", and 59,999 ms is cut down to 59 seconds.
  QCOMPARE(QString::fromStdString(ElapsedText(65 * 60 * 1000)), QString("1:05:00"));
  QCOMPARE(QString::fromStdString(ElapsedText(59999)), QString("0:00:59"));
  // With 0 decimals 5000 bytes read as "5 KB".
  QCOMPARE(QString::fromStdString(SizeText(5000, 0)), QString("5 KB"));
}

void MainWindowTest::placementIsStored() {
  QTemporaryDir data;
  std::string home;
  {
    Fixture f;
    // The path is kept so the ini can be read after the fixture is gone.
    home = f.home.path().toStdString();
    f.window->setGeometry(40, 50, 700, 400);
    f.Find<QLineEdit>("EditPath")->setText(data.path());
    // Closing the window writes its size and the last path into folidex.ini.
    f.window->close();
    // Keeps the folder when the fixture is destroyed; it is removed by hand at the end.
    f.home.setAutoRemove(false);
  }
  std::ifstream in(home + "/folidex.ini");
  std::string ini((std::istreambuf_iterator<char>(in)), {});
  QVERIFY2(ini.find("Width=700") != std::string::npos, ini.c_str());
  QVERIFY2(ini.find("Height=400") != std::string::npos, ini.c_str());
  QVERIFY2(ini.find("LastPath=" + data.path().toStdString()) != std::string::npos, ini.c_str());
  {
    TWindowErrorBox box;
    box.ShowBoxes = false;
    // A fresh start reads the stored ini, and the new window takes its width and path from it.
    TProgramStart start(home, box);
    start.ReadSettings();
    TMainWindow window(start, box);
    QCOMPARE(window.width(), 700);
    QCOMPARE(window.findChild<QLineEdit*>("EditPath")->text(), data.path());
    // The window keeps a minimum size of 550 by 170.
    QCOMPARE(window.minimumSize(), QSize(550, 170));
  }
  fs::remove_all(home);
}

int main(int argc, char** argv) {
  // These variables must be set before QApplication starts, so Qt WebEngine can run in the test
  // environment without its sandbox and GPU.
  qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
  // Qt WebEngine needs shared OpenGL contexts, and the attribute only takes effect before the
  // application object is created.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  MainWindowTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "main_window_test.moc"
