// Small hand-built catalogues and publishing settings for the HTML tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "config/general_settings.h"
#include "config/option_set.h"
#include "core/entry.h"
#include "core/error_log.h"
#include "core/session.h"
#include "core/tree_builder.h"
#include "html/page_stage.h"
#include "html/tag_language.h"
#include "localisation/messages.h"
#include "support/test_support.h"

namespace folidex::test {

/// A written page: exactly what its template gave.
inline std::string PageText(const std::string& path) { return ReadFile(path); }

/// Builds a catalogue tree the way the scanner does: each list's own entry first, its
/// entries pointing at it, lists pointing at their parent's list.
class TreeBuilder {
 public:
  explicit TreeBuilder(const std::string& rootPath) {
    root = std::make_unique<DirNode>();
    root->Caption = rootPath;
    rootList = MakeList(*root, rootPath, nullptr, 0);
  }

  /// Gives node a list whose own entry is the directory at path.
  TEObjList* MakeList(DirNode& node, const std::string& path, TEObjList* parentList, int level) {
    node.Entries = std::make_unique<TEObjList>();
    auto own = std::make_unique<TEObj>();
    own->SetPath(path + "/");
    own->IsDirectory = true;
    own->Attributes = kAttrDirectory;
    own->Level = level;
    own->Date = kDate;
    TEObjList& L = TListBuilder::Open(*node.Entries, parentList, std::move(own)).List();
    L.Number = ++numbers_;
    return &L;
  }

  /// Adds a file (or a directory entry) to list.
  TEObj* Add(TEObjList* list, const std::string& name, int64_t size = 100, bool dir = false) {
    TEObj& e = TListBuilder(*list).AddNamed(name);
    e.Size = size;
    e.IsDirectory = dir;
    e.Attributes = dir ? kAttrDirectory : kAttrArchive;
    e.Date = kDate;
    return &e;
  }

  /// Adds a subdirectory: its entry in parent's list and, when scanned, its node and list.
  TEObjList* AddDir(DirNode& parent, TEObjList* parentList, const std::string& name,
                    bool scanned = true) {
    Add(parentList, name, 0, true);
    DirNode* child = parent.AddChild(name);
    child->Parent = &parent;
    if (!scanned) return nullptr;
    return MakeList(*child, parentList->At(0)->FullPath() + "/" + name, parentList,
                    parentList->At(0)->Level + 1);
  }

  static constexpr int32_t kDate = (45 << 25) | (6 << 21) | (15 << 16) | (12 << 11) | (30 << 5);

  std::unique_ptr<DirNode> root;
  TEObjList* rootList = nullptr;

 private:
  int numbers_ = 0;
};

/// Options, settings and the log every publishing test needs.
struct PublishSetup {
  Session session;
  OptionSet options;
  GeneralSettings general;
  MessageTable messages;
  RecordingErrorLog log;
};

}  // namespace folidex::test
