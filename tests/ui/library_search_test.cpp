// The main window's search over the catalogue library: the results model, typing a
// search over a library of two saved catalogues, stale searches, the search thread,
// opening a hit, refused searches, the missing index and the keys; offscreen.
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <condition_variable>
#include <thread>

#include "app/startup.h"
#include "catalogue/catalogue_file.h"
#include "core/entry.h"
#include "core/scanner.h"
#include "library/library_index.h"
#include "text/code_page.h"
#include "test_files.h"
#include "ui/catalogue_models.h"
#include "ui/error_box.h"
#include "ui/library_results_model.h"
#include "ui/library_search.h"
#include "ui/main_window.h"

using namespace folidex;
namespace fs = std::filesystem;

namespace {

using test::WriteFile;

TEObj* FindEntry(Catalogue& cat, const std::string& name) {
  TEObj* found = nullptr;
  std::string scratch;
  cat.Root->ForEachPreOrder([&](DirNode& n) {
    if (!n.Entries) return;
    for (size_t i = 1; i < n.Entries->Count(); ++i)
      if (n.Entries->At(i)->NameView(scratch) == name) found = n.Entries->At(i);
  });
  return found;
}

// A program folder whose library holds two catalogues saved with the catalogue writer:
// "Disc One" (music, an invoice, a described read-me) and "Disc Two" (a holiday photo,
// another invoice, a needle deep down).
struct Fixture {
  QTemporaryDir home, data;
  TWindowErrorBox box;
  std::unique_ptr<TProgramStart> start;
  std::unique_ptr<TMainWindow> window;

  explicit Fixture(bool withIndex = true) {
    box.ShowBoxes = false;
    std::ofstream(home.path().toStdString() + "/folidex.ini")
        << "[Ini]\r\nCount=1\r\nIni1=Test\r\nSelected=Test\r\n"
        << "[Test]\r\nSearchdepth=9\r\nOnlyDirs=0\r\nSearchfilesCount=1\r\nSearchfiles0=*.*\r\n";
    start = std::make_unique<TProgramStart>(home.path().toStdString(), box);
    start->ReadSettings();
    start->CreateTemp();
    const fs::path d = data.path().toStdString();
    WriteFile(d / "one" / "music" / "morgen-rot.mp3", 3000);
    WriteFile(d / "one" / "docs" / "invoice-2019.pdf", 12000);
    WriteFile(d / "one" / "readme.txt", 10);
    WriteFile(d / "two" / "photos" / "holiday.jpg", 5000);
    WriteFile(d / "two" / "docs" / "invoice-2020.pdf", 9000);
    WriteFile(d / "two" / "deep" / "a" / "b" / "needle.txt", 7);
    Save((d / "one").string(), "Disc One", Library() + "/one.fdx", [](Catalogue& cat) {
      FindEntry(cat, "readme.txt")->DescriptionLines = {"Morgen kommt der Weihnachtsmann",
                                                         "second line"};
    });
    Save((d / "two").string(), "Disc Two", Library() + "/more/two.fdx", [](Catalogue&) {});
    if (withIndex) BuildIndex();
    window = std::make_unique<TMainWindow>(*start, box);
    window->show();
  }
  ~Fixture() {
    window.reset();
    if (!start->RunSession.TempFolder.empty()) fs::remove_all(start->RunSession.TempFolder);
  }
  std::string Library() const { return home.path().toStdString() + "/library"; }
  std::string Root(const char* disc) const { return data.path().toStdString() + "/" + disc; }

  void Save(const std::string& dir, const std::string& headline, const std::string& file,
            const std::function<void(Catalogue&)>& change) {
    TScanner scanner({start->RunSession, start->Sets.Options, start->Sets.General,
                      start->Messages, start->Log, nullptr, nullptr});
    Catalogue cat = scanner.Scan(dir);
    cat.Headline = headline;
    change(cat);
    fs::create_directories(fs::path(file).parent_path());
    QVERIFY(WriteCatalogueFile(cat, file));
  }
  void BuildIndex() {
    std::string why;
    auto index = TLibraryIndex::Open(LibraryIndexPath(start->Home), why);
    QVERIFY2(index, why.c_str());
    TLibraryReport report;
    QVERIFY2(index->Update(FindLibraryCatalogues({Library()}), TCodePage("CP1252"), report, why),
             why.c_str());
    QCOMPARE(index->CatalogueCount(), int64_t(2));
  }

  TLibrarySearch* Search() { return window->LibrarySearch(); }
  QLineEdit* Field() { return Search()->Field(); }
  QTreeView* Results() { return Search()->ResultsView(); }
  TLibraryResultsModel* Model() { return Search()->Model(); }
  QTreeView* List() { return window->findChild<QTreeView*>("ListView1"); }
  QTreeView* Tree() { return window->findChild<QTreeView*>("TreeView1"); }
  QString Info() { return Search()->InfoText(); }

  // Types text as a user does (replacing what the field holds) and waits for the
  // outcome of that text.
  bool Type(const QString& text) {
    QSignalSpy shown(Search(), &TLibrarySearch::ResultsShown);
    Field()->selectAll();
    QTest::keyClicks(Field(), text);
    return shown.wait(10000);
  }
  QStringList Paths() {
    QStringList out;
    for (int r = 0; r < Model()->rowCount(); ++r) out << QString::fromStdString(Model()->HitAt(r)->Path);
    return out;
  }
  QString Column(int row, int column) {
    return Model()->index(row, column).data().toString();
  }
  QString CurrentListName() {
    const QModelIndex row = List()->currentIndex();
    return row.isValid() ? List()->model()->index(row.row(), 0).data().toString() : QString();
  }
  QString CurrentFolder() {
    DirNode* node = TFolderTreeModel::NodeOf(Tree()->currentIndex());
    return node ? QString::fromStdString(node->Caption) : QString();
  }
};

TLibraryHit Hit(std::string headline, std::string path, int64_t size, uint32_t date,
                std::vector<std::string> description, bool dir = false) {
  TLibraryHit h;
  h.Headline = std::move(headline);
  h.CatalogueFile = "/lib/" + h.Headline + ".fdx";
  h.Path = std::move(path);
  h.Name = h.Path.substr(h.Path.find_last_of('/') + 1);
  h.Size = size;
  h.Date = date;
  h.Description = std::move(description);
  h.IsDirectory = dir;
  return h;
}

// Holds the searches on the search thread back until released, and says on which
// thread they ran.
struct Gate {
  std::mutex mutex;
  std::condition_variable cv;
  bool open = false;
  std::atomic<int> entered{0};
  std::atomic<uint64_t> heldSerial{0};
  std::thread::id thread;
  void Hold(uint64_t serial) {
    std::unique_lock<std::mutex> lock(mutex);
    thread = std::this_thread::get_id();
    ++entered;
    heldSerial = serial;
    cv.wait(lock, [this] { return open; });
  }
  void Release() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      open = true;
    }
    cv.notify_all();
  }
};

}  // namespace

class LibrarySearchTest : public QObject {
  Q_OBJECT
 private slots:
  // The model under Qt's model checker: filled, refilled, emptied, relabelled; its
  // cells as the view shows them.
  void resultsModel() {
    TLibraryResultsModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(model.rowCount(), 0);
    QVERIFY(!model.HitAt(0));
    const uint32_t date = (uint32_t(2019 - 1980) << 25) | (3u << 21) | (14u << 16) | (9u << 11) | (26u << 5);
    std::vector<TLibraryHit> hits = {
        Hit("Disc One", "/cd/docs/invoice-2019.pdf", 12000, date, {"Invoice", "paid"}),
        Hit("Disc Two", "/cd/docs", 9000, 0, {}, true)};
    model.SetHits(hits, true);
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.columnCount(), int(TLibraryResultsModel::kColumns));
    QVERIFY(model.More());
    const QModelIndex first = model.index(0, TLibraryResultsModel::kCatalogue);
    QCOMPARE(first.data().toString(), QString("Disc One"));
    QCOMPARE(first.data(Qt::ToolTipRole).toString(), QString("/lib/Disc One.fdx"));
    QCOMPARE(model.index(0, TLibraryResultsModel::kPath).data().toString(),
             QString("/cd/docs/invoice-2019.pdf"));
    QCOMPARE(model.index(0, TLibraryResultsModel::kDate).data().toString(),
             QString("2019-03-14 09:26"));
    QCOMPARE(model.index(0, TLibraryResultsModel::kDescription).data().toString(), QString("Invoice"));
    QCOMPARE(model.index(0, TLibraryResultsModel::kDescription).data(Qt::ToolTipRole).toString(),
             QString("Invoice\npaid"));
    QCOMPARE(model.index(1, TLibraryResultsModel::kDate).data().toString(), QString());
    QCOMPARE(model.index(1, TLibraryResultsModel::kDescription).data().toString(), QString());
    model.SetSizeFormat(1);  // bytes
    QVERIFY(model.index(0, TLibraryResultsModel::kSize).data().toString().startsWith("12"));
    QVERIFY(model.setHeaderData(TLibraryResultsModel::kSize, Qt::Horizontal, "Größe"));
    QCOMPARE(model.headerData(TLibraryResultsModel::kSize, Qt::Horizontal, Qt::DisplayRole).toString(),
             QString("Größe"));
    QVERIFY(!model.setHeaderData(TLibraryResultsModel::kColumns, Qt::Horizontal, "x"));
    model.SetHits({hits[1]}, false);
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.HitAt(0)->Path, std::string("/cd/docs"));
    QVERIFY(!model.More());
    model.Clear();
    QCOMPARE(model.rowCount(), 0);
  }

  // Typed searches over the two catalogues: words, filters, wildcards, a description's
  // word, nothing found.
  void typingShowsHits_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("headlines");
    QTest::newRow("word in two catalogues") << "invoice"
        << QStringList{"invoice-2019.pdf", "invoice-2020.pdf"} << QStringList{"Disc One", "Disc Two"};
    QTest::newRow("filters") << "ext:pdf in:two" << QStringList{"invoice-2020.pdf"}
                             << QStringList{"Disc Two"};
    QTest::newRow("size filter") << "invoice size>10K" << QStringList{"invoice-2019.pdf"}
                                 << QStringList{"Disc One"};
    QTest::newRow("wildcard") << "*.jpg" << QStringList{"holiday.jpg"} << QStringList{"Disc Two"};
    QTest::newRow("description word") << "weihnacht" << QStringList{"readme.txt"}
                                      << QStringList{"Disc One"};
    QTest::newRow("nothing") << "zzzz" << QStringList{} << QStringList{};
  }
  void typingShowsHits() {
    QFETCH(QString, text);
    QFETCH(QStringList, names);
    QFETCH(QStringList, headlines);
    Fixture f;
    QVERIFY(!f.Results()->isVisible());
    QVERIFY(f.Type(text));
    QStringList gotNames, gotHeadlines;
    for (int r = 0; r < f.Model()->rowCount(); ++r) {
      gotNames << QString::fromStdString(f.Model()->HitAt(r)->Name);
      gotHeadlines << f.Column(r, TLibraryResultsModel::kCatalogue);
    }
    gotNames.sort();
    QCOMPARE(gotNames, names);
    gotHeadlines.sort();
    QCOMPARE(gotHeadlines, headlines);
    QVERIFY(f.Results()->isVisible());
    QCOMPARE(f.Info(), names.isEmpty() ? QString("Nothing found.")
                                       : QString("%1 entries found.").arg(names.size()));
    if (text == "weihnacht")
      QCOMPARE(f.Column(0, TLibraryResultsModel::kDescription),
               QString("Morgen kommt der Weihnachtsmann"));
  }

  // A search still running when the text changes: its hits never reach the table, the
  // latest text's do.
  void staleSearchIsDropped() {
    Fixture f;
    Gate gate;
    f.Search()->SetBeforeSearch([&gate](uint64_t serial) {
      if (serial == 1) gate.Hold(serial);
    });
    std::vector<QStringList> shown;
    connect(f.Search(), &TLibrarySearch::ResultsShown, [&] { shown.push_back(f.Paths()); });
    QTest::keyClicks(f.Field(), "holiday");
    QTRY_COMPARE_WITH_TIMEOUT(gate.entered.load(), 1, 5000);
    QCOMPARE(gate.heldSerial.load(), uint64_t(1));
    f.Field()->selectAll();
    QTest::keyClicks(f.Field(), "needle");
    // The second search is handed over while the first one is held.
    QTRY_COMPARE_WITH_TIMEOUT(f.Search()->LatestSerial(), uint64_t(2), 5000);
    gate.Release();
    QTRY_VERIFY_WITH_TIMEOUT(!shown.empty(), 5000);
    QTest::qWait(300);  // the first search's result has come back meanwhile
    for (const QStringList& paths : shown)
      QVERIFY2(!paths.join(' ').contains("holiday"), qPrintable(paths.join(' ')));
    QCOMPARE(shown.size(), size_t(1));
    QCOMPARE(f.Paths(), QStringList{QString::fromStdString(f.Root("two") + "/deep/a/b/needle.txt")});
  }

  // The search runs on a thread of its own: while it is held, the window's thread
  // goes on (timers fire, keys are typed), and the result names another thread.
  void searchDoesNotBlockTheWindow() {
    Fixture f;
    Gate gate;
    f.Search()->SetBeforeSearch([&gate](uint64_t serial) { gate.Hold(serial); });
    QSignalSpy shown(f.Search(), &TLibrarySearch::ResultsShown);
    QTest::keyClicks(f.Field(), "invoice");
    QTRY_COMPARE_WITH_TIMEOUT(gate.entered.load(), 1, 5000);
    bool fired = false;
    QTimer::singleShot(20, [&] { fired = true; });
    QTRY_VERIFY_WITH_TIMEOUT(fired, 2000);
    QTest::keyClicks(f.Field(), " 2019");
    QCOMPARE(f.Field()->text(), QString("invoice 2019"));
    QVERIFY(gate.thread != std::this_thread::get_id());
    QCOMPARE(shown.count(), 0);
    gate.Release();
    QVERIFY(shown.wait(5000) || shown.count() > 0);
    QTRY_COMPARE_WITH_TIMEOUT(f.Paths().size(), 1, 5000);
    QVERIFY(f.Paths().first().endsWith("invoice-2019.pdf"));
  }

  // A double-click on a hit opens its catalogue with that entry selected, its folder
  // current in the tree; Enter on a hit of the other catalogue switches to it.
  void activatingHitOpensItsEntry() {
    Fixture f;
    QVERIFY(f.Type("needle"));
    QCOMPARE(f.Model()->rowCount(), 1);
    QTest::qWait(50);  // the view, just shown, is laid out
    const QPoint at = f.Results()->visualRect(f.Model()->index(0, 1)).center();
    // A double-click as the view receives it: a press and release, then the double-click
    // (the test's synthesised double-click does not reach an item view offscreen).
    QTest::mouseClick(f.Results()->viewport(), Qt::LeftButton, {}, at);
    QTest::mousePress(f.Results()->viewport(), Qt::LeftButton, {}, at);
    QMouseEvent twice(QEvent::MouseButtonDblClick, at, f.Results()->viewport()->mapToGlobal(at),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(f.Results()->viewport(), &twice);
    QTest::mouseRelease(f.Results()->viewport(), Qt::LeftButton, {}, at);
    QTRY_COMPARE_WITH_TIMEOUT(f.window->CurrentCatalogue().StartPath, f.Root("two"), 10000);
    QCOMPARE(f.CurrentFolder(), QString("b"));
    QCOMPARE(f.CurrentListName(), QString("needle.txt"));
    QVERIFY(f.List()->selectionModel()->isRowSelected(f.List()->currentIndex().row(), {}));
    QVERIFY(f.Results()->isVisible());  // the results stay for the next pick
    // Another hit of the catalogue shown is selected in it, without loading it again.
    const DirNode* root = f.window->CurrentCatalogue().Root.get();
    QVERIFY(f.Type("invoice in:two"));
    QCOMPARE(f.Model()->rowCount(), 1);
    QVERIFY(f.window->ShowLibraryHit(*f.Model()->HitAt(0)));
    QCOMPARE(f.window->CurrentCatalogue().Root.get(), root);
    QCOMPARE(f.CurrentFolder(), QString("docs"));
    QCOMPARE(f.CurrentListName(), QString("invoice-2020.pdf"));

    QVERIFY(f.Type("morgen"));
    int row = -1;
    for (int r = 0; r < f.Model()->rowCount(); ++r)
      if (f.Model()->HitAt(r)->Name == "morgen-rot.mp3") row = r;
    QVERIFY(row >= 0);
    f.Results()->setFocus();
    f.Results()->setCurrentIndex(f.Model()->index(row, 0));
    QTest::keyClick(f.Results(), Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(f.window->CurrentCatalogue().StartPath, f.Root("one"), 10000);
    QCOMPARE(f.CurrentFolder(), QString("music"));
    QCOMPARE(f.CurrentListName(), QString("morgen-rot.mp3"));

    // A hit the catalogue file no longer holds (the index is older than the file):
    // the catalogue is loaded, nothing is selected, the status line says why.
    TLibraryHit gone = *f.Model()->HitAt(row);
    gone.Path = f.Root("one") + "/music/gone.mp3";
    QVERIFY(!f.window->ShowLibraryHit(gone));
    QVERIFY(f.window->StatusAction().contains("gone.mp3"));
  }

  // A text that is no search says why in the line beside the field (no box) and shows
  // no hits; corrected, it searches again.
  void badSearchShowsItsReason_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("reason");
    QTest::newRow("size") << "invoice size>lots" << "size>lots: a size such as";
    QTest::newRow("date") << "date<2020-13-45" << "date<2020-13-45: a date from 1980";
    QTest::newRow("quote") << "\"invoice" << "a quote is not closed";
    QTest::newRow("no value") << "ext:" << "the filter has no value";
  }
  void badSearchShowsItsReason() {
    QFETCH(QString, text);
    QFETCH(QString, reason);
    Fixture f;
    QVERIFY(f.Type("invoice"));
    QCOMPARE(f.Model()->rowCount(), 2);
    QVERIFY(f.Type(text));
    QVERIFY2(f.Info().startsWith("bad search: ") && f.Info().contains(reason), qPrintable(f.Info()));
    QCOMPARE(f.Model()->rowCount(), 0);
    QVERIFY(!QApplication::activeModalWidget());
    QVERIFY(f.Type("invoice"));
    QCOMPARE(f.Model()->rowCount(), 2);
  }

  // Without an index a search says how to make one and makes no file; Update Index
  // builds it (the library's catalogues, a damaged one skipped into the message list)
  // and the search runs again.
  void missingIndexIsOfferedAndBuilt() {
    Fixture f(/*withIndex=*/false);
    std::ofstream(f.Library() + "/broken.fdx") << "FDX\r\n9\r\n/x\r\n";
    const std::string db = LibraryIndexPath(f.start->Home);
    QVERIFY(f.Type("invoice"));
    QVERIFY2(f.Info().contains("no index yet") &&
                 f.Info().contains(QString::fromStdString(f.Library())),
             qPrintable(f.Info()));
    QVERIFY(!f.Results()->isVisible());
    QVERIFY(!fs::exists(db));
    auto* update = f.window->findChild<QPushButton*>("UpdateIndex");
    QVERIFY(update && update->isVisible());
    QSignalSpy shown(f.Search(), &TLibrarySearch::ResultsShown);
    update->click();
    QVERIFY(fs::exists(db));
    QVERIFY(shown.wait(10000));
    QCOMPARE(f.Model()->rowCount(), 2);
    QVERIFY(f.Results()->isVisible());
    QVERIFY2(f.window->StatusAction().startsWith("2 catalogues with"), qPrintable(f.window->StatusAction()));
    bool skipped = false;
    for (const std::string& m : f.box.Messages())
      skipped = skipped || m.find("broken.fdx") != std::string::npos;
    QVERIFY(skipped);
  }

  // Ctrl+F puts the cursor into the field; Esc there empties it and hides the results
  // (and is not taken as Stop); a later result of the emptied text is not shown.
  void keysFocusAndClear() {
    Fixture f;
    f.window->activateWindow();
    QApplication::setActiveWindow(f.window.get());
    QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
    f.List()->setFocus();
    QTest::keyClick(f.window.get(), Qt::Key_F, Qt::ControlModifier);
    QVERIFY(f.Field()->hasFocus());
    QVERIFY(f.Type("invoice"));
    QVERIFY(f.Results()->isVisible());
    QTest::keyClick(f.Field(), Qt::Key_Down);
    QVERIFY(f.Results()->hasFocus());
    QCOMPARE(f.Results()->currentIndex().row(), 0);
    QTest::keyClick(f.Results(), Qt::Key_Escape);
    QCOMPARE(f.Field()->text(), QString());
    QVERIFY(!f.Results()->isVisible());
    QCOMPARE(f.Model()->rowCount(), 0);
    QVERIFY(f.Field()->hasFocus());
    // Typed and emptied before the pause ends: nothing comes up.
    QTest::keyClicks(f.Field(), "holiday");
    QTest::keyClick(f.Field(), Qt::Key_Escape);
    QTest::qWait(2 * TLibrarySearch::kPauseMs + 200);
    QCOMPARE(f.Model()->rowCount(), 0);
    QVERIFY(!f.Results()->isVisible());
  }
};

int main(int argc, char** argv) {
  qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  LibrarySearchTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "library_search_test.moc"
