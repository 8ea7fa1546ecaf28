// The window run: the shared start sequence, the main window, the exit steps.
#include "ui/run_window.h"

#include <QApplication>
#include <QGuiApplication>
#include <QIcon>

#include <cstdlib>
#include <ctime>

#include <cstdio>
#include <string>
#include <vector>

#include "app/batch_run.h"
#include "app/cover_output.h"
#include "app/startup.h"
#include "config/general_settings.h"
#include "print/cover_layout.h"
#include "ui/cover_painter.h"
#include "core/command_line.h"
#include "platform/atomic_file.h"
#include "platform/file_read.h"
#include "platform/file_system.h"
#include "platform/write_fault.h"
#include "core/program_folder.h"
#include "localisation/messages.h"
#include "ui/error_box.h"
#include "ui/main_window.h"

namespace folidex {

namespace {
TCommandLine Parse(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return ParseCommandLine(args);
}
// A batch run's cover: A4 landscape, as when no printer is known.
bool WriteBatchCoverFile(const Catalogue& cat, const std::string& headline,
                         const GeneralSettings& general, const std::string& path) {
  const CoverLayout layout = LayoutCover(cat, headline, general, 297, 210, std::time(nullptr));
  return WriteCoverFile(layout, path);
}

// The batch run with a cover: no window, and no display needed (the offscreen platform
// unless the caller chose one), Qt only for fonts and the PDF and SVG writers.
void QuietQtMessages(QtMsgType type, const QMessageLogContext&, const QString& text) {
  // A batch run's stderr carries the program's own lines; Qt's notes about the session
  // (no runtime folder, no display) are no concern of a script. Its errors still show.
  if (type == QtCriticalMsg || type == QtFatalMsg)
    std::fprintf(stderr, "folidex: %s\n", text.toLocal8Bit().constData());
}

int RunCoverBatch(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", /*overwrite=*/0);
  qInstallMessageHandler(QuietQtMessages);
  QGuiApplication app(argc, argv);
  app.setApplicationName("folidex");
  SetCoverWriter(&WriteBatchCoverFile);
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return RunFolidex(args, stdout, stderr);
}

}  // namespace

std::string FolderArgument(const TCommandLine& cl) {
  // Parameters that are no option are the ones the command line did not recognise.
  for (const std::string& p : cl.Ignored)
    if (IsDirectory(p)) return p;
  return "";
}

int RunWindow(int argc, char** argv) {
  if (Parse(argc, argv).IsCover()) return RunCoverBatch(argc, argv);
  // The embedded browser shares its drawing contexts with the window.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  app.setApplicationName("folidex");
  // Ties the window to its installed desktop entry (name and icon on Wayland).
  app.setDesktopFileName("org.folidex.Folidex");
  TCommandLine cl = Parse(argc, argv);
  for (const std::string& dir : ShippedDataDirs()) {
    const std::string icon = dir + "/desktop/folidex.svg";
    if (IsRegularFile(icon)) {
      app.setWindowIcon(QIcon(QString::fromStdString(icon)));
      break;
    }
  }
  std::string home, why;
  if (!OpenProgramFolder(cl.Home, home, why)) {
    const std::string text = MessageTable().Format("SProgramFolderUnusable", home + ": " + why);
    std::fprintf(stderr, "folidex: %s\n", text.c_str());
    return 1;
  }
  TWindowErrorBox box;
  TProgramStart start(home, box);
  start.ReadSettings();
  start.CreateTemp();
  int status = 0;
  {
    TMainWindow window(start, box);
    if (const std::string folder = FolderArgument(cl); !folder.empty())
      window.SetPathField(QString::fromStdString(folder));
    window.show();
    if (cl.LoadsCatalogue()) window.OpenCatalogue(cl.CatalogueFile);
    // Last, once the window is up: the answer comes in the background.
    window.StartUpdateCheck();
    status = app.exec();
  }
  start.RemoveTemporaries();
  return status;
}

}  // namespace folidex
