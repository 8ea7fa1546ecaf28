// Takes the documentation screenshots: the main window after scanning the sample CD
// (files page and preview page), the progress window and the message window, in English
// and German. With a big tree (bench/make_tree.py) as BIGTREE, also the progress window
// and the message window in the middle of its scan.
// Run under a virtual display: xvfb-run -a ui_screenshots OUTDIR [BIGTREE]
// (FOLIDEX_SHOTS=options takes the options dialog's pages alone, FOLIDEX_SHOTS=library
// the library search alone.)
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QScreen>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <filesystem>
#include <fstream>

#include "app/startup.h"
#include "catalogue/catalogue_file.h"
#include "text/code_page.h"
#include "ui/browse_for_folder.h"
#include "ui/error_box.h"
#include "ui/form_headline.h"
#include "ui/form_options.h"
#include "ui/job_progress.h"
#include "ui/library_results_model.h"
#include "ui/library_search.h"
#include "ui/main_window.h"
#include "ui/message_window.h"
#include "ui/print_options.h"
#include "ui/print_preview.h"
#include "ui/status_window.h"

using namespace folidex;

static void Grab(QWidget* w, const QString& path) {
  QScreen* screen = QGuiApplication::primaryScreen();
  const QRect frame = w->frameGeometry();
  screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).save(path);
}

static void Shot(QWidget* w, const QString& path) {
  QTest::qWait(1500);
  QScreen* screen = QGuiApplication::primaryScreen();
  const QRect frame = w->frameGeometry();
  screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).save(path);
}

// The editor's warning about pasted text a CP437 descript.ion cannot hold, over the
// editor, on a small folder of its own.
static void ShotEncodingWarning(TMainWindow& window, TProgramStart& start, const QString& path) {
  QTemporaryDir data;
  const std::string dir = data.path().toStdString() + "/disc";
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/descript.ion", std::ios::binary) << "prices.txt Price list\r\n";
  std::ofstream(dir + "/prices.txt") << "5 EUR\n";
  const bool oem = start.Sets.General.OEMConversion;
  start.Sets.General.OEMConversion = true;
  QSignalSpy done(&window, &TMainWindow::SearchFinished);
  window.StartSearch(dir);
  done.wait(60000);
  auto* list = window.findChild<QTreeView*>("ListView1");
  QModelIndexList rows = list->model()->match(list->model()->index(0, 0), Qt::DisplayRole,
                                              "prices.txt", 1, Qt::MatchExactly);
  if (!rows.isEmpty()) {
    TFormHeadline* editor = window.EntryEditor();
    editor->SetRows(list, rows.first().row());
    editor->move(80, 60);
    editor->show();
    auto* text = editor->findChild<QPlainTextEdit*>("Description");
    text->setPlainText(QString::fromUtf8("Preis 5\u20ac \u2192 \u6771\u4eac ok"));
    text->document()->setModified(true);
    QTimer::singleShot(0, [&] {
      QTest::qWait(300);
      if (QWidget* box = QApplication::activeModalWidget()) {
        box->move(160, 200);
        QTest::qWait(300);
        const QRect under = editor->frameGeometry().united(box->frameGeometry());
        QTest::qWait(1200);
        QGuiApplication::primaryScreen()
            ->grabWindow(0, under.x(), under.y(), under.width(), under.height())
            .save(path);
        box->close();
      }
    });
    editor->findChild<QPushButton*>("GeneralSave")->click();
    editor->hide();
  }
  start.Sets.General.OEMConversion = oem;
}

// The library search: two catalogues saved into the library (the sample CD and the
// examples folder, each under a headline of its own), the index updated from the window,
// a search typed and one hit opened.
static void ShotLibrarySearch(TMainWindow& window, TProgramStart& start, const QString& path) {
  const std::string library = start.Home + "/library";
  std::filesystem::create_directories(library);
  QTemporaryDir scratch;
  struct Disc { std::string folder, headline, file; };
  for (const Disc& d : {Disc{"/examples/sample-cd", "Holiday CD 2019", "holiday-cd.fdx"},
                        Disc{"/examples", "Backup disc 2024", "backup-2024.fdx"}}) {
    QSignalSpy done(&window, &TMainWindow::SearchFinished);
    window.StartSearch(std::string(FOLIDEX_SOURCE_DIR) + d.folder);
    done.wait(60000);
    const std::string plain = scratch.path().toStdString() + "/" + d.file;
    WriteCatalogueFile(window.CurrentCatalogue(), plain);
    Catalogue cat;
    TCatalogueProblem problem;
    if (!ReadCatalogueFile(plain, TCodePage("CP1252"), 0, cat, problem)) continue;
    cat.Headline = d.headline;
    WriteCatalogueFile(cat, library + "/" + d.file);
  }
  TLibrarySearch* search = window.LibrarySearch();
  QSignalSpy shown(search, &TLibrarySearch::ResultsShown);
  search->FocusField();
  QTest::keyClicks(search->Field(), "evening");
  shown.wait(10000);
  // Before the first update: the hint and the button that builds the index.
  if (!std::filesystem::exists(LibraryIndexPath(start.Home)))
    Shot(&window, QString(path).replace("library-search-", "library-search-no-index-"));
  start.Sets.General.AutoCloseStatus = true;
  shown.clear();
  window.UpdateLibrary();
  if (shown.isEmpty()) shown.wait(10000);
  TLibraryResultsModel* model = search->Model();
  for (int row = 0; row < model->rowCount(); ++row) {
    if (model->HitAt(row)->Name != "evening-sky.jpg" || model->HitAt(row)->Headline != "Holiday CD 2019")
      continue;
    search->ResultsView()->setCurrentIndex(model->index(row, 0));
    window.ShowLibraryHit(*model->HitAt(row));
    break;
  }
  Shot(&window, path);
  search->Clear();
}

int main(int argc, char** argv) {
  qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  const QString out = argc > 1 ? argv[1] : ".";
  const std::string bigTree = argc > 2 ? argv[2] : "";
  // Thirty archives that are no archives, for the message window.
  QTemporaryDir damaged;
  const std::string zips = damaged.path().toStdString() + "/archives";
  std::filesystem::create_directories(zips);
  for (int i = 0; i < 30; ++i)
    std::ofstream(zips + "/backup-" + std::to_string(100 + i) + ".zip", std::ios::binary)
        << "PK\x03\x04 cut off";
  QTemporaryDir home;
  std::filesystem::copy_file(std::string(FOLIDEX_SOURCE_DIR) + "/examples/sample-settings.ini",
                             home.path().toStdString() + "/folidex.ini");
  TWindowErrorBox box;
  box.ShowBoxes = false;
  TProgramStart start(home.path().toStdString(), box);
  start.ReadSettings();
  start.CreateTemp();
  TMainWindow window(start, box);
  window.setGeometry(20, 20, 980, 560);
  window.show();
  for (const char* lang : {"english.ini", "deutsch.ini"}) {
    const QString suffix = QString(lang).startsWith("deutsch") ? "de" : "en";
    int index = -1;
    for (size_t i = 0; i < start.Language.List().size(); ++i)
      if (start.Language.List()[i].FileName == lang) index = static_cast<int>(i);
    window.SwitchLanguage(index);
    window.findChild<QTabWidget*>("PageControl1")->setCurrentIndex(0);

    if (qgetenv("FOLIDEX_SHOTS") == "library") {
      ShotLibrarySearch(window, start, out + "/library-search-" + suffix + ".png");
      continue;
    }

    // The options dialog, each of its ten pages.
    {
      TFormOptions* options = window.OptionsDialog();
      options->move(60, 40);
      options->show();
      auto* pages = options->findChild<QTabWidget*>("PageControl1");
      for (int page = 0; page < pages->count(); ++page) {
        pages->setCurrentIndex(page);
        Shot(options, out + "/options-" + QString::number(page + 1) + "-" + suffix + ".png");
      }
      options->reject();
    }
    if (qgetenv("FOLIDEX_SHOTS") == "options") continue;
    QSignalSpy done(&window, &TMainWindow::SearchFinished);
    window.StartSearch(std::string(FOLIDEX_SOURCE_DIR) + "/examples/sample-cd");
    done.wait(60000);
    auto* tree = window.findChild<QTreeView*>("TreeView1");
    tree->expandAll();
    // The folder of a name anywhere in the tree.
    auto folder = [tree](const QString& name) {
      return tree->model()->match(tree->model()->index(0, 0), Qt::DisplayRole, name, 1,
                                  Qt::MatchExactly | Qt::MatchRecursive);
    };
    Shot(&window, out + "/main-window-files-" + suffix + ".png");
    {
      // The cover's print preview and its options over it.
      TFormPrintPrev preview(start, window.CurrentCatalogue(), &window);
      preview.setGeometry(30, 30, 1000, 640);
      preview.show();
      Shot(&preview, out + "/cover-preview-" + suffix + ".png");
      TPrintOptions* options = preview.Options();
      options->Setup();
      options->move(200, 150);
      options->show();
      Shot(options, out + "/cover-options-" + suffix + ".png");
      options->close();
    }
    window.findChild<QTabWidget*>("PageControl1")->setCurrentIndex(1);
    Shot(&window, out + "/main-window-preview-" + suffix + ".png");
    window.findChild<QTabWidget*>("PageControl1")->setCurrentIndex(0);

    // The entry editor's three panels: a picture, an MP3 file and a text file.
    auto* list = window.findChild<QTreeView*>("ListView1");
    TFormHeadline* editor = window.EntryEditor();
    struct Pick { const char* folder; const char* name; const char* shot; };
    for (Pick p : {Pick{"Gallery", "waterfall.jpg", "editor-picture"},
                   Pick{"music", "01 Morning Song.mp3", "editor-mp3"},
                   Pick{"pictures", "about.txt", "editor-general"}}) {
      QModelIndexList nodes = folder(p.folder);
      if (nodes.isEmpty()) nodes = {tree->model()->index(0, 0)};
      tree->setCurrentIndex(nodes.first());
      QTest::qWait(300);
      QModelIndexList rows = list->model()->match(list->model()->index(0, 0), Qt::DisplayRole,
                                                  p.name, 1, Qt::MatchExactly);
      if (rows.isEmpty()) continue;
      editor->SetRows(list, rows.first().row());
      editor->move(80, 60);
      QSignalSpy drawn(editor, &TFormHeadline::PreviewDrawn);
      editor->show();
      // The picture's preview is drawn off the window thread.
      if (std::string(p.shot) == "editor-picture" && drawn.isEmpty()) drawn.wait(5000);
      Shot(editor, out + "/" + p.shot + "-" + suffix + ".png");
      editor->hide();
    }

    // The folder browser on a system folder, with a history.
    start.Sets.General.Path = {"/usr/local/share", "/usr/share/doc"};
    TBrowseForFolder* browse = window.BrowseDialog();
    browse->FillHistory();
    browse->SetPath("/usr/share/fonts");
    browse->move(80, 60);
    browse->show();
    QTest::qWait(800);
    browse->SetPath("/usr/share/fonts");
    Shot(browse, out + "/folder-browser-" + suffix + ".png");
    browse->hide();

    // The progress window as a scan shows it, with figures of a scan under way.
    TJobProgress progress(start.Messages);
    TfmStatus* status = window.StatusWindow();
    status->StartRun(&progress, [] {});
    progress.Started({JobKind::kScan, "/media/cdrom", 0});
    for (int i = 0; i < 11; ++i) progress.DirectoryEntered("/media/cdrom/music/albums");
    for (int i = 0; i < 345; ++i) progress.Item("/media/cdrom/music/albums/track-07.mp3");
    progress.Counts({345, 4718592});
    status->Refresh();
    status->ShowError(QString::fromStdString(start.Messages.Format("SFileDamaged", "/media/cdrom/old/broken.zip")));
    Shot(status, out + "/progress-window-" + suffix + ".png");
    status->SetAutoClose(true);
    status->Finish();

    // The message window after a scan of damaged archives: one window for all.
    box.ShowBoxes = true;
    start.Sets.General.AutoCloseStatus = true;
    QSignalSpy zipsDone(&window, &TMainWindow::SearchFinished);
    window.StartSearch(zips);
    zipsDone.wait(60000);
    TfmMessages* messages = window.MessageWindow();
    QTest::qWait(300);
    messages->move(140, 200);
    Shot(messages, out + "/message-window-" + suffix + ".png");
    messages->close();

    if (!bigTree.empty()) {
      // A big tree: the progress window and the message window while the scan runs.
      start.Sets.General.AutoCloseStatus = false;
      QSignalSpy bigDone(&window, &TMainWindow::SearchFinished);
      window.StartSearch(bigTree);
      auto* files = status->findChild<QLabel*>("StatusBarPanelsItems[1]");
      QElapsedTimer clock;
      clock.start();
      // Mid-scan: some thousands of files listed and the bar under way.
      while (bigDone.isEmpty() && files->text().toLongLong() < 40000 && clock.elapsed() < 120000)
        QTest::qWait(50);
      if (bigDone.isEmpty()) Grab(status, out + "/progress-window-scanning-" + suffix + ".png");
      // The scan's messages come in the order of the walk, so most arrive as it ends:
      // the main window, the progress window and the one message window with them all.
      bigDone.wait(600000);
      QTest::qWait(1000);
      messages->move(60, 330);
      messages->raise();
      QTest::qWait(500);
      const QRect all = window.frameGeometry().united(status->frameGeometry()).united(messages->frameGeometry());
      QGuiApplication::primaryScreen()
          ->grabWindow(0, all.x(), all.y(), all.width(), all.height())
          .save(out + "/message-window-big-scan-" + suffix + ".png");
      messages->close();
      status->close();
    }
    box.ShowBoxes = false;
    ShotEncodingWarning(window, start, out + "/editor-encoding-warning-" + suffix + ".png");
    ShotLibrarySearch(window, start, out + "/library-search-" + suffix + ".png");
  }
  return 0;
}
