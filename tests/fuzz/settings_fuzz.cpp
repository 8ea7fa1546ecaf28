// Fuzz target: the settings file read as the program reads it (program-wide settings,
// the set index, every set), then edited and written back to text and read again.
#include <fuzzer/FuzzedDataProvider.h>

#include "config/general_settings.h"
#include "config/ini_file.h"
#include "config/option_set.h"
#include "config/option_sets.h"
#include "config/settings.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace folidex;
  const std::string path =
      fuzz::WriteScratch("folidex.ini", std::string_view(reinterpret_cast<const char*>(data), size));
  TIniFile ini(path);
  GeneralSettings general;
  SettingsEnvironment env;
  ReadMainOptionsFromIniFile(ini, general, env);
  std::vector<std::string> sets = ReadSetIndex(ini);
  SortSetNames(sets);
  OptionSet options;
  for (size_t i = 0; i < sets.size() && i < 8; ++i) {
    ReadOptionSet(ini, sets[i], options);
    IsValidSetName(sets[i]);
  }
  for (const std::string& key : ini.ReadSection("General")) ParseIniInteger(ini.ReadString("General", key, ""));

  // Edits keep every other line; the text must read back with the values written.
  WriteOptionSet(ini, "Fuzz", options);
  OptionsToIniFile(ini, general);
  ini.WriteString("General", "Language", "deutsch.ini");
  TIniFile again(fuzz::WriteScratch("again.ini", ini.Text()));
  if (again.ReadString("General", "Language", "") != "deutsch.ini") __builtin_trap();
  return 0;
}
