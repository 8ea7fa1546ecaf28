// The shared start sequence of the batch run and the window.
#include "app/startup.h"

#include <algorithm>

#include "app/program_info.h"
#include "platform/atomic_file.h"
#include "platform/file_read.h"
#include "platform/file_system.h"
#include "platform/write_fault.h"
#include "core/program_folder.h"
#include "html/create_html.h"

namespace folidex {

std::vector<std::string> ShippedDataDirs() {
  return ShippedDataDirsFor(ExecutableDir(), BuildDir(), SourceDataDir(), InstalledDataDir());
}

// Members are built in declaration order. Home, Shipped and TemplateDirs are ready before the
// option sets, and Messages exists before Log takes it.
TProgramStart::TProgramStart(std::string programFolder, ErrorLog& box)
    : Home(std::move(programFolder)),
      Shipped(ShippedDataDirs()),
      TemplateDirs(DataFolders(Home, Shipped, "templates")),
      Log(Home, Messages, box),
      Sets(Home + "/folidex.ini") {
  // These lambdas capture this, so the object must stay where it was built. Errors from the option
  // sets go to Log in the current message language.
  Sets.SetErrorSink([this](std::string_view key, std::string_view arg) {
    Log.Report(Messages, key, arg);
  });
  Sets.SetCurrentItemOrder(&RunSession.CurrentItemOrder);
  Sets.SetTemplateSource(TTemplateSource{
      [this]() { return ListTemplates(TemplateDirs); },
      [this](const std::string& name, std::string& fullPath) {
        fullPath = FindTemplate(TemplateDirs, name);
        std::string content;
        return ReadWholeFile(fullPath, content);
      }});
}

std::vector<std::string> TProgramStart::LanguageFolders() const {
  return DataFolders(Home, Shipped, "lang");
}

// The main options come first because logging and the language depend on General. The language is
// applied before the layouts and the current set are read, so messages from reading them come out
// in that language.
void TProgramStart::ReadSettings() {
  Sets.ReadMainOptions();
  Log.SetLogging(Sets.General.Logging);
  Language.Enumerate(LanguageFolders(), Sets.General.ANSICodePage);
  Language.ChooseAndApply(Sets.General.AutoLanguage, Sets.General.Language, SystemLanguageId(),
                          Messages);
  Sets.GetLayoutsFromIniFile();
  Sets.ReadFromIniFile(Sets.CurrentSet());
}

bool OpenProgramFolder(const std::string& commandLineHome, std::string& home, std::string& why) {
  // home holds the chosen folder even when EnsureProgramFolder fails and why explains the failure.
  home = ChooseProgramFolder(ProgramFolderRequestFromEnvironment(commandLineHome));
  return EnsureProgramFolder(home, &why);
}

void TProgramStart::RemoveTemporaries() const {
  RemoveTemporaryPictures(RunSession.TempFolder, Sets.General.ThumbnailPath, true);
}

void TProgramStart::CreateTemp() {
  std::string why;
  RunSession.TempFolder = CreateTempFolder(&why);
  // An empty TempFolder marks the failure. It is reported as SNoTempFolder, and the start goes on
  // without a temporary folder.
  if (RunSession.TempFolder.empty()) Log.Report(Messages, "SNoTempFolder", why);
}

}  // namespace folidex
