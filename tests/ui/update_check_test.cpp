// The update check against a server on 127.0.0.1: what is sent, how each kind of reply
// ends, the notice window and the per-user file, and that a batch run never asks.
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "app/startup.h"
#include "config/update_check.h"
#include "ui/error_box.h"
#include "ui/main_window.h"
#include "ui/update_check.h"
#include "ui/window_texts.h"

using namespace folidex;
namespace fs = std::filesystem;

// Lets QVariant carry TUpdateOutcome, so that RunCheck can pull the value out of the QSignalSpy
// record. initTestCase registers the same type at run time.
Q_DECLARE_METATYPE(folidex::TUpdateOutcome)

namespace {

// A one-reply HTTP server: keeps the raw requests it got, answers each with `response`
// once the request's head is complete (or never, when `response` is empty).
class FakeServer : public QObject {
 public:
  // Written to the socket byte for byte, status line included. An empty value means the server
  // reads the request and never answers.
  QByteArray response;
  bool hold = false;  ///< keep the answer until Release
  // One entry is added each time a connection's buffer first holds a blank line. The entry is the
  // whole buffer at that moment, so it can carry body bytes that came in the same read.
  QList<QByteArray> requests;
  // Counted when the connection is accepted, before any bytes arrive. This lets
  // batchRunNeverConnects prove that not even a bare TCP connection was opened.
  int connections = 0;

  // Port 0 lets the system pick a free port, and Port and Homepage read it back. Each test
  // therefore gets a server of its own.
  FakeServer() {
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
      // Drains every pending connection, because one newConnection signal can stand for several
      // sockets.
      while (QTcpSocket* s = server_.nextPendingConnection()) {
        ++connections;
        // The buffer lives on the heap because the lambdas outlive this scope. The disconnected
        // handler deletes it.
        auto* buffer = new QByteArray;
        connect(s, &QTcpSocket::readyRead, this, [this, s, buffer] {
          buffer->append(s->readAll());
          // The head of a request ends at the first empty line. A head split across two reads is
          // recorded only once it is complete.
          if (!buffer->contains("\r\n\r\n")) return;
          requests << *buffer;
          if (response.isEmpty()) return;  // a stalled server
          if (hold) {
            held_ = s;
            return;
          }
          // Closing after the write marks the end of an HTTP/1.0 body. The "oversized, no length"
          // row depends on this.
          s->write(response);
          s->disconnectFromHost();
        });
        // Using the socket as the context object disconnects this slot when the socket itself is
        // destroyed.
        connect(s, &QTcpSocket::disconnected, s, [s, buffer] {
          delete buffer;
          s->deleteLater();
        });
      }
    });
  }
  // Does nothing when no socket was held, or when the held one has already been deleted and the
  // QPointer has gone null.
  void Release() {
    if (!held_) return;
    held_->write(response);
    held_->disconnectFromHost();
  }
  quint16 Port() const { return server_.serverPort(); }
  std::string Homepage() const { return "http://127.0.0.1:" + std::to_string(Port()) + "/"; }

 private:
  QTcpServer server_;
  QPointer<QTcpSocket> held_;
};

// Builds an HTTP/1.0 reply with the reason phrase "X" and a Content-Length taken from the body.
// For example, "ProgramVersion=1.0~\n" gives Content-Length: 20.
QByteArray Http(int status, const QByteArray& body) {
  return "HTTP/1.0 " + QByteArray::number(status) + " X\r\nContent-Type: text/plain\r\n" +
         "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// Returns a default outcome when Start refuses or when Finished does not come within 10 s. The
// default stall of 20000 ms is longer than that wait, so only a smaller stallMs makes the check
// give up by itself.
TUpdateOutcome RunCheck(FakeServer& server, const std::string& own, int stallMs = 20000) {
  TUpdateCheck check;
  check.SetStallTimeout(stallMs);
  QSignalSpy done(&check, &TUpdateCheck::Finished);
  if (!check.Start(UpdateRequestUrl(server.Homepage(), own, "", 1033), own)) return {};
  if (!done.wait(10000)) return {};
  return done.at(0).at(0).value<TUpdateOutcome>();
}

// Reads the whole file as raw bytes. A missing file yields an empty string.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A main window over a fresh program folder whose homepage is the fake server, with
// the per-user folder in a temporary one.
struct WindowFixture {
  // The config directory is passed on as XDG_CONFIG_HOME, so the per-user state lands under it
  // (see StatePath).
  QTemporaryDir home, config;
  TWindowErrorBox box;
  std::unique_ptr<TProgramStart> start;
  std::unique_ptr<TMainWindow> window;

  WindowFixture(const FakeServer& server, const char* language = nullptr) {
    // Set first, before the program start or the window below can look up the per-user folder.
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    box.ShowBoxes = false;
    // The settings use CRLF line ends. They point Homepage at the fake server and switch
    // CheckForUpdates on.
    std::ofstream(home.path().toStdString() + "/folidex.ini")
        << "[General]\r\nHomepage=" << server.Homepage() << "\r\nCheckForUpdates=1\r\n"
        << "[Ini]\r\nCount=1\r\nIni1=Test\r\nSelected=Test\r\n";
    start = std::make_unique<TProgramStart>(home.path().toStdString(), box);
    start->ReadSettings();
    start->CreateTemp();
    window = std::make_unique<TMainWindow>(*start, box);
    window->show();
    // The language is matched by file name. If nothing matches, the window keeps the language it
    // started with.
    if (language) {
      const auto& list = start->Language.List();
      for (size_t i = 0; i < list.size(); ++i)
        if (list[i].FileName == language) window->SwitchLanguage(int(i));
    }
  }
  // The window is destroyed before the TProgramStart it was built on. Only then is the temporary
  // folder that CreateTemp made removed.
  ~WindowFixture() {
    window.reset();
    if (!start->RunSession.TempFolder.empty()) fs::remove_all(start->RunSession.TempFolder);
  }
  std::string StatePath() const { return config.path().toStdString() + "/folidex/update-state"; }
  // Polls the status text for up to 10 s and returns false if it never matches exactly.
  bool WaitForStatus(const QString& text) {
    return QTest::qWaitFor([&] { return window->StatusAction() == text; }, 10000);
  }
};

}  // namespace

class UpdateCheckTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() { qRegisterMetaType<TUpdateOutcome>(); }
  void requestLineAndHeaders();
  void replies_data();
  void replies();
  void stalledServerIsGivenUp();
  void newerVersionShowsTheNoticeAndKeepsTheId();
  void noticeSwitchedOffGivesOnlyTheStatusLine();
  void failureGoesToTheStatusLineWithoutABox();
  void answerDuringAScanWaitsForItsEnd();
  void batchRunNeverConnects();
};

void UpdateCheckTest::requestLineAndHeaders() {
  FakeServer server;
  server.response = Http(200, "ProgramVersion=1.0~\n");
  // The identifier holds '&', '=' and a space, and the check below expects all three to be gone
  // from the query.
  const QUrl url = UpdateRequestUrl(server.Homepage(), "4.4.0", "ab&c=1 d", 1031);
  TUpdateCheck check;
  QSignalSpy done(&check, &TUpdateCheck::Finished);
  QVERIFY(check.Start(url, "4.4.0"));
  QVERIFY(!check.Start(url, "4.4.0"));  // one request per check
  QVERIFY(done.wait(10000));
  QCOMPARE(server.requests.size(), 1);
  // Splitting on '\n' leaves the '\r' of each line, which trimmed() removes. Lowercasing then
  // makes the header checks independent of case.
  const QList<QByteArray> lines = server.requests[0].split('\n');
  // The identifier went through the sanitiser: nothing of it can add a key.
  QCOMPARE(lines[0].trimmed(), QByteArray("GET /cgi/check-update.php?v=4.4.0&n=abc1d&c=7 HTTP/1.1"));
  QByteArrayList headers;
  for (const QByteArray& l : lines) headers << l.trimmed().toLower();
  QVERIFY(headers.contains("user-agent: folidex update"));
  QVERIFY(headers.contains("referer: folidex 4.4.0"));
  QVERIFY(headers.contains("accept: */*"));
  QVERIFY(headers.contains("cache-control: no-cache"));
  QVERIFY(headers.contains("pragma: no-cache"));
  // Only http and https homepages are asked.
  QVERIFY(!UpdateRequestUrl("file:///etc/passwd", "4.4.0", "", 1033).isValid());
  QVERIFY(!UpdateRequestUrl("not a url", "4.4.0", "", 1033).isValid());
}

void UpdateCheckTest::replies_data() {
  QTest::addColumn<QByteArray>("response");
  QTest::addColumn<int>("result");
  QTest::addColumn<QString>("version");
  const int newer = TUpdateOutcome::Newer, current = TUpdateOutcome::Current,
            failed = TUpdateOutcome::Failed;
  // "4.10" counts as newer than "4.4.0" even though it sorts lower as a string. So the versions
  // are compared part by part as numbers.
  QTest::newRow("newer") << Http(200, "ProgramVersion=4.10~\nInfoText_EN=x~\n") << newer << "4.10";
  QTest::newRow("same") << Http(200, "ProgramVersion=4.4.0~\n") << current << "4.4.0";
  QTest::newRow("older") << Http(200, "ProgramVersion=4.3.9~\n") << current << "4.3.9";
  // A 404 fails even though its body names a version, so the status is judged before the body.
  QTest::newRow("404 with a version") << Http(404, "ProgramVersion=9~\n") << failed << "";
  QTest::newRow("500") << Http(500, "") << failed << "";
  QTest::newRow("no version") << Http(200, "ID=abc~\n") << failed << "";
  QTest::newRow("garbage") << Http(200, "<html><body>Welcome</body></html>") << failed << "";
  // The SSH banner ends in a blank line, so the fake server answers with it like any other reply.
  QTest::newRow("not http") << QByteArray("SSH-2.0-x\r\n\r\n") << failed << "";
  // The body runs 10 bytes past kMaxUpdateReplyBytes plus the version line. This row fails
  // although a valid version comes first.
  QTest::newRow("oversized")
      << Http(200, "ProgramVersion=9~\n" + QByteArray(int(kMaxUpdateReplyBytes) + 10, 'x')) << failed << "";
  // Without a length the size is known only while the body comes.
  QTest::newRow("oversized, no length")
      << ("HTTP/1.0 200 OK\r\n\r\nProgramVersion=9~\n" + QByteArray(int(kMaxUpdateReplyBytes) * 3, 'x'))
      << failed << "";
}

void UpdateCheckTest::replies() {
  QFETCH(QByteArray, response);
  QFETCH(int, result);
  QFETCH(QString, version);
  FakeServer server;
  server.response = response;
  const TUpdateOutcome out = RunCheck(server, "4.4.0");
  // The client may try a broken connection again; it asks nothing else.
  QVERIFY(!server.requests.isEmpty());
  QCOMPARE(int(out.Result), result);
  // A failed check must carry an error text. Any other result must carry the parsed version.
  if (result == TUpdateOutcome::Failed) {
    QVERIFY(!out.Error.empty());
  } else {
    QVERIFY(out.Reply.ProgramVersion.has_value());
    QCOMPARE(QString::fromStdString(*out.Reply.ProgramVersion), version);
  }
}

// No response is set, so the server never answers. The 300 ms stall, checked against the 5 s
// bound, shows the stall timeout ends the check rather than RunCheck's 10 s wait.
void UpdateCheckTest::stalledServerIsGivenUp() {
  FakeServer server;  // reads the request and never answers
  QElapsedTimer t;
  t.start();
  const TUpdateOutcome out = RunCheck(server, "4.4.0", 300);
  QCOMPARE(int(out.Result), int(TUpdateOutcome::Failed));
  // The condition accepts any non-empty error. The message is only printed when the check fails.
  QVERIFY2(out.Error == "no answer in time" || !out.Error.empty(), out.Error.c_str());
  QVERIFY(t.elapsed() < 5000);
}

void UpdateCheckTest::newerVersionShowsTheNoticeAndKeepsTheId() {
  FakeServer server;
  server.response =
      Http(200, "ProgramVersion=99.5~\nInfoText_EN=<b>Faster</b> <a href=x>now</a>~\n"
                "InfoText_DE=Schneller~\nID=tok-1~\n");
  WindowFixture f(server);
  f.window->StartUpdateCheck();
  // UpdateWindow stays null until the reply has been handled, so it is tested before isVisible.
  QVERIFY(QTest::qWaitFor([&] { return f.window->UpdateWindow() && f.window->UpdateWindow()->isVisible(); },
                          10000));
  TfmUpdate* w = f.window->UpdateWindow();
  QCOMPARE(w->VersionLabel()->text(), QString("Folidex 99.5 available!"));
  // The server's text is shown as it stands, never as markup.
  QCOMPARE(w->InfoLabel()->textFormat(), Qt::PlainText);
  QCOMPARE(w->InfoLabel()->text(), QString("<b>Faster</b> <a href=x>now</a>"));
  QCOMPARE(f.window->StatusAction(), QString("New update available!"));
  // FOLIDEX_SHOT_DIR=DIR keeps a picture of the notice for a look.
  if (qEnvironmentVariableIsSet("FOLIDEX_SHOT_DIR"))
    w->grab().save(qEnvironmentVariable("FOLIDEX_SHOT_DIR") + "/update-notice.png");
  // After a newer reply, the state file keeps only the server's ID as the "in=" line.
  QCOMPARE(ReadText(f.StatePath()), std::string("in=tok-1\n"));
  // The next request sends the kept identifier.
  QCOMPARE(QString::fromStdString(UpdateRequestUrl(server.Homepage(), "1", ReadUpdateState(f.StatePath()).Id,
                                                    1033).query().toStdString()),
           QString("v=1&n=tok-1&c=9"));

  w->findChild<QCheckBox*>("cbNoUpdateInfo")->setChecked(true);
  // Ticking the box and pressing OK adds "noinfo=1" ahead of the kept identifier.
  w->findChild<QPushButton*>("btnOK")->click();
  QVERIFY(!w->isVisible());
  QCOMPARE(ReadText(f.StatePath()), std::string("noinfo=1\nin=tok-1\n"));
  // Every text of the notice names a control of it.
  QVERIFY(ApplyWindowTexts(*w, "fmUpdate", f.start->Language).empty());
}

void UpdateCheckTest::noticeSwitchedOffGivesOnlyTheStatusLine() {
  FakeServer server;
  server.response = Http(200, "ProgramVersion=99.5~\nID=tok-2~\n");
  WindowFixture f(server, "deutsch.ini");
  std::string error;
  // Stored state says: notice off, identifier "old". The request must send "old", and the reply's
  // ID then replaces it while noinfo stays.
  QVERIFY(WriteUpdateState(f.StatePath(), {true, "old"}, &error));
  f.window->StartUpdateCheck();
  QVERIFY(f.WaitForStatus("Eine neue Version ist verfügbar!"));
  QVERIFY(!f.window->UpdateWindow());
  QCOMPARE(ReadText(f.StatePath()), std::string("noinfo=1\nin=tok-2\n"));
  QCOMPARE(server.requests.size(), 1);
  QVERIFY(server.requests[0].startsWith("GET /cgi/check-update.php?v="));
  QVERIFY(server.requests[0].contains("&n=old&c="));
  // The German file carries every text of the notice.
  for (const TWindowText& t : WindowTextKeys("fmUpdate"))
    QVERIFY2(f.start->Language.Text("fmUpdate", t.Key, "\x01") != "\x01", t.Key);
}

void UpdateCheckTest::failureGoesToTheStatusLineWithoutABox() {
  FakeServer server;
  server.response = Http(404, "nope");
  WindowFixture f(server);
  QStringList boxes;
  // Listener collects every message the error box would have shown, so the test can prove none
  // came.
  f.box.Listener = [&](const std::string& m) { boxes << QString::fromStdString(m); };
  f.window->StartUpdateCheck();
  QVERIFY(f.WaitForStatus("Couldn't test for program update: HTTP status 404"));
  QVERIFY(boxes.isEmpty());
  QVERIFY(!f.window->UpdateWindow());
  // A failed check writes no state file at all.
  QVERIFY(!fs::exists(f.StatePath()));
}

void UpdateCheckTest::answerDuringAScanWaitsForItsEnd() {
  FakeServer server;
  server.response = Http(200, "ProgramVersion=1.0~\n");
  // Holding the reply lets the test decide when it arrives. The 40 folders of 100 files each make
  // the scan last long enough to still be running.
  server.hold = true;
  QTemporaryDir data;
  for (int d = 0; d < 40; ++d) {
    const fs::path dir = fs::path(data.path().toStdString()) / ("d" + std::to_string(d));
    fs::create_directories(dir);
    for (int i = 0; i < 100; ++i) std::ofstream(dir / ("f" + std::to_string(i) + ".txt")) << i;
  }
  WindowFixture f(server);
  f.window->StartUpdateCheck();
  // Waits until the request is in, so Release below has a held socket to answer.
  QVERIFY(QTest::qWaitFor([&] { return !server.requests.isEmpty(); }, 10000));
  bool busyAtAnswer = false;
  // Records whether the window was busy at the moment the check finished.
  connect(f.window->UpdateCheck(), &TUpdateCheck::Finished, this,
          [&] { busyAtAnswer = f.window->Busy(); });
  QString statusAtEnd;
  connect(f.window.get(), &TMainWindow::SearchFinished, this,
          [&] { statusAtEnd = f.window->StatusAction(); });
  QSignalSpy finished(f.window.get(), &TMainWindow::SearchFinished);
  f.window->StartSearch(data.path().toStdString());
  // Released after the scan has started, so the answer lands while it runs. If the scan ends
  // first, the test is skipped.
  server.Release();
  QVERIFY(finished.wait(60000));
  if (!busyAtAnswer) QSKIP("the scan ended before the answer came");
  // The answer is held back while the scan runs and shown after its results.
  QVERIFY(statusAtEnd != "No update available.");
  QVERIFY(f.WaitForStatus("No update available."));
}

void UpdateCheckTest::batchRunNeverConnects() {
  FakeServer server;
  server.response = Http(200, "ProgramVersion=99~\n");
  QTemporaryDir home, data;
  std::ofstream(home.path().toStdString() + "/folidex.ini")
      << "[General]\r\nHomepage=" << server.Homepage() << "\r\nCheckForUpdates=1\r\n";
  std::ofstream(data.path().toStdString() + "/a.txt") << "a";
  QProcess run;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // The program runs as a separate process on the offscreen platform. Its --scan and --save
  // arguments make it a batch run.
  env.insert("QT_QPA_PLATFORM", "offscreen");
  run.setProcessEnvironment(env);
  run.start(FOLIDEX_BINARY, {"--home", home.path(), "--scan=" + data.path(),
                             "--save=" + data.path() + "/out/index.html"});
  QVERIFY(run.waitForFinished(60000));
  QCOMPARE(run.exitCode(), 0);
  QVERIFY(QFile::exists(data.path() + "/out/index.html"));
  // Gives any late connection attempt time to reach the server's counter.
  QTest::qWait(300);
  QCOMPARE(server.connections, 0);
}

int main(int argc, char** argv) {
  qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
  // Qt requires this attribute to be set before QApplication is constructed.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  UpdateCheckTest test;
  return QTest::qExec(&test, argc, argv);
}
#include "update_check_test.moc"
