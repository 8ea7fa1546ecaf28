// Test catalogues of one folder built by hand: the root folder's own entry and files
// added under it, as a catalogue file made elsewhere may hold them.
#pragma once

#include <memory>
#include <string>

#include "core/catalogue.h"
#include "core/entry.h"

namespace folidex::test {

/// A catalogue of the folder startPath whose list holds only the folder's own entry.
inline Catalogue OneFolderCatalogue(const std::string& startPath) {
  Catalogue cat;
  cat.StartPath = startPath;
  cat.Root = std::make_unique<DirNode>();
  cat.Root->Caption = cat.StartPath;
  cat.Root->Entries = std::make_unique<TEObjList>();
  TEObjList& list = *cat.Root->Entries;
  list.ParentList = &list;
  auto own = std::make_unique<TEObj>();
  own->ParentEntry = own.get();
  own->ParentList = &list;
  own->SetPath(cat.StartPath + "/");
  own->IsDirectory = true;
  own->Attributes = kAttrDirectory;
  list.FirstEntry = list.Add(std::move(own));
  return cat;
}

/// Adds a file called name to the folder's list and returns it.
inline TEObj& AddFile(Catalogue& cat, const std::string& name) {
  TEObjList& list = *cat.Root->Entries;
  auto e = std::make_unique<TEObj>();
  e->ParentEntry = list.At(0);
  e->ParentList = &list;
  e->SetNameInParent(name);
  TEObj& added = *e;
  list.Add(std::move(e));
  return added;
}

}  // namespace folidex::test
