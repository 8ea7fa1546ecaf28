// The window run: the shared start sequence, the main window, the exit steps.
#include "ui/run_window.h"

#include <QApplication>
#include <QIcon>

#include <cstdio>
#include <string>
#include <vector>

#include "app/startup.h"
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
}  // namespace

std::string FolderArgument(const TCommandLine& cl) {
  // Parameters that are no option are the ones the command line did not recognise.
  for (const std::string& p : cl.Ignored)
    if (IsDirectory(p)) return p;
  return "";
}

int RunWindow(int argc, char** argv) {
  // The embedded browser shares its drawing contexts with the window.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  app.setApplicationName("folidex");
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
    status = app.exec();
  }
  start.RemoveTemporaries();
  return status;
}

}  // namespace folidex
