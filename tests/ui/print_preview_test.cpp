// The cover preview and its options, offscreen: redraw on every change, Cancel, the
// page fitting, the warning for a small page, saving, and the main window's command.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <memory>

#include "app/startup.h"
#include "config/general_settings.h"
#include "ui/error_box.h"
#include "ui/main_window.h"
#include "ui/print_options.h"
#include "ui/print_preview.h"

using namespace folidex;
namespace fs = std::filesystem;

namespace {

struct Fixture {
  QTemporaryDir home;
  TWindowErrorBox box;
  std::unique_ptr<TProgramStart> start;
  std::unique_ptr<TMainWindow> window;
  QStringList Shown() const {
    QStringList out;
    for (const std::string& m : box.Messages()) out << QString::fromStdString(m);
    return out;
  }
  Fixture() {
    box.ShowBoxes = false;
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
  bool ScanSample() {
    QSignalSpy done(window.get(), &TMainWindow::SearchFinished);
    window->StartSearch(std::string(FOLIDEX_SOURCE_DIR) + "/examples/sample-cd");
    return done.wait(60000);
  }
};

// The x of the back listing's directory lines, relative to the cover's left edge.
QList<int> DirColumns(const CoverLayout& L) {
  QList<int> xs;
  for (const CoverText& t : L.Texts)
    if (t.Font == CoverFontRole::Headlines && !xs.contains(t.X - L.A)) xs << t.X - L.A;
  return xs;
}

}  // namespace

class PrintPreviewTest : public QObject {
  Q_OBJECT
 private slots:
  void PrintCommandNeedsACatalogue() {
    Fixture f;
    QAction* print = f.window->findChild<QAction*>("Print2");
    QVERIFY(print);
    QVERIFY(!print->isEnabled());
    QVERIFY(f.ScanSample());
    QVERIFY(print->isEnabled());
  }

  void OptionsRedrawAtOnceAndCancelTakesBackTheLayout() {
    Fixture f;
    QVERIFY(f.ScanSample());
    GeneralSettings& g = f.start->Sets.General;
    g.PrintColumns = 1;  // one column: the sample's folders all start at 11.1 mm
    g.PrintFonts[0].Bold = false;
    const CoverFont before = g.PrintFonts[0];
    TFormPrintPrev preview(*f.start, f.window->CurrentCatalogue());
    preview.resize(1000, 700);
    preview.show();
    QCOMPARE(DirColumns(preview.Layout()), QList<int>({111}));

    // While the dialog is open: 4 columns and no size line redraw at once; a bold
    // 14-point Headlines font is chosen; then Cancel.
    bool checked = false;
    QTimer::singleShot(0, [&] {
      TPrintOptions* o = preview.Options();
      o->findChild<QSpinBox*>("UpDown1")->setValue(4);
      o->findChild<QSpinBox*>("UpDown2")->setValue(0);
      o->findChild<QCheckBox*>("ViewSize")->setChecked(false);
      const CoverLayout& L = preview.Layout();
      checked = g.PrintColumns == 4 && !g.PrintViewSize;
      bool sizeLine = false;
      for (const CoverText& t : L.Texts) sizeLine |= t.Text.rfind("Size : ", 0) == 0;
      checked = checked && !sizeLine;
      o->chooseFont = [](QFont& font, QColor& color) {
        font = QFont("DejaVu Sans", 14);
        font.setBold(true);
        color = QColor(0x20, 0x40, 0x80);
        return true;
      };
      o->LabelClick(0);
      checked = checked && preview.Layout().Fonts[0].Height == 52 && preview.Layout().Fonts[0].Bold;
      o->findChild<QPushButton*>("BtnCancel")->click();
    });
    preview.BtnOptionsClick();
    QVERIFY(checked);
    QCOMPARE(g.PrintColumns, 1);
    QCOMPARE(g.PrintSpace, 30);
    QVERIFY(g.PrintViewSize);
    QCOMPARE(DirColumns(preview.Layout()), QList<int>({111}));
    // The font goes back too, colour included, and the preview with it.
    QVERIFY(!g.PrintFonts[0].Bold);
    QCOMPARE(g.PrintFonts[0].Size, before.Size);
    QCOMPARE(g.PrintFonts[0].Color, before.Color);
    QCOMPARE(g.PrintFonts[0].Name, before.Name);
    QVERIFY(!preview.Layout().Fonts[0].Bold);

    // OK keeps what was changed: 4 columns of 32 mm.
    QTimer::singleShot(0, [&] {
      preview.Options()->findChild<QSpinBox*>("UpDown1")->setValue(4);
      preview.Options()->findChild<QPushButton*>("BtnOk")->click();
    });
    g.PrintFonts[0].Size = 6;  // small enough that the sample's folders spill over
    g.PrintFonts[1].Size = 40;
    preview.BtnOptionsClick();
    QCOMPARE(g.PrintColumns, 4);
    const QList<int> xs = DirColumns(preview.Layout());
    QVERIFY(xs.size() >= 2);
    for (int x : xs) QCOMPARE((x - 111) % 320, 0);
  }

  void PageFitsTheWindowAndSmallPagesWarn() {
    Fixture f;
    QVERIFY(f.ScanSample());
    TFormPrintPrev preview(*f.start, f.window->CurrentCatalogue());
    preview.resize(1000, 700);
    preview.show();
    QVERIFY(QTest::qWaitForWindowExposed(&preview));
    TCoverPage* page = preview.Page();
    QVERIFY(page->isVisible());
    const double q = double(page->width()) / page->height();
    QVERIFY(qAbs(q - 297.0 / 210.0) < 0.01);
    QVERIFY(page->geometry().top() >= 35);
    auto* warning = preview.findChild<QLabel*>("PageWarning");
    QVERIFY(warning->text().isEmpty());

    preview.SetPageSize(210, 148);
    QVERIFY(warning->text().contains("210 x 148"));
    QVERIFY(preview.Layout().PageTooSmall);
    QCOMPARE(preview.Layout().A, 0);
    preview.SetPageSize(297, 210);
    QVERIFY(warning->text().isEmpty());

    // A window too small for any page shows none and does not fail.
    preview.setMinimumSize(0, 0);
    preview.resize(30, 40);
    QTest::qWait(50);
    QVERIFY(!page->isVisible());
    preview.resize(900, 600);
    QTest::qWait(50);
    QVERIFY(page->isVisible());
  }

  void SaveWritesTheFileOrReportsIt() {
    Fixture f;
    QVERIFY(f.ScanSample());
    TFormPrintPrev preview(*f.start, f.window->CurrentCatalogue());
    QTemporaryDir out;
    const QString svg = out.path() + "/content.svg";
    preview.askSavePath = [&](const QString&, const QString& filter) {
      return filter.contains("*.pdf") && filter.contains("*.svg") ? svg : QString();
    };
    const int before = f.Shown().size();  // the scan's own notes
    preview.SaveClick();
    QFile file(svg);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray doc = file.readAll();
    QVERIFY(doc.contains("width=\"297mm\""));
    QVERIFY(doc.contains("sample-cd"));
    QCOMPARE(f.Shown().size(), before);

    // A folder in the file's place: reported as a file access error, nothing written.
    const std::string taken = out.path().toStdString() + "/taken.pdf";
    fs::create_directory(taken);
    QVERIFY(!preview.SaveTo(taken));
    QCOMPARE(f.Shown().size(), before + 1);
    QVERIFY2(f.Shown().last().startsWith("File access error (" + QString::fromStdString(taken)),
             qPrintable(f.Shown().last()));
    QVERIFY(fs::is_directory(taken));
  }
};

int main(int argc, char** argv) {
  // The main window carries the embedded browser, which refuses to run as root with
  // its sandbox (tests run as root).
  qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  PrintPreviewTest test;
  return QTest::qExec(&test, argc, argv);
}
#include "print_preview_test.moc"
