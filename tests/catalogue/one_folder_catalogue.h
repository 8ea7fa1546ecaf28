// Test catalogues of one folder built by hand: the root folder's own entry and files
// added under it, as a catalogue file made elsewhere may hold them.
#pragma once

#include <memory>
#include <string>

#include "core/catalogue.h"
#include "core/entry.h"
#include "core/tree_builder.h"

namespace folidex::test {

/// A catalogue of the folder startPath whose list holds only the folder's own entry.
inline Catalogue OneFolderCatalogue(const std::string& startPath) {
  Catalogue cat;
  cat.StartPath = startPath;
  cat.Root = std::make_unique<DirNode>();
  cat.Root->Caption = cat.StartPath;
  auto own = std::make_unique<TEObj>();
  own->SetPath(cat.StartPath + "/");
  own->IsDirectory = true;
  own->Attributes = kAttrDirectory;
  TTreeBuilder(*cat.Root).OpenFolder(std::move(own));
  return cat;
}

/// Adds a file called name to the folder's list and returns it.
inline TEObj& AddFile(Catalogue& cat, const std::string& name) {
  return TListBuilder(*cat.Root->Entries).AddNamed(name);
}

}  // namespace folidex::test
