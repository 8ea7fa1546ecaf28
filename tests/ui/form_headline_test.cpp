// The entry editor on a scanned temporary copy of a small fixture folder, offscreen,
// with scripted answers; every save is checked in the bytes on disk and in memory.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QSignalSpy>
#include <QTreeView>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "app/startup.h"
#include "core/entry.h"
#include "text/code_page.h"
#include "text/text_file.h"
#include "ui/browse_for_folder.h"
#include "ui/error_box.h"
#include "ui/form_headline.h"
#include "ui/main_window.h"
#include "ui/window_texts.h"

using namespace folidex;
namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Run(const QString& program, const QStringList& args, QString* out = nullptr) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(60000) || p.exitCode() != 0) return false;
  if (out) *out = QString::fromUtf8(p.readAllStandardOutput());
  return true;
}

// The length of the ID3v2 tag that starts bytes (0: none).
size_t Id3v2Length(const std::string& b) {
  if (b.size() < 10 || b.compare(0, 3, "ID3") != 0) return 0;
  size_t n = 0;
  for (int i = 6; i < 10; ++i) n = (n << 7) | (uint8_t(b[i]) & 0x7F);
  return 10 + n;
}

// The whole frame (header and body) of an ID3v2.3 tag with the given id; "" when none.
std::string Frame(const std::string& b, const char* id) {
  const size_t end = Id3v2Length(b);
  for (size_t at = 10; at + 10 <= end && b[at] != 0;) {
    const size_t n = (size_t(uint8_t(b[at + 4])) << 24) | (size_t(uint8_t(b[at + 5])) << 16) |
                     (size_t(uint8_t(b[at + 6])) << 8) | uint8_t(b[at + 7]);
    if (b.compare(at, 4, id) == 0) return b.substr(at, 10 + n);
    at += 10 + n;
  }
  return "";
}

// The text of a text frame (Latin-1, UTF-16 with its byte-order mark, or UTF-8).
QString FrameText(const std::string& frame) {
  if (frame.size() < 11) return QString();
  const std::string body = frame.substr(11);
  switch (frame[10]) {
    case 0: return QString::fromLatin1(body.data(), qsizetype(body.size()));
    case 1:
    case 2: {
      const bool be = frame[10] == 2 || (body.size() >= 2 && uint8_t(body[0]) == 0xFE);
      const size_t from = frame[10] == 1 ? 2 : 0;
      QString out;
      for (size_t i = from; i + 1 < body.size(); i += 2)
        out += QChar(be ? (uint8_t(body[i]) << 8 | uint8_t(body[i + 1]))
                        : (uint8_t(body[i + 1]) << 8 | uint8_t(body[i])));
      return out;
    }
    default: return QString::fromUtf8(body.data(), qsizetype(body.size()));
  }
}

// The fixture: a description file of each kind, a JPEG, MP3s with and without a tag,
// a directory, a ZIP and an HTML page, scanned by the main window.
struct Fixture {
  QTemporaryDir home, data;
  fs::path root;
  TWindowErrorBox box;
  std::unique_ptr<TProgramStart> start;
  std::unique_ptr<TMainWindow> window;
  TFormHeadline* editor = nullptr;
  QStringList questions;
  QList<bool> answers;  // taken in order; "no" when none is left

  bool Make() {
    root = fs::path(data.path().toStdString()) / "disc";
    fs::create_directories(root / "sub");
    std::ofstream(root / "descript.ion", std::ios::binary) << "photo.jpg Old comment\r\n";
    std::ofstream(root / "files.bbs", std::ios::binary) << "listed.txt   From files.bbs\r\n";
    std::ofstream(root / "listed.txt") << "x";
    std::ofstream(root / "plain.txt") << "y";
    std::ofstream(root / "page.html") << "<html><head><title>The Page</title></head></html>";
    std::ofstream(root / "sub" / "inner.html") << "<html><head><title>Inner Page</title></head></html>";
    QImage img(64, 48, QImage::Format_RGB32);
    img.fill(Qt::darkCyan);
    if (!img.save(QString::fromStdString((root / "photo.jpg").string()), "JPEG")) return false;
    const QString wav = data.path() + "/tone.wav";
    if (!Run("sox", {"-n", "-r", "44100", "-c", "1", "-b", "16", wav, "synth", "0.3", "sine", "440"}))
      return false;
    const QString dir = QString::fromStdString(root.string());
    if (!Run("lame", {"--silent", wav, dir + "/bare.mp3"})) return false;
    if (!Run("lame", {"--silent", "--id3v1-only", "--tt", "Old Title", "--ta", "Old Artist",
                      "--tg", "Jazz", wav, dir + "/tagged.mp3"}))
      return false;
    // Both tags, with frames the editor does not show: a picture and a text of its own.
    if (!Run("lame", {"--silent", "--add-id3v2", "--tt", "Old Title", "--ta", "Old Artist",
                      "--tl", "Old Album", "--tg", "Jazz", "--ti", dir + "/photo.jpg", "--tv",
                      "TXXX=Mood=calm", wav, dir + "/both.mp3"}))
      return false;
    std::ofstream(data.path().toStdString() + "/member.txt") << "zz";
    if (!Run("zip", {"-j", "-q", dir + "/pack.zip", data.path() + "/member.txt"})) return false;

    box.ShowBoxes = false;
    box.Listener = nullptr;
    std::ofstream(home.path().toStdString() + "/folidex.ini")
        << "[Ini]\r\nCount=1\r\nIni1=Test\r\nSelected=Test\r\n"
        << "[Test]\r\nSearchdepth=9\r\nOnlyDirs=0\r\nSearchfilesCount=1\r\nSearchfiles0=*.*\r\n"
        << "[General]\r\nHideDescript.ion=0\r\n";
    start = std::make_unique<TProgramStart>(home.path().toStdString(), box);
    start->ReadSettings();
    start->CreateTemp();
    window = std::make_unique<TMainWindow>(*start, box);
    window->show();
    QSignalSpy done(window.get(), &TMainWindow::SearchFinished);
    window->StartSearch(root.string());
    if (!done.wait(60000)) return false;
    editor = window->EntryEditor();
    editor->SetPrompt([this](const QString& q) {
      questions << q;
      return answers.isEmpty() ? false : answers.takeFirst();
    });
    return true;
  }
  ~Fixture() {
    window.reset();
    if (start && !start->RunSession.TempFolder.empty()) fs::remove_all(start->RunSession.TempFolder);
  }
  QTreeView* List() { return window->findChild<QTreeView*>("ListView1"); }
  int Rows() { return List()->model()->rowCount(); }
  QModelIndex Cell(int row, int column) { return List()->model()->index(row, column); }
  int Row(const QString& name) {
    for (int i = 0; i < Rows(); ++i)
      if (Cell(i, 0).data().toString() == name) return i;
    return -1;
  }
  // Opens the editor (not modally) on the row of name.
  void Open(const QString& name) {
    editor->hide();
    editor->SetRows(List(), Row(name));
    editor->show();
  }
  template <class T>
  T* Find(const char* name) { return editor->findChild<T*>(name); }
  void Type(const char* field, const QString& text) {
    auto* e = Find<QLineEdit>(field);
    e->setFocus();
    e->selectAll();
    e->insert(text);  // as typed: the field is marked modified
  }
  void TypeDescription(const QString& text) {
    auto* d = Find<QPlainTextEdit>("Description");
    d->selectAll();
    d->setFocus();
    QTest::keyClick(d, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(d, text);
  }
};

#define FIXTURE(f)                                                                   \
  Fixture f;                                                                         \
  if (!f.Make()) QSKIP("sox, lame or zip missing, or the fixture scan failed");

}  // namespace

class FormHeadlineTest : public QObject {
  Q_OBJECT
 private slots:
  void panelsByKind() {
    FIXTURE(f);
    struct Case { const char* name; const char* panel; };
    for (Case c : {Case{"photo.jpg", "PanelPicture"}, Case{"tagged.mp3", "PanelMP3"},
                   Case{"plain.txt", "PanelGeneral"}, Case{"sub", "PanelGeneral"},
                   Case{"page.html", "PanelGeneral"}}) {
      f.Open(c.name);
      QVERIFY2(f.editor->VisiblePanel() && f.editor->VisiblePanel()->objectName() == c.panel,
               qPrintable(QString(c.name) + " kind " + QString::number(KindNumber(f.editor->Current()->Kind))));
      QVERIFY(f.editor->windowTitle().startsWith(QString("Edit Entry \"") + c.name + "\" ("));
    }
    // The picture's comment is its descript.ion line; an MP3's untagged fields are empty.
    f.Open("photo.jpg");
    QCOMPARE(f.Find<QLineEdit>("PicComment")->text(), QString("Old comment"));
    QCOMPARE(f.Find<QLineEdit>("PicResolution")->text(), QString("64 x 48"));
    // The preview: the picture fitted into the box, the face colour around it.
    // The preview is drawn on the preview thread and arrives a moment later.
    QTRY_VERIFY_WITH_TIMEOUT(!f.Find<QLabel>("PicPreview")->pixmap().isNull(), 5000);
    const QImage preview = f.Find<QLabel>("PicPreview")->pixmap().toImage();
    QCOMPARE(preview.size(), QSize(160, 160));
    const QColor centre = preview.pixelColor(80, 80);
    QVERIFY2(qAbs(centre.red() - QColor(Qt::darkCyan).red()) < 8 &&
                 qAbs(centre.green() - QColor(Qt::darkCyan).green()) < 8,
             qPrintable(centre.name()));
    QCOMPARE(preview.pixelColor(80, 2), f.editor->palette().color(QPalette::Window));
    f.Open("tagged.mp3");
    QCOMPARE(f.Find<QLineEdit>("MP3SongName")->text(), QString("Old Title"));
    QCOMPARE(f.Find<QComboBox>("MP3Genre")->currentIndex(), 8);  // Jazz
    f.Open("bare.mp3");
    QCOMPARE(f.Find<QLineEdit>("MP3SongName")->text(), QString());
    // Links belong to directories only; an HTML page's title is shown, read-only.
    f.Open("plain.txt");
    QVERIFY(!f.Find<QPlainTextEdit>("Links")->isEnabled());
    f.Open("sub");
    QVERIFY(f.Find<QPlainTextEdit>("Links")->isEnabled());
    f.Open("page.html");
    QVERIFY(f.Find<QPlainTextEdit>("Description")->isReadOnly());
    QVERIFY(!f.Find<QPushButton>("GeneralSave")->isEnabled());
    {
      // A page's title is shown (in a folder without a files.bbs, which would replace it).
      auto* tree = f.window->findChild<QTreeView*>("TreeView1");
      const QModelIndex top = tree->model()->index(0, 0);
      QModelIndexList sub = tree->model()->match(tree->model()->index(0, 0, top), Qt::DisplayRole,
                                                 "sub", 1, Qt::MatchExactly);
      QVERIFY(!sub.isEmpty());
      tree->setCurrentIndex(sub.first());
      f.Open("inner.html");
      QCOMPARE(f.Find<QPlainTextEdit>("Description")->toPlainText(), QString("Inner Page"));
      QVERIFY(f.Find<QPlainTextEdit>("Description")->isReadOnly());
      tree->setCurrentIndex(top);
    }
    // First and last rows.
    f.editor->hide();
    f.editor->SetRows(f.List(), 0);
    f.editor->show();
    QVERIFY(!f.editor->findChild<QAction*>("PrevAction")->isEnabled());
    QVERIFY(f.editor->findChild<QAction*>("NextAction")->isEnabled());
    f.editor->hide();
    f.editor->SetRows(f.List(), f.Rows() - 1);
    f.editor->show();
    QVERIFY(f.editor->findChild<QAction*>("PrevAction")->isEnabled());
    QVERIFY(!f.editor->findChild<QAction*>("NextAction")->isEnabled());
    f.editor->reject();
    QCOMPARE(f.editor->windowTitle(), QString("Edit Entry"));
  }

  void descriptionSaves() {
    FIXTURE(f);
    // Picture comment into descript.ion.
    f.Open("photo.jpg");
    f.Type("PicComment", "Sunny day");
    f.Find<QPushButton>("PicSave")->click();
    QVERIFY(ReadAll(f.root / "descript.ion").find("photo.jpg Sunny day") != std::string::npos);
    TEObj* photo = f.editor->Current();
    QCOMPARE(photo->DescriptionLines, std::vector<std::string>{"Sunny day"});

    // A file described nowhere goes into files.bbs; the row shows the new source.
    f.Open("plain.txt");
    f.TypeDescription("Plain words");
    f.Find<QPushButton>("GeneralSave")->click();
    const std::string bbs = ReadAll(f.root / "files.bbs");
    QVERIFY2(bbs.find("plain.txt") != std::string::npos && bbs.find("Plain words") != std::string::npos,
             bbs.c_str());
    QVERIFY(bbs.find("From files.bbs") != std::string::npos);
    QCOMPARE(f.Cell(f.Row("plain.txt"), 3).data().toString().toLower(), QString("files.bbs"));
    QCOMPARE(f.editor->Current()->DescriptionLines, std::vector<std::string>{"Plain words"});

    // A directory: No writes nothing, Yes writes file_id.diz.
    f.Open("sub");
    f.TypeDescription("Sub folder");
    f.answers = {false};
    f.Find<QPushButton>("GeneralSave")->click();
    QCOMPARE(f.questions.size(), 1);
    QVERIFY(f.questions[0].contains("file_id.diz"));
    QVERIFY(!fs::exists(f.root / "sub" / "file_id.diz"));
    f.answers = {true};
    f.TypeDescription("Sub folder");
    f.Find<QPushButton>("GeneralSave")->click();
    QVERIFY(ReadAll(f.root / "sub" / "file_id.diz").find("Sub folder") != std::string::npos);

    // A ZIP archive gets a file_id.diz member.
    f.Open("pack.zip");
    f.TypeDescription("Packed");
    f.answers = {true, true};
    f.Find<QPushButton>("GeneralSave")->click();
    QString member;
    QVERIFY2(Run("unzip", {"-p", QString::fromStdString((f.root / "pack.zip").string()), "file_id.diz"},
                 &member), qPrintable(f.questions.join('|')));
    QVERIFY2(member.contains("Packed"), qPrintable(member));
    QVERIFY(Run("unzip", {"-p", QString::fromStdString((f.root / "pack.zip").string()), "member.txt"},
                &member));
    QCOMPARE(member, QString("zz"));
  }

  void id3Tag() {
    FIXTURE(f);
    const fs::path bare = f.root / "bare.mp3";
    const auto before = fs::file_size(bare);
    f.Open("bare.mp3");
    f.Type("MP3SongName", "Caf\u00e9 Song");
    f.Type("MP3Year", "1999");
    f.Find<QComboBox>("MP3Genre")->setCurrentIndex(17);  // Rock
    f.Find<QPushButton>("MP3Save")->click();
    std::string bytes = ReadAll(bare);
    QCOMPARE(bytes.size(), size_t(before + 128));
    const std::string tag = bytes.substr(bytes.size() - 128);
    QCOMPARE(tag.substr(0, 3), std::string("TAG"));
    QCOMPARE(tag.substr(3, 10), std::string("Caf\xe9 Song "));
    // Untagged fields were shown empty and are written empty, never as "?".
    QCOMPARE(tag.substr(33, 30), std::string(30, ' '));
    QCOMPARE(tag.substr(93, 4), std::string("1999"));
    QCOMPARE(uint8_t(tag[127]), uint8_t(17));
    TEObj* e = f.editor->Current();
    QCOMPARE(e->MPEGInfo->Title, std::string("Caf\u00e9 Song"));
    QCOMPARE(int(e->MPEGInfo->Genre), 17);
    // OK after Save ID3 asks nothing and writes nothing again.
    f.editor->OkClick();
    QVERIFY(f.questions.isEmpty());
    QString listing;
    if (Run("id3v2", {"-l", QString::fromStdString(bare.string())}, &listing)) {
      QVERIFY2(listing.contains("Song") && listing.contains("1999") && listing.contains("Rock (17)"),
               qPrintable(listing));
    }

    // A genre change alone counts as an edit; OK asks and saves.
    f.Open("tagged.mp3");
    const auto tagged = fs::file_size(f.root / "tagged.mp3");
    QComboBox* genre = f.Find<QComboBox>("MP3Genre");
    genre->setCurrentIndex(17);
    emit genre->activated(17);
    f.answers = {true};
    f.editor->OkClick();
    QCOMPARE(f.questions.size(), 1);
    bytes = ReadAll(f.root / "tagged.mp3");
    QCOMPARE(bytes.size(), size_t(tagged));
    QCOMPARE(uint8_t(bytes.back()), uint8_t(17));
    QCOMPARE(bytes.substr(bytes.size() - 125, 9), std::string("Old Title"));

    // Remove ID3 after a confirmation: the 128 bytes go, the rest stays.
    f.Open("tagged.mp3");
    f.answers = {false};
    f.Find<QPushButton>("MP3Remove")->click();
    QCOMPARE(fs::file_size(f.root / "tagged.mp3"), tagged);
    f.answers = {true};
    f.Find<QPushButton>("MP3Remove")->click();
    QCOMPARE(fs::file_size(f.root / "tagged.mp3"), tagged - 128);
    QCOMPARE(ReadAll(f.root / "tagged.mp3"), bytes.substr(0, bytes.size() - 128));
    QCOMPARE(f.Find<QLineEdit>("MP3SongName")->text(), QString());
  }

  // An MP3 with both tags: Save ID3 writes the edited title into both, and the frames
  // the editor does not show, the tag's version and the audio bytes stay; Remove ID3
  // takes both tags away and leaves the audio bytes alone.
  void id3v2TagFollowsTheEdit() {
    FIXTURE(f);
    const fs::path path = f.root / "both.mp3";
    const std::string old = ReadAll(path);
    QCOMPARE(old.substr(0, 4), std::string("ID3\x03"));
    const size_t oldTag = Id3v2Length(old);
    QVERIFY(oldTag > 10 && old.size() > oldTag + 128);
    const std::string audio = old.substr(oldTag, old.size() - 128 - oldTag);
    const std::string picture = Frame(old, "APIC"), mood = Frame(old, "TXXX");
    QVERIFY(!picture.empty() && !mood.empty());

    f.Open("both.mp3");
    QCOMPARE(f.Find<QLineEdit>("MP3SongName")->text(), QString("Old Title"));
    f.Type("MP3SongName", "New Title");
    f.Find<QPushButton>("MP3Save")->click();
    const std::string now = ReadAll(path);
    QCOMPARE(now.substr(0, 4), std::string("ID3\x03"));
    const size_t tag = Id3v2Length(now);
    QVERIFY(tag > 10 && now.size() > tag + 128);
    QCOMPARE(FrameText(Frame(now, "TIT2")).remove(QChar(0)), QString("New Title"));
    QCOMPARE(FrameText(Frame(now, "TPE1")).remove(QChar(0)), QString("Old Artist"));
    QCOMPARE(FrameText(Frame(now, "TALB")).remove(QChar(0)), QString("Old Album"));
    QCOMPARE(Frame(now, "APIC"), picture);
    QCOMPARE(Frame(now, "TXXX"), mood);
    QCOMPARE(now.substr(tag, now.size() - 128 - tag), audio);
    QCOMPARE(now.substr(now.size() - 128, 12), std::string("TAGNew Title"));
    QString listing;
    if (Run("eyeD3", {"--no-color", "-1", QString::fromStdString(path.string())}, &listing))
      QVERIFY2(listing.contains("title: New Title"), qPrintable(listing));
    if (Run("eyeD3", {"--no-color", "-2", QString::fromStdString(path.string())}, &listing))
      QVERIFY2(listing.contains("title: New Title") && listing.contains("Old Artist") &&
                   listing.contains("Mood"),
               qPrintable(listing));

    f.Open("both.mp3");
    f.answers = {true};
    f.Find<QPushButton>("MP3Remove")->click();
    QCOMPARE(ReadAll(path), audio);
  }

  // Pasted text a CP437 description file cannot hold: the user is told which
  // characters before anything is written, and the dialog keeps the text to change.
  void textTheFileCannotHold() {
    FIXTURE(f);
    f.start->Sets.General.OEMConversion = true;
    QStringList errors;
    f.editor->SetErrorSink([&](const QString& e) { errors << e; });
    const std::string ion = ReadAll(f.root / "descript.ion");
    const std::string bbs = ReadAll(f.root / "files.bbs");
    const QString pasted = QString::fromUtf8("Preis 5\u20ac \u2192 \u6771\u4eac ok");
    const QString missing = QString::fromUtf8("\u20ac \u2192 \u6771 \u4eac");

    f.Open("photo.jpg");  // its comment goes into descript.ion
    f.Type("PicComment", pasted);
    f.Find<QPushButton>("PicSave")->click();
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors[0].contains("descript.ion") && errors[0].contains(missing), qPrintable(errors[0]));
    QCOMPARE(ReadAll(f.root / "descript.ion"), ion);
    // OK asks, the save fails again, and the dialog stays open with the text as typed.
    f.answers = {true};
    f.editor->OkClick();
    QCOMPARE(errors.size(), 2);
    QVERIFY(f.editor->isVisible());
    QCOMPARE(f.Find<QLineEdit>("PicComment")->text(), pasted);
    QCOMPARE(ReadAll(f.root / "descript.ion"), ion);

    f.Open("plain.txt");  // described nowhere: files.bbs
    f.Find<QPlainTextEdit>("Description")->setFocus();
    f.Find<QPlainTextEdit>("Description")->setPlainText(pasted);
    f.Find<QPlainTextEdit>("Description")->document()->setModified(true);
    f.Find<QPushButton>("GeneralSave")->click();
    QCOMPARE(errors.size(), 3);
    QVERIFY2(errors[2].contains("files.bbs") && errors[2].contains(missing), qPrintable(errors[2]));
    QCOMPARE(ReadAll(f.root / "files.bbs"), bbs);
  }

  // The editor opens with the focus in its first field, whatever had it last time.
  void focusStartsInTheFirstField() {
    FIXTURE(f);
    f.editor->activateWindow();
    f.Open("plain.txt");
    f.Find<QPushButton>("CancelButton")->setFocus();
    struct Case { const char* row; const char* field; };
    for (Case c : {Case{"plain.txt", "Description"}, Case{"tagged.mp3", "MP3SongName"},
                   Case{"photo.jpg", "PicComment"}}) {
      f.Find<QPushButton>("CancelButton")->setFocus();
      f.Open(c.row);
      QCOMPARE(f.editor->focusWidget() ? f.editor->focusWidget()->objectName() : QString(),
               QString(c.field));
    }
  }

  // A save that gives an entry a description source gives its row the information mark.
  void editedRowGetsItsMark() {
    FIXTURE(f);
    QModelIndex mark = f.Cell(f.Row("plain.txt"), 3);
    QVERIFY(mark.data(Qt::DecorationRole).isNull());
    QSignalSpy redrawn(f.List()->model(), &QAbstractItemModel::dataChanged);
    f.Open("plain.txt");
    f.TypeDescription("Plain words");
    f.Find<QPushButton>("GeneralSave")->click();
    // The view is told to draw the row again: its texts and mark come from the entry.
    QVERIFY(!redrawn.isEmpty());
    mark = f.Cell(f.Row("plain.txt"), 3);
    QCOMPARE(mark.data().toString().toLower(), QString("files.bbs"));
    QVERIFY(!mark.data(Qt::DecorationRole).value<QIcon>().isNull());
  }

  void movingAsksAndNeverCarriesEdits() {
    FIXTURE(f);
    // plain.txt then the next row: whatever it is, A's text must not land there.
    f.Open("plain.txt");
    const int a = f.editor->Index();
    if (a + 1 >= f.Rows()) QSKIP("plain.txt is the last row");
    f.TypeDescription("Text of A");
    f.answers = {false};
    f.editor->Next();
    QCOMPARE(f.questions.size(), 1);  // asked, not dropped silently
    QCOMPARE(f.editor->Index(), a + 1);
    const std::string ion = ReadAll(f.root / "descript.ion");
    const std::string bbs = ReadAll(f.root / "files.bbs");
    QVERIFY(ion.find("Text of A") == std::string::npos && bbs.find("Text of A") == std::string::npos);
    // OK on the next entry, untouched, asks nothing and writes nothing.
    f.editor->OkClick();
    QCOMPARE(f.questions.size(), 1);
    QCOMPARE(ReadAll(f.root / "files.bbs"), bbs);
    QCOMPARE(ReadAll(f.root / "descript.ion"), ion);

    // Yes on moving saves A's text for A.
    f.Open("plain.txt");
    f.TypeDescription("Text of A");
    f.answers = {true};
    f.editor->Next();
    QVERIFY(ReadAll(f.root / "files.bbs").find("plain.txt") != std::string::npos);
    QVERIFY(ReadAll(f.root / "files.bbs").find("Text of A") != std::string::npos);
  }

  void noWriteBackWithoutTheMedium() {
    FIXTURE(f);
    fs::rename(f.root, f.root.string() + "-gone");
    for (const char* name : {"plain.txt", "photo.jpg", "tagged.mp3"}) {
      f.Open(name);
      QVERIFY2(f.Find<QLabel>("lblNoWriteBack")->isVisible(), name);
      QVERIFY(!f.Find<QLabel>("lblNoWriteBack")->text().isEmpty());
    }
    QVERIFY(!f.Find<QPushButton>("MP3Save")->isEnabled());
    QVERIFY(!f.Find<QPushButton>("MP3Remove")->isEnabled());
    f.Open("plain.txt");
    QVERIFY(!f.Find<QPushButton>("GeneralSave")->isEnabled());
    QVERIFY(f.Find<QPlainTextEdit>("Description")->isReadOnly());
  }

  void writeBackNeedsTheMedium() {
    QTemporaryDir tmp;
    const std::string here = tmp.path().toStdString();
    std::ofstream(here + "/file.txt") << "x";
    struct Case { std::string path; bool dir; std::string reason; };
    for (const Case& c : {Case{here + "/file.txt", false, ""}, Case{here, true, ""},
                          Case{here + "/gone/file.txt", false, "SNoWriteBackMissing"},
                          Case{here + "/gone", true, "SNoWriteBackMissing"},
                          // A catalogue made on Windows: on Linux this is a relative name.
                          Case{"c:\\cd\\file.txt", false, "SNoWriteBackForeign"},
                          Case{"\\\\server\\share\\dir", true, "SNoWriteBackForeign"}}) {
      TEObj e;
      e.SetPath(c.path);
      e.IsDirectory = c.dir;
      QCOMPARE(NoWriteBackReason(e), c.reason);
    }
  }

  void linksAndLanguage() {
    FIXTURE(f);
    // Edited links of a directory apply to the entry in memory on save.
    f.Open("sub");
    auto* links = f.Find<QPlainTextEdit>("Links");
    links->setFocus();
    QTest::keyClicks(links, "a.htm");
    QTest::keyClick(links, Qt::Key_Return);
    QTest::keyClicks(links, "b.htm");
    f.answers = {true};
    f.editor->OkClick();
    QCOMPARE(f.questions.size(), 1);
    QCOMPARE(f.editor->Current()->Links.Texts(), (std::vector<std::string>{"a.htm", "b.htm"}));
    QVERIFY(!fs::exists(f.root / "sub" / "file_id.diz"));  // the description was not touched

    // Every text of both windows finds its control, in English and German.
    int de = -1;
    for (size_t i = 0; i < f.start->Language.List().size(); ++i)
      if (f.start->Language.List()[i].FileName == "deutsch.ini") de = static_cast<int>(i);
    QVERIFY(de >= 0);
    f.window->SwitchLanguage(de);
    QCOMPARE(f.Find<QPushButton>("OkButton")->text(), QString("&OK"));
    QCOMPARE(f.Find<QPushButton>("MP3Remove")->text(), QString("ID3 &entfernen"));
    QCOMPARE(f.window->BrowseDialog()->findChild<QPushButton*>("RemoveButton")->text(),
             QString("&Entfernen"));
    QVERIFY(ApplyWindowTexts(*f.editor, "FormHeadline", f.start->Language).empty());
    QVERIFY(ApplyWindowTexts(*f.window->BrowseDialog(), "Browse", f.start->Language).empty());
  }

  void tagFieldText() {
    TCodePage cp1252("CP1252");
    TCodePage utf8("UTF-8");
    QCOMPARE(TagFieldText("?", 30, cp1252), std::string());
    QCOMPARE(TagFieldText(std::string(40, 'a'), 30, cp1252), std::string(30, 'a'));
    // 29 ASCII letters and an e-acute: one byte each in CP1252, the last is two in UTF-8.
    const std::string s = std::string(29, 'a') + "\u00e9";
    QCOMPARE(TagFieldText(s, 30, cp1252), s);
    QCOMPARE(TagFieldText(s, 30, utf8), std::string(29, 'a'));
  }
};

int main(int argc, char** argv) {
  // The main window carries a web view; it runs without the sandbox and GPU here.
  qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  FormHeadlineTest test;
  return QTest::qExec(&test, argc, argv);
}
#include "form_headline_test.moc"
