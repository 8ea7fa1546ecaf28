// The information search the scanner runs for every entry.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/info_search.h"

namespace folidex {

struct OptionSet;
struct GeneralSettings;
class MessageTable;
class ErrorLog;

/// Fills descriptions, kinds and information sources from description files, HTML
/// titles and Internet shortcuts (pictures, MP3 and archives plug in later).
/// Options are read at construction; references must outlive the object.
class TEntryInfoSearch : public EntryInfoSearch {
 public:
  TEntryInfoSearch(const OptionSet& options, const GeneralSettings& general,
                   const MessageTable& messages, ErrorLog& log);
  ~TEntryInfoSearch() override;
  void BeginDirectory(const std::string& dirPath) override;
  void Search(TEObj& entry) override;
  void EndDirectory() override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace folidex
