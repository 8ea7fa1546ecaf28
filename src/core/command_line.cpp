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
  // Each prefix must be written in lower case, since it is matched against lowerParam; the value
  // is cut from the original param, so "/SCAN:Data" gives "Data" with its case kept.
  for (std::string_view prefix : prefixes) {
    if (lowerParam.compare(0, prefix.size(), prefix) == 0) {
      value = param.substr(prefix.size());
      return true;
    }
  }
  return false;
}

bool IsCatalogueFile(const std::string& param) {
  // A name shorter than four characters cannot end in ".fdx". stat follows symbolic links, so a
  // link to a regular catalogue file also counts.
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
    // The options with values are tried before the bare words; "--find=x" is taken at 317 and
    // never reaches the "--find" test at 321.
    if (TakeValue(p, lower, {"/scan:", "--scan="}, cl.ScanPath)) continue;
    if (TakeValue(p, lower, {"/save:", "--save="}, cl.SavePath)) continue;
    if (TakeValue(p, lower, {"/ini:", "--ini="}, cl.IniName)) continue;
    if (TakeValue(p, lower, {"/cover:", "--cover="}, cl.CoverPath)) continue;
    if (TakeValue(p, lower, {"--home="}, cl.Home)) continue;
    if (TakeValue(p, lower, {"--load="}, cl.CatalogueFile)) continue;
    // An empty value still sets Find: "--find=" searches for "".
    if (TakeValue(p, lower, {"/find:", "--find="}, cl.FindQuery)) {
      cl.Find = true;
      continue;
    }
    // The separated form takes the next parameter whatever it is: "--find --json" searches for
    // "--json", and Json stays unset.
    if (lower == "--find") {
      if (i + 1 < args.size()) {
        cl.Find = true;
        cl.FindQuery = args[++i];
      } else {
        cl.Errors.push_back("SFindNeedsQuery");
      }
      continue;
    }
    if (lower == "--json" || lower == "--all" || lower == "--index") {
      (lower == "--json" ? cl.Json : lower == "--all" ? cl.All : cl.Index) = true;
      continue;
    }
    if (lower == "--home") {
      if (i + 1 < args.size()) {
        cl.Home = args[++i];
      } else {
        cl.Errors.push_back("SHomeNeedsFolder");
      }
      continue;
    }
    // A bare "--list" leaves ListFile as it was; "--list=out.txt" sets it. "--listing" matches
    // neither and ends in Ignored.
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
    // This is reached only when no option matched; a later catalogue file replaces an earlier one
    // or a --load value.
    if (IsCatalogueFile(p)) {
      cl.CatalogueFile = p;
      continue;
    }
    cl.Ignored.push_back(p);
  }
  return cl;
}

}  // namespace folidex
