// The folder browser on a temporary tree, offscreen, and its use from the main window.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "app/startup.h"
#include "ui/browse_for_folder.h"
#include "ui/error_box.h"
#include "ui/main_window.h"

using namespace folidex;
namespace fs = std::filesystem;

namespace {

using History = std::vector<std::string>;

// Waits until the file system model has read the folder that path names.
bool SelectAndWait(TBrowseForFolder& dialog, const QString& path) {
  for (int i = 0; i < 200; ++i) {
    dialog.SetPath(path);
    if (dialog.Path() == path) return true;
    QTest::qWait(20);
  }
  return false;
}

History Ten(const std::string& prefix) {
  History h;
  for (char c = 'b'; c < 'b' + 10; ++c) h.push_back(prefix + "/" + c);
  return h;
}

}  // namespace

class BrowseForFolderTest : public QObject {
  Q_OBJECT
 private slots:
  void historyRules_data() {
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QString>("added");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QStringList>("after");
    QTest::newRow("sorted insert") << QStringList{"/a", "/c"} << "/b" << true
                                   << QStringList{"/a", "/b", "/c"};
    QTest::newRow("exact duplicate") << QStringList{"/data"} << "/data" << false
                                     << QStringList{"/data"};
    // Linux names are case-sensitive: these are two folders.
    QTest::newRow("case differs") << QStringList{"/DATA"} << "/data" << true
                                  << QStringList{"/DATA", "/data"};
    QTest::newRow("empty path") << QStringList{"/a"} << "" << false << QStringList{"/a"};
  }
  void historyRules() {
    QFETCH(QStringList, before);
    QFETCH(QString, added);
    QFETCH(bool, result);
    QFETCH(QStringList, after);
    History h;
    for (const QString& s : before) h.push_back(s.toStdString());
    QCOMPARE(AddToFolderHistory(h, added.toStdString()), result);
    QStringList got;
    for (const std::string& s : h) got << QString::fromStdString(s);
    QCOMPARE(got, after);
  }

  void overflowNeverDropsTheNewFolder() {
    // A new folder that sorts last pushes out the first entry.
    History h = Ten("/m");
    QVERIFY(AddToFolderHistory(h, "/z"));
    QCOMPARE(h.size(), size_t(10));
    QCOMPARE(h.front(), std::string("/m/c"));
    QCOMPARE(h.back(), std::string("/z"));
    // A new folder that sorts first stays; the entry after it goes.
    h = Ten("/m");
    QVERIFY(AddToFolderHistory(h, "/a"));
    QCOMPARE(h.size(), size_t(10));
    QCOMPARE(h[0], std::string("/a"));
    QCOMPARE(h[1], std::string("/m/c"));
  }

  void pathLineFollowsTreeAndHistory() {
    QTemporaryDir tmp;
    const fs::path root = tmp.path().toStdString();
    fs::create_directories(root / "one" / "deep");
    fs::create_directories(root / ".hidden");
    std::ofstream(root / "file.txt") << "x";
    History history{(root / "one").string()};
    TBrowseForFolder dialog(history);
    dialog.show();
    auto* line = dialog.findChild<QLineEdit*>("PathLine");
    auto* open = dialog.findChild<QPushButton*>("OpenButton");
    auto* tree = dialog.findChild<QTreeView*>("FolderTree");
    auto* list = dialog.findChild<QComboBox*>("HistoryList");
    QVERIFY(line && open && tree && list);
    QVERIFY(line->isReadOnly());

    // No folder selected: nothing to open.
    dialog.SetPath(QString());
    QVERIFY(line->text().isEmpty());
    QVERIFY(!open->isEnabled());

    QVERIFY(SelectAndWait(dialog, tmp.path() + "/one/deep"));
    QVERIFY(open->isEnabled());
    // Dot-folders are in the tree, files are not.
    auto* model = qobject_cast<QFileSystemModel*>(tree->model());
    QVERIFY(model->index(tmp.path() + "/.hidden").isValid());
    QTRY_VERIFY(model->rowCount(model->index(tmp.path())) == 2);

    // Selecting a folder in the tree: the path line shows it.
    tree->setCurrentIndex(model->index(tmp.path() + "/.hidden"));
    QCOMPARE(line->text(), tmp.path() + "/.hidden");
    // Choosing a history entry selects it in the tree.
    QCOMPARE(list->count(), 1);
    QTest::keyClick(list, Qt::Key_Down);
    emit list->activated(0);
    QCOMPARE(line->text(), tmp.path() + "/one");
    // A path that does not exist selects nothing.
    dialog.SetPath(tmp.path() + "/gone");
    QVERIFY(line->text().isEmpty());
    QVERIFY(!open->isEnabled());
  }

  void openCancelRemove() {
    QTemporaryDir tmp;
    const fs::path root = tmp.path().toStdString();
    fs::create_directories(root / "a");
    fs::create_directories(root / "b");
    History history{(root / "b").string()};
    TBrowseForFolder dialog(history);
    auto* list = dialog.findChild<QComboBox*>("HistoryList");

    // Cancel: history unchanged, dialog rejected.
    QVERIFY(SelectAndWait(dialog, tmp.path() + "/a"));
    QTimer::singleShot(0, &dialog, [&] { dialog.findChild<QPushButton*>("CancelButton")->click(); });
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    QCOMPARE(history, History{(root / "b").string()});

    // Open: the folder joins the history in its sorted place.
    QTimer::singleShot(0, &dialog, [&] { dialog.findChild<QPushButton*>("OpenButton")->click(); });
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    QCOMPARE(history, (History{(root / "a").string(), (root / "b").string()}));
    QCOMPARE(list->count(), 2);

    // Remove: the selected history entry goes, from the list and the settings.
    list->setCurrentIndex(1);
    dialog.findChild<QPushButton*>("RemoveButton")->click();
    QCOMPARE(history, History{(root / "a").string()});
    QCOMPARE(list->count(), 1);
    QCOMPARE(list->itemText(0), QString::fromStdString((root / "a").string()));
  }

  void mainWindowBrowseAndSettings() {
    QTemporaryDir home;
    QTemporaryDir data;
    fs::create_directories(fs::path(data.path().toStdString()) / "music");
    const std::string gone = data.path().toStdString() + "/gone";
    const std::string music = data.path().toStdString() + "/music";
    // A stored history with a folder that no longer exists.
    std::ofstream(home.path().toStdString() + "/folidex.ini")
        << "[Ini]\r\nCount=1\r\nIni1=Test\r\nSelected=Test\r\n[Test]\r\nSearchdepth=9\r\n"
        << "[General]\r\nPathCount=2\r\nPath0=" << gone << "\r\nPath1=" << music << "\r\n"
        << "LastPath=" << data.path().toStdString() << "\r\n";
    TWindowErrorBox box;
    box.ShowBoxes = false;
    TProgramStart start(home.path().toStdString(), box);
    start.ReadSettings();
    QCOMPARE(start.Sets.General.Path, History{music});
    {
      TMainWindow window(start, box);
      window.show();
      auto* browse = window.findChild<QAction*>("BrowseAction");
      auto* path = window.findChild<QLineEdit*>("EditPath");
      QVERIFY(browse && browse->isEnabled());
      QCOMPARE(browse->shortcut(), QKeySequence("F5"));
      TBrowseForFolder* dialog = window.BrowseDialog();
      QCOMPARE(dialog->findChild<QPushButton*>("CancelButton")->text(), QString("&Close"));

      // Cancel leaves the path field as it was.
      const QString before = path->text();
      QTimer::singleShot(0, dialog, [&] { dialog->reject(); });
      browse->trigger();
      QCOMPARE(path->text(), before);

      // Open takes the chosen folder into the path field and the history.
      QTimer::singleShot(0, dialog, [&] {
        QVERIFY(SelectAndWait(*dialog, QString::fromStdString(music)));
        dialog->findChild<QPushButton*>("OpenButton")->click();
      });
      browse->trigger();
      QCOMPARE(path->text(), QString::fromStdString(music));
      QTimer::singleShot(0, dialog, [&] {
        QVERIFY(SelectAndWait(*dialog, data.path()));
        dialog->findChild<QPushButton*>("OpenButton")->click();
      });
      browse->trigger();
      QCOMPARE(path->text(), data.path());
    }
    QVERIFY(start.Sets.StoreMainOptions());
    std::ifstream in(home.path().toStdString() + "/folidex.ini");
    std::stringstream text;
    text << in.rdbuf();
    const std::string ini = text.str();
    QVERIFY2(ini.find("PathCount=2") != std::string::npos, ini.c_str());
    QVERIFY(ini.find("Path0=" + data.path().toStdString() + "\r\n") != std::string::npos);
    QVERIFY(ini.find("Path1=" + music + "\r\n") != std::string::npos);
    QVERIFY(ini.find(gone) == std::string::npos);
  }
};

int main(int argc, char** argv) {
  // The main window carries a web view; it runs without the sandbox and GPU here.
  qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  BrowseForFolderTest test;
  return QTest::qExec(&test, argc, argv);
}
#include "browse_for_folder_test.moc"
