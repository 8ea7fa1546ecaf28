// What the windows show of a running job: the message window that gathers a job's
// errors, the progress window's counters, bar and last error, the caption after a
// stop, the status fields and the hint line. Offscreen.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <vector>

#include "app/startup.h"
#include "core/job_status.h"
#include "core/scanner.h"
#include "localisation/language.h"
#include "ui/error_box.h"
#include "ui/main_window.h"
#include "ui/message_window.h"
#include "ui/status_window.h"
#include "ui/window_texts.h"

using namespace folidex;
namespace fs = std::filesystem;

namespace {

// A folder of archives that are no archives: each gives "The file ... is damaged!".
fs::path DamagedZips(const QTemporaryDir& dir, int count) {
  fs::path root = fs::path(dir.path().toStdString()) / "zips";
  fs::create_directories(root);
  for (int i = 0; i < count; ++i) {
    char name[32];
    // The names are zero-padded to three digits, so sorting them as text puts them in number
    // order; the first test relies on this when it expects broken000.zip to sort first.
    std::snprintf(name, sizeof name, "broken%03d.zip", i);
    std::ofstream(root / name, std::ios::binary) << "PK\x03\x04 this is not a zip archive";
  }
  return root;
}

// Builds a folder named tree with subfolders d0, d1, and so on, each holding files f0.dat, f1.dat,
// and so on, of three bytes each; the root holds no files. A scan therefore finds dirs×files
// files, dirs+1 folders and 3×dirs×files bytes; for example, 30 and 40 give 1200 files, 31 folders
// and 3600 bytes.
fs::path Tree(const QTemporaryDir& dir, int dirs, int files) {
  fs::path root = fs::path(dir.path().toStdString()) / "tree";
  for (int d = 0; d < dirs; ++d) {
    fs::path sub = root / ("d" + std::to_string(d));
    fs::create_directories(sub);
    for (int f = 0; f < files; ++f) std::ofstream(sub / ("f" + std::to_string(f) + ".dat")) << "xyz";
  }
  return root;
}

// A window over a fresh program folder, its messages shown as a user sees them.
struct Fixture {
  QTemporaryDir home;
  TWindowErrorBox box;
  std::unique_ptr<TProgramStart> start;
  std::unique_ptr<TMainWindow> window;

  // The settings file is written before TProgramStart exists, so ReadSettings finds the selected
  // profile Test with depth 9 and the single pattern *.*; only the Logging value depends on the
  // argument.
  explicit Fixture(bool logging = false) {
    std::ofstream(home.path().toStdString() + "/folidex.ini")
        << "[General]\r\nLogging=" << (logging ? 1 : 0) << "\r\nAutoCloseStatus=0\r\n"
        << "[Ini]\r\nCount=1\r\nIni1=Test\r\nSelected=Test\r\n"
        << "[Test]\r\nSearchdepth=9\r\nOnlyDirs=0\r\nSearchfilesCount=1\r\nSearchfiles0=*.*\r\n";
    // The order matters: settings are read, then the temporary folder is created, and only then is
    // the window built over the finished start object and the shared error box.
    start = std::make_unique<TProgramStart>(home.path().toStdString(), box);
    start->ReadSettings();
    start->CreateTemp();
    window = std::make_unique<TMainWindow>(*start, box);
    window->resize(800, 500);
    window->show();
  }
  ~Fixture() {
    // The window is destroyed first, while the start object it was built over still exists; the
    // run session's temporary folder is then removed, but only if one was named.
    window.reset();
    if (!start->RunSession.TempFolder.empty()) fs::remove_all(start->RunSession.TempFolder);
  }
  template <class T>
  T* Find(const char* name) { return window->findChild<T*>(name); }
  bool Scan(const fs::path& dir) {
    // The spy is created before the scan starts, so a finish signal that comes quickly is still
    // caught. The wait allows up to 120 seconds and returns false when it runs out, which fails
    // the caller's QVERIFY.
    QSignalSpy done(window.get(), &TMainWindow::SearchFinished);
    window->StartSearch(dir.string());
    return done.wait(120000);
  }
  QListWidget* MessageList() { return window->MessageWindow()->findChild<QListWidget*>("lbMessages"); }
  // Returns the position of the language whose file name matches, or -2 when no listed language
  // has that file; callers check for a value of at least 0 before using it.
  int LanguageIndex(const std::string& file) {
    const auto& list = start->Language.List();
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i].FileName == file) return static_cast<int>(i);
    return -2;
  }
};

// Counts the visible top-level message boxes; the tests expect zero to show that errors go to the
// message window or the log, not to one box per message.
int VisibleMessageBoxes() {
  int n = 0;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (qobject_cast<QMessageBox*>(w) && w->isVisible()) ++n;
  return n;
}

// Records what the progress window would show after every event of a scan.
class Recorder : public JobObserver {
 public:
  explicit Recorder(const MessageTable& m) : model_(m) {}
  void Started(const JobStart& s) override { Take([&] { model_.Started(s); }); }
  void DirectoryEntered(const std::string& p) override { Take([&] { model_.DirectoryEntered(p); }); }
  void Counts(const JobCounts& c) override { Take([&] { model_.Counts(c); }); }
  void Item(const std::string& i) override { Take([&] { model_.Item(i); }); }
  void Finished(const JobTotals& t, bool stopped) override { Take([&] { model_.Finished(t, stopped); }); }
  std::vector<int> percents;
  TJobStatus last;

 private:
  // Every observer event passes through here under the mutex, because scan events may come from
  // several search threads. The model is updated, then its status is copied and one percent value
  // is appended. The result is exactly one entry in percents per event, in the order the events
  // were taken.
  template <class F>
  void Take(F&& f) {
    std::lock_guard<std::mutex> lock(mu_);
    f();
    // last is overwritten on every event, so once the scan returns it holds the status after the
    // final event.
    last = model_.Status();
    percents.push_back(ProgressPercent(last.Maximum, last.Position));
  }
  std::mutex mu_;
  TJobStatusModel model_;
};

}  // namespace

class JobWindowsTest : public QObject {
  Q_OBJECT
 private slots:
  void damagedArchivesGiveOneMessageWindow();
  void messagesOutsideAJobShareTheWindowUntilItCloses();
  void loggedErrorsReachTheLastErrorLine();
  void floodOfMessagesScansAsFastAsLogging();
  void progressCountsFilesAndTheBarMoves();
  void progressWindowShowsTheFiguresOfTheScan();
  void stoppedScanCaptionSaysIncomplete();
  void fieldZeroCountsRowsAfterAPageRun();
  void hintLineFollowsTheMouse();
  void messageWindowTextsInBothLanguages();
};

void JobWindowsTest::damagedArchivesGiveOneMessageWindow() {
  Fixture f;
  QTemporaryDir data;
  // Thirty archives give thirty messages in one job, and all of them must end up in a single list.
  const fs::path zips = DamagedZips(data, 30);
  QVERIFY(f.Scan(zips));
  QApplication::processEvents();
  // One window, listing each message once; no box per message.
  QCOMPARE(VisibleMessageBoxes(), 0);
  TfmMessages* w = f.window->MessageWindow();
  QVERIFY(w->isVisible());
  int windows = 0;
  for (QWidget* t : QApplication::topLevelWidgets())
    if (t->objectName() == "fmMessages" && t->isVisible()) ++windows;
  QCOMPARE(windows, 1);
  QCOMPARE(f.MessageList()->count(), 30);
  // Each archive once (the search threads of one folder may report in any order).
  QStringList listed;
  for (int i = 0; i < f.MessageList()->count(); ++i) listed << f.MessageList()->item(i)->text();
  // The threads report in any order, so the list is sorted before its first entry is compared.
  listed.sort();
  QCOMPARE(listed.first(),
           QString::fromStdString("The file " + (zips / "broken000.zip").string() + " is damaged!"));
  // removeDuplicates returns how many entries it removed, so 0 means that no archive was reported
  // twice.
  QCOMPARE(listed.removeDuplicates(), 0);
  QCOMPARE(w->findChild<QLabel*>("lblCount")->text(), QString("Messages: 30"));
  // Copy takes every message, one per line.
  QTest::mouseClick(w->findChild<QPushButton*>("btnCopy"), Qt::LeftButton);
  // The clipboard text is split at line breaks and empty parts are skipped, so a trailing line
  // break does not count as a message. The last line must match list item 29, which means the copy
  // keeps the list's order.
  const QStringList copied = QApplication::clipboard()->text().split('\n', Qt::SkipEmptyParts);
  QCOMPARE(copied.size(), 30);
  QCOMPARE(copied.last(), f.MessageList()->item(29)->text());
  // The progress window's last-error line has the last of them.
  QCOMPARE(f.window->StatusWindow()->findChild<QLabel*>("lblLastError")->text(), copied.last());
  // The next job starts its own list in the same window.
  QVERIFY(f.Scan(zips));
  QApplication::processEvents();
  QCOMPARE(f.MessageList()->count(), 30);
  QCOMPARE(VisibleMessageBoxes(), 0);
  // A scan without errors leaves a closed window closed.
  w->close();
  QTemporaryDir clean;
  // Two folders of three good files give no messages, so the window that was closed above must
  // stay closed.
  QVERIFY(f.Scan(Tree(clean, 2, 3)));
  QApplication::processEvents();
  QVERIFY(!w->isVisible());
}

void JobWindowsTest::messagesOutsideAJobShareTheWindowUntilItCloses() {
  Fixture f;
  // These messages come outside any scan. QTRY_COMPARE keeps processing events until both messages
  // appear or the default timeout ends.
  f.box.WriteErrorLog("first");
  f.box.WriteErrorLog("second");
  QTRY_COMPARE(f.MessageList()->count(), 2);
  QVERIFY(f.window->MessageWindow()->isVisible());
  f.window->MessageWindow()->close();
  // Once closed, the next message begins a new list.
  f.box.WriteErrorLog("third");
  QTRY_VERIFY(f.window->MessageWindow()->isVisible());
  QCOMPARE(f.MessageList()->count(), 1);
  QCOMPARE(f.MessageList()->item(0)->text(), QString("third"));
  QCOMPARE(VisibleMessageBoxes(), 0);
}

void JobWindowsTest::loggedErrorsReachTheLastErrorLine() {
  Fixture f(/*logging=*/true);
  QTemporaryDir data;
  QVERIFY(f.Scan(DamagedZips(data, 5)));
  QApplication::processEvents();
  const QString last = f.window->StatusWindow()->findChild<QLabel*>("lblLastError")->text();
  // The check accepts any of the five archives broken000 to broken004, because the last one to
  // report is not fixed.
  QVERIFY2(last.contains("/broken00") && last.endsWith(" is damaged!"), qPrintable(last));
  // Logged, not shown.
  QVERIFY(!f.window->MessageWindow()->isVisible());
  std::ifstream log(f.home.path().toStdString() + "/errors.txt");
  int lines = 0;
  for (std::string line; std::getline(log, line);) ++lines;
  // With logging on, each damaged archive adds one line to errors.txt in the home folder, giving
  // five lines in all.
  QCOMPARE(lines, 5);
}

void JobWindowsTest::floodOfMessagesScansAsFastAsLogging() {
  // Thousands of messages neither slow the scan down nor wait for anyone.
  QTemporaryDir data;
  const int count = 2000;
  const fs::path zips = DamagedZips(data, count);
  // ms[0] holds the time of the run whose messages are shown, and ms[1] the time of the run whose
  // messages are logged; each run uses a fresh Fixture over the same 2000 archives.
  qint64 ms[2] = {0, 0};
  for (int logging = 0; logging < 2; ++logging) {
    Fixture f(logging == 1);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(f.Scan(zips));
    ms[logging] = clock.elapsed();
    QApplication::processEvents();
    QCOMPARE(VisibleMessageBoxes(), 0);
    if (logging == 0) {
      QCOMPARE(f.MessageList()->count(), count);
      QCOMPARE(f.window->MessageWindow()->findChild<QLabel*>("lblCount")->text(),
               QString("Messages: %1").arg(count));
    }
  }
  qInfo("%d damaged archives: %lld ms shown, %lld ms logged", count, static_cast<long long>(ms[0]),
        static_cast<long long>(ms[1]));
  // The shown run may take at most twice as long as the logged run plus one second; for example, a
  // logged run of 800 ms allows a shown run of up to 2600 ms.
  QVERIFY2(ms[0] <= 2 * ms[1] + 1000, qPrintable(QString("%1 ms against %2 ms").arg(ms[0]).arg(ms[1])));
}

void JobWindowsTest::progressCountsFilesAndTheBarMoves() {
  QTemporaryDir data;
  const int dirs = 30, files = 40;
  const fs::path root = Tree(data, dirs, files);
  QTemporaryDir home;
  TWindowErrorBox box;
  TProgramStart start(home.path().toStdString(), box);
  start.ReadSettings();
  // No settings file is written in this home folder, so the options are set here to make every
  // file count.
  start.Sets.Options.OnlyDirs = false;
  start.Sets.Options.Searchfiles = {"*.*"};
  Recorder rec(start.Messages);
  // The scanner runs without a window; the Recorder is passed as the observer, so every progress
  // event reaches the model it wraps.
  ScanContext ctx{start.RunSession, start.Sets.Options, start.Sets.General, start.Messages,
                  start.Log, &rec};
  TScanner scanner(ctx);
  Catalogue cat = scanner.Scan(root.string());
  QCOMPARE(rec.last.Files, int64_t(dirs * files));
  // The count is dirs+1 because the root folder is counted along with the 30 subfolders.
  QCOMPARE(rec.last.Directories, int64_t(dirs + 1));
  QCOMPARE(rec.last.BytesFound, int64_t(dirs * files * 3));
  // The bar moves through the scan, never back, and ends full.
  int between = 0;
  for (size_t i = 1; i < rec.percents.size(); ++i) {
    QVERIFY2(rec.percents[i] >= rec.percents[i - 1], qPrintable(QString("step %1").arg(i)));
    if (rec.percents[i] > 0 && rec.percents[i] < 100) ++between;
  }
  // At least ten values strictly between 0 and 100 show that the bar moved in steps during the
  // scan rather than jumping from empty to full.
  QVERIFY2(between >= 10, qPrintable(QString("%1 values between 0 and 100").arg(between)));
  QCOMPARE(rec.percents.back(), 100);
  QVERIFY(!rec.last.Stopped);
}

void JobWindowsTest::progressWindowShowsTheFiguresOfTheScan() {
  Fixture f;
  QTemporaryDir data;
  QVERIFY(f.Scan(Tree(data, 12, 25)));
  TfmStatus* status = f.window->StatusWindow();
  // Field 0 shows 13, which is 12 folders plus the root; field 1 shows 300, which is 12×25 files.
  QCOMPARE(status->findChild<QLabel*>("StatusBarPanelsItems[0]")->text(), QString("13"));
  QCOMPARE(status->findChild<QLabel*>("StatusBarPanelsItems[1]")->text(), QString("300"));
  QCOMPARE(status->findChild<QProgressBar*>("ProgressBar1")->value(), 100);
  // A folder with nothing to size leaves the bar at 0 %.
  QTemporaryDir empty;
  // This folder contains only the empty folders a and b, so there are no bytes to size and the bar
  // must stay at 0.
  fs::create_directories(fs::path(empty.path().toStdString()) / "a" / "b");
  QVERIFY(f.Scan(fs::path(empty.path().toStdString())));
  QCOMPARE(status->findChild<QProgressBar*>("ProgressBar1")->value(), 0);
  QCOMPARE(status->findChild<QProgressBar*>("ProgressBar1")->toolTip(), QString("0%"));
}

void JobWindowsTest::stoppedScanCaptionSaysIncomplete() {
  Fixture f;
  QTemporaryDir data;
  const fs::path root = Tree(data, 60, 200);
  QSignalSpy done(f.window.get(), &TMainWindow::SearchFinished);
  f.window->StartSearch(root.string());
  // Stop is called right after StartSearch, while the scan of 12000 files is still running.
  f.window->Stop();
  QVERIFY(done.wait(60000));
  // A complete scan would hold at least 60×201 entries (60 folders, each with 200 files plus the
  // folder itself), so a smaller total shows the catalogue was cut short.
  QVERIFY(f.window->CurrentCatalogue().EntryTotal < 60 * 201);
  QVERIFY2(f.window->windowTitle().endsWith(" (stopped: incomplete)"), qPrintable(f.window->windowTitle()));
  f.window->SwitchLanguage(f.LanguageIndex("deutsch.ini"));
  QVERIFY2(f.window->windowTitle().endsWith(" (abgebrochen: unvollständig)"),
           qPrintable(f.window->windowTitle()));
  // The language is switched back to English so that the final title check compares English text.
  f.window->SwitchLanguage(f.LanguageIndex("english.ini"));
  // A whole scan says nothing of the kind.
  QVERIFY(f.Scan(root));
  QVERIFY2(f.window->windowTitle().endsWith(")]"), qPrintable(f.window->windowTitle()));
}

void JobWindowsTest::fieldZeroCountsRowsAfterAPageRun() {
  Fixture f;
  QTemporaryDir data;
  QVERIFY(f.Scan(Tree(data, 3, 150)));
  QTreeView* tree = f.Find<QTreeView>("TreeView1");
  // This selects row 1 under the first top-level item, one of the three folders of 150 files, so
  // field 0 shows 150.
  tree->setCurrentIndex(tree->model()->index(1, 0, tree->model()->index(0, 0)));
  QCOMPARE(f.Find<QLabel>("StatusBarPanelsItems[0]")->text(), QString("150"));
  QTemporaryDir out;
  QVERIFY(f.window->WriteIndex(out.path().toStdString() + "/index.htm"));
  QApplication::processEvents();
  // The wait lasts three notify intervals, long enough for any progress notice from the page run
  // to have arrived; field 0 must still show the folder's row count afterwards.
  QTest::qWait(3 * TJobProgress::kNotifyIntervalMs);
  QCOMPARE(f.Find<QLabel>("StatusBarPanelsItems[0]")->text(), QString("150"));
}

void JobWindowsTest::hintLineFollowsTheMouse() {
  Fixture f;
  QLabel* hint = f.Find<QLabel>("lblInfo");
  const QString rest = "Move the mouse over a button to get a short help.";
  QCOMPARE(hint->text(), rest);
  // Moving from widget to widget needs a display that reports the mouse's way in and
  // out (the offscreen platform repeats the way in): run under xvfb-run.
  if (QGuiApplication::platformName() == "offscreen") QSKIP("needs a display (xvfb-run)");
  struct Case { QWidget* widget; QString text; };
  const Case cases[] = {
      {f.Find<QToolButton>("ToolButton1"), "Start the process (ALT+C R)."},
      {f.Find<QToolButton>("ToolButton9"), "Remove the selected entries from the catalogue (DEL)."},
      {f.Find<QLineEdit>("EditPath"), "The folder to catalogue."},
      {f.Find<QTreeView>("ListView1")->viewport(), "Doubleclick to edit an entry."},
  };
  for (const Case& c : cases) {
    // Each case moves the mouse onto the widget and then onto the hint label, which has no hint of
    // its own, so the line must return to the resting text every time. For the tree, the case uses
    // its viewport, because an item view receives mouse events through its viewport.
    QTest::mouseMove(c.widget, c.widget->rect().center());
    QTRY_COMPARE(hint->text(), c.text);
    QTest::mouseMove(hint, hint->rect().center());
    QTRY_COMPARE(hint->text(), rest);
  }
  // A menu item under the mouse shows its hint, and the line rests when it closes.
  QMenu* create = f.Find<QMenu>("Create1");
  QAction* run = f.Find<QAction>("Run1");
  QVERIFY(!run->statusTip().isEmpty());
  // The menu is opened as a popup at a point of the window, and the test waits until it is exposed
  // before the mouse is moved onto the action's own rectangle.
  create->popup(f.window->mapToGlobal(QPoint(50, 50)));
  QVERIFY(QTest::qWaitForWindowExposed(create));
  QTest::mouseMove(create, create->actionGeometry(run).center());
  QTRY_COMPARE(hint->text(), run->statusTip());
  create->hide();
  QTRY_COMPARE(hint->text(), rest);
  // In German, the German hints.
  f.window->SwitchLanguage(f.LanguageIndex("deutsch.ini"));
  QToolButton* stop = f.Find<QToolButton>("ToolButton2");
  QTest::mouseMove(stop, stop->rect().center());
  QTRY_COMPARE(hint->text(), stop->statusTip());
  // A German hint must be present and must differ from the English one.
  QVERIFY(!stop->statusTip().isEmpty() && stop->statusTip() != "Stop the process (ESC).");
}

void JobWindowsTest::messageWindowTextsInBothLanguages() {
  Fixture f;
  TfmMessages* w = f.window->MessageWindow();
  const int de = f.LanguageIndex("deutsch.ini");
  QVERIFY(de >= 0);
  // The language is applied directly to the start object first, so its texts can be checked one
  // key at a time before the window switches.
  f.start->Language.Apply(de, f.start->Messages);
  QVERIFY(ApplyWindowTexts(*w, "fmMessages", f.start->Language).empty());
  for (const TWindowText& t : WindowTextKeys("fmMessages")) {
    // The fallback argument comes back only when the German file has no entry for the key; a text
    // equal to the English one also counts as untranslated.
    const std::string text = f.start->Language.Text("fmMessages", t.Key, "\x01");
    QVERIFY2(text != "\x01" && text != t.English, t.Key);
  }
  f.window->SwitchLanguage(de);
  QCOMPARE(w->windowTitle(), QString("Meldungen"));
  QCOMPARE(w->findChild<QPushButton*>("btnCopy")->text(), QString("&Kopieren"));
  // The count label is rebuilt in German and shows 0 because no message has arrived yet.
  QCOMPARE(w->findChild<QLabel*>("lblCount")->text(), QString("Meldungen: 0"));
}

int main(int argc, char** argv) {
  // These environment settings and the shared OpenGL context attribute must be in place before the
  // QApplication is built, because Qt WebEngine requires AA_ShareOpenGLContexts to be set before
  // the application object exists.
  qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  JobWindowsTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "job_windows_test.moc"
