// Parsing of the command line in its Windows-style and Linux-style spellings.
#include "core/command_line.h"

#include <sys/stat.h>

#include <string_view>

#include "text/text.h"

namespace folidex {

namespace {

// When lowerParam starts with one of the prefixes, the value after it.
bool TakeValue(const std::string& param, const std::string& lowerParam,
               std::initializer_list<std::string_view> prefixes, std::string& value) {
  for (std::string_view prefix : prefixes) {
    if (lowerParam.compare(0, prefix.size(), prefix) == 0) {
      value = param.substr(prefix.size());
      return true;
    }
  }
  return false;
}

bool IsCatalogueFile(const std::string& param) {
  if (param.size() < 4 || AsciiLower(param.substr(param.size() - 4)) != ".fdx") return false;
  struct stat st;
  return ::stat(param.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

TCommandLine ParseCommandLine(const std::vector<std::string>& args) {
  TCommandLine cl;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& p = args[i];
    std::string lower = AsciiLower(p);
    if (TakeValue(p, lower, {"/scan:", "--scan="}, cl.ScanPath)) continue;
    if (TakeValue(p, lower, {"/save:", "--save="}, cl.SavePath)) continue;
    if (TakeValue(p, lower, {"/ini:", "--ini="}, cl.IniName)) continue;
    if (TakeValue(p, lower, {"--home="}, cl.Home)) continue;
    if (TakeValue(p, lower, {"--load="}, cl.CatalogueFile)) continue;
    if (lower == "--home") {
      if (i + 1 < args.size()) {
        cl.Home = args[++i];
      } else {
        cl.Errors.push_back("SHomeNeedsFolder");
      }
      continue;
    }
    if (lower == "--list" || TakeValue(p, lower, {"--list="}, cl.ListFile)) {
      cl.List = true;
      continue;
    }
    if (lower == "--summary") {
      cl.Summary = true;
      continue;
    }
    if (lower == "--help" || lower == "-h") {
      cl.Help = true;
      continue;
    }
    if (lower == "--version") {
      cl.Version = true;
      continue;
    }
    if (IsCatalogueFile(p)) {
      cl.CatalogueFile = p;
      continue;
    }
    cl.Ignored.push_back(p);
  }
  return cl;
}

std::string CommandLineUsage() {
  return "Usage: folidex [--home DIR] /scan:DIR /save:FILE [/ini:SET]\n"
         "       folidex [--home DIR] --scan=DIR --save=FILE [--ini=SET]\n"
         "       folidex [--home DIR] --scan=DIR --list[=FILE] | --summary [--ini=SET]\n"
         "       folidex [--home DIR] CATALOGUE.fdx /save:FILE [/ini:SET]\n"
         "       folidex [--home DIR] --load=CATALOGUE.fdx --save=FILE [--ini=SET]\n"
         "       folidex --help | --version\n"
         "\n"
         "Scans the folder DIR (or loads a saved catalogue) and writes it to FILE, then\n"
         "exits: FILE.fdx a catalogue file, FILE.txt a text listing, FILE.bbs the\n"
         "descriptions into files.bbs beside it, any other name the HTML index.\n"
         "\n"
         "  /scan:DIR, --scan=DIR    folder to scan\n"
         "  /save:FILE, --save=FILE  file to write (HTML: further pages beside it)\n"
         "  --load=CATALOGUE.fdx     publish a saved catalogue instead of scanning\n"
         "  --list[=FILE]            print the scanned tree with sizes (to FILE or stdout)\n"
         "  --summary                print only the scan's totals (folders, files, bytes)\n"
         "  /ini:SET, --ini=SET      option set to use for this run (the current set\n"
         "                           stays current and its stored options unchanged)\n"
         "  --home DIR               program folder: folidex.ini, errors.txt, templates/,\n"
         "                           lang/ (default: $FOLIDEX_HOME, else the program's\n"
         "                           folder when it holds folidex.ini, else\n"
         "                           $XDG_CONFIG_HOME/folidex or ~/.config/folidex)\n"
         "  --help                   show this help and exit\n"
         "  --version                show the version and exit\n"
         "\n"
         "Option words are matched without regard to case; values keep their case.\n"
         "Exit status: 0 when the index was written, 1 on an error, 2 on a usage error.\n";
}

}  // namespace folidex
