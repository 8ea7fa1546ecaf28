// The main window as a user meets it: first start, a folder on the command line, the
// save dialog, the caption, the context menu, the header's sort arrow and the folder
// browser's view; offscreen.
#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QItemSelectionModel>
#include <QTreeView>

#include <filesystem>
#include <fstream>
#include <memory>

#include "app/startup.h"
#include "platform/memory.h"
#include "core/command_line.h"
#include "core/entry.h"
#include "test_files.h"
#include "ui/browse_for_folder.h"
#include "ui/error_box.h"
#include "ui/form_headline.h"
#include "ui/main_window.h"
#include "ui/run_window.h"

using namespace folidex;
namespace fs = std::filesystem;

namespace {


using test::WriteFile;

// A program folder with one option set that lists every file; the window is made by
// Open, so a test can see its first placement.
struct Fixture {
  QTemporaryDir home, data;
  TWindowErrorBox box;
  std::unique_ptr<TProgramStart> start;
  std::unique_ptr<TMainWindow> window;

  Fixture() {
    box.ShowBoxes = false;
    box.Listener = nullptr;
    std::ofstream(home.path().toStdString() + "/folidex.ini")
        << "[Ini]\r\nCount=1\r\nIni1=Test\r\nSelected=Test\r\n"
        << "[Test]\r\nSearchdepth=9\r\nOnlyDirs=0\r\nSearchfilesCount=1\r\nSearchfiles0=*.*\r\n";
    start = std::make_unique<TProgramStart>(home.path().toStdString(), box);
    start->ReadSettings();
    start->CreateTemp();
    window = std::make_unique<TMainWindow>(*start, box);
  }
  ~Fixture() {
    window.reset();
    if (!start->RunSession.TempFolder.empty()) fs::remove_all(start->RunSession.TempFolder);
  }
  template <class T>
  T* Find(const char* name) { return window->findChild<T*>(name); }
  QTreeView* List() { return Find<QTreeView>("ListView1"); }
  QTreeView* Tree() { return Find<QTreeView>("TreeView1"); }
  int Rows() { return List()->model()->rowCount(); }
  fs::path Root() { return fs::path(data.path().toStdString()) / "cd"; }
  bool ScanSmallTree() {
    WriteFile(Root() / "b.txt", 5000);
    WriteFile(Root() / "a.txt", 1000);
    WriteFile(Root() / "sub" / "x.txt", 200);
    window->show();
    QSignalSpy done(window.get(), &TMainWindow::SearchFinished);
    window->StartSearch(Root().string());
    return done.wait(60000);
  }
};

}  // namespace

class MainWindowUseTest : public QObject {
  Q_OBJECT
 private slots:
  // Never placed before: a window larger than the old 640 x 480, in the middle of the
  // screen.
  void firstStartIsCentred() {
    Fixture f;
    f.window->show();
    const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect r = f.window->geometry();
    QVERIFY2(r.width() > 640 && r.height() > 480, qPrintable(QString("%1x%2").arg(r.width()).arg(r.height())));
    QVERIFY2(r.top() >= avail.top() && r.left() >= avail.left(),
             qPrintable(QString("%1,%2 %3x%4 in %5x%6").arg(r.x()).arg(r.y()).arg(r.width())
                            .arg(r.height()).arg(avail.width()).arg(avail.height())));
    QVERIFY2((r.center() - avail.center()).manhattanLength() <= 2,
             qPrintable(QString("%1,%2").arg(r.center().x()).arg(r.center().y())));
  }

  // A folder named as the program's argument (a desktop's %f) fills the path field; a
  // file or a missing path does not.
  void folderArgumentFillsThePathField() {
    Fixture f;
    fs::create_directories(f.Root());
    WriteFile(f.Root() / "file.txt", 3);
    const std::string folder = f.Root().string();
    QCOMPARE(FolderArgument(ParseCommandLine({"--home", f.home.path().toStdString(), folder})),
             folder);
    QCOMPARE(FolderArgument(ParseCommandLine({(f.Root() / "file.txt").string()})), std::string());
    QCOMPARE(FolderArgument(ParseCommandLine({(f.Root() / "gone").string()})), std::string());
    f.window->SetPathField(QString::fromStdString(folder + "/"));
    QCOMPARE(f.Find<QLineEdit>("EditPath")->text(), QString::fromStdString(folder));
  }

  // "cat1" saved as a catalogue file is written as cat1.fdx, and the dialog suggests a
  // folder outside the scanned medium: the home folder first, then the last one used.
  void savedFileGetsItsExtension() {
    Fixture f;
    QVERIFY(f.ScanSmallTree());
    QTemporaryDir out;
    auto* dialog = f.Find<QFileDialog>("SaveDialog");
    QString suggested;
    auto answer = [&](const QString& name, int type) {
      QTimer::singleShot(200, [&, name, type] {
        suggested = dialog->directory().absolutePath();
        dialog->selectNameFilter(dialog->nameFilters().at(type));
        emit dialog->filterSelected(dialog->nameFilters().at(type));
        dialog->setDirectory(out.path());
        // Typed as a user types it: a bare name.
        dialog->findChild<QLineEdit*>("fileNameEdit")->setText(name);
        QMetaObject::invokeMethod(dialog, "accept");
      });
    };
    answer("cat1", 3);
    f.Find<QAction>("Saveas2")->trigger();
    QCOMPARE(suggested, QDir::homePath());
    QStringList written;
    for (const auto& e : fs::directory_iterator(out.path().toStdString()))
      written << QString::fromStdString(e.path().filename().string());
    QVERIFY2(fs::is_regular_file(out.path().toStdString() + "/cat1.fdx"), qPrintable(written.join(',')));
    QVERIFY(!fs::exists(out.path().toStdString() + "/cat1"));
    answer("list", 1);
    f.Find<QAction>("Saveas2")->trigger();
    QCOMPARE(suggested, out.path());
    QVERIFY(fs::is_regular_file(out.path().toStdString() + "/list.txt"));
    QVERIFY(!fs::exists(f.Root() / "index"));
  }

  // After an editor save in a subfolder the caption still shows the start folder with
  // the start folder's size.
  void captionKeepsTheStartFolderSize() {
    Fixture f;
    QVERIFY(f.ScanSmallTree());
    const QString title = f.window->windowTitle();
    QVERIFY2(title.contains(QString::fromStdString(" (" + SizeText(6200, 0) + ")]")), qPrintable(title));
    const QAbstractItemModel* tree = f.Tree()->model();
    f.Tree()->setCurrentIndex(tree->index(0, 0, tree->index(0, 0)));
    QCOMPARE(f.Rows(), 1);
    TFormHeadline* editor = f.window->EntryEditor();
    editor->SetRows(f.List(), 0);
    editor->show();
    auto* text = editor->findChild<QPlainTextEdit*>("Description");
    text->setPlainText("words");
    text->document()->setModified(true);
    editor->findChild<QPushButton*>("GeneralSave")->click();
    editor->hide();
    QCOMPARE(f.window->windowTitle(), title);
  }

  // Scan after scan of the same tree, the window holds one catalogue and no more (each
  // scan's new threads took allocator arenas of their own, which kept what was freed
  // into them: 8 MiB more after every scan of 40,000 files, under a display or not).
  void scansDoNotPileUpMemory() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    QSKIP("the sanitizers' allocator keeps freed memory on purpose");
#endif
    Fixture f;
    for (int d = 0; d < 200; ++d) {
      const fs::path dir = f.Root() / ("d" + std::to_string(d));
      fs::create_directories(dir);
      for (int i = 0; i < 200; ++i)
        std::ofstream(dir / ("file-with-a-longer-name-" + std::to_string(i) + ".dat")) << "x";
    }
    f.window->show();
    std::vector<double> after;
    for (int run = 0; run < 7; ++run) {
      QSignalSpy done(f.window.get(), &TMainWindow::SearchFinished);
      f.window->StartSearch(f.Root().string());
      QVERIFY(done.wait(120000));
      after.push_back(ResidentMemoryMiB());
    }
    QString figures;
    for (double m : after) figures += QString::number(m, 'f', 0) + " ";
    qInfo("MiB after each scan: %s", qPrintable(figures));
    QVERIFY2(after.back() - after[1] < 12, qPrintable("MiB after each scan: " + figures));
  }

  // The list's context menu offers Edit and Delete, each once; Del still deletes.
  void contextMenuListsEachCommandOnce() {
    Fixture f;
    QVERIFY(f.ScanSmallTree());
    QStringList names;
    for (QAction* a : f.List()->actions())
      if (a->isVisible() && !a->isSeparator()) names << a->objectName();
    QCOMPARE(names, QStringList({"Edit3", "Delete3"}));
    f.window->activateWindow();
    QApplication::setActiveWindow(f.window.get());
    QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
    f.List()->setFocus();
    f.List()->setCurrentIndex(f.List()->model()->index(1, 0));
    QVERIFY(f.List()->selectionModel()->isRowSelected(1, {}));
    QTest::keyClick(f.List(), Qt::Key_Delete);
    QCOMPARE(f.Rows(), 2);
  }

  // The header's arrow shows the column and direction the rows are sorted by.
  void headerShowsTheSortArrow() {
    Fixture f;
    QVERIFY(f.ScanSmallTree());
    QHeaderView* header = f.List()->header();
    QVERIFY(header->isSortIndicatorShown());
    QCOMPARE(header->sortIndicatorSection(), 0);
    QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(1) + 5, header->height() / 2));
    QCOMPARE(header->sortIndicatorSection(), 1);
    QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(1) + 5, header->height() / 2));
    QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
  }

  // The folder browser opened on a folder far down a long folder shows that folder.
  void browserShowsItsFolder() {
    QTemporaryDir data;
    const fs::path root = fs::path(data.path().toStdString());
    char name[16];
    for (int i = 0; i < 300; ++i) {
      std::snprintf(name, sizeof name, "d%03d", i);
      fs::create_directories(root / name);
    }
    fs::create_directories(root / "d250" / "inner");
    std::vector<std::string> history;
    TBrowseForFolder browse(history);
    browse.SetPath(QString::fromStdString((root / "d250" / "inner").string()));
    browse.show();
    auto* tree = browse.findChild<QTreeView*>("FolderTree");
    QTest::qWait(2500);  // the folders above it are read in the background
    const QRect row = tree->visualRect(tree->currentIndex());
    QVERIFY2(!row.isEmpty() && tree->viewport()->rect().contains(row),
             qPrintable(QString("row at %1 in %2").arg(row.y()).arg(tree->viewport()->height())));
    QCOMPARE(browse.Path(), QString::fromStdString((root / "d250" / "inner").string()));
  }
};

int main(int argc, char** argv) {
  qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  MainWindowUseTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "main_window_use_test.moc"
