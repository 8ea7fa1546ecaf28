// Building trees folder by folder and deleting many entries at once.
#include "core/tree_builder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/entry_list.h"

namespace folidex {
namespace {

std::string Names(const TEObjList& list) {
  std::string s;
  for (size_t i = 1; i < list.Count(); ++i) s += (i > 1 ? "," : "") + list[i]->GetName();
  return s;
}

// Every entry of every list refers to its list's own entry and to the list one level up,
// as a scan leaves them.
void ExpectLinked(DirNode& root) {
  root.ForEachPreOrder([&](DirNode& node) {
    if (!node.Entries) return;
    const TEObjList& list = *node.Entries;
    const TEObjList* parent = node.Parent ? node.Parent->Entries.get() : &list;
    SCOPED_TRACE(node.Caption);
    EXPECT_EQ(list.FirstEntry, list[0]);
    EXPECT_EQ(list.ParentList, parent);
    for (size_t i = 0; i < list.Count(); ++i) {
      EXPECT_EQ(list[i]->ParentEntry, list[0]) << i;
      EXPECT_EQ(list[i]->ParentList, parent) << i;
    }
  });
}

TEST(TreeBuilder, BuildsLinkedNumberedListsInFileOrder) {
  DirNode root;
  TTreeBuilder tree(root);
  tree.OpenFolder("/cd", 2);
  tree.AddEntry("music").IsDirectory = true;
  tree.AddEntry("readme.txt");
  tree.OpenFolder("/cd/music");
  tree.AddEntry("rock").IsDirectory = true;
  tree.OpenFolder("/cd/music/rock/");  // a trailing separator is kept once
  tree.AddEntry("song.mp3");
  EXPECT_EQ(tree.Depth(), 3u);
  tree.CloseFolder();
  tree.CloseFolder();
  tree.AddEntry("later.txt");  // the root is open again
  tree.OpenFolder("/cd/docs");
  tree.CloseFolder();
  tree.CloseFolder();
  EXPECT_EQ(tree.Depth(), 0u);

  EXPECT_EQ(root.Caption, "/cd");
  ASSERT_EQ(root.Children.size(), 2u);
  DirNode& music = *root.Children[0];
  ASSERT_EQ(music.Children.size(), 1u);
  DirNode& rock = *music.Children[0];
  EXPECT_EQ(music.Caption, "music");
  EXPECT_EQ(rock.Caption, "rock");
  EXPECT_EQ(root.Children[1]->Caption, "docs");
  EXPECT_EQ(Names(*root.Entries), "music,readme.txt,later.txt");
  EXPECT_EQ(rock.Entries->At(1)->FullPath(), "/cd/music/rock/song.mp3");
  EXPECT_EQ(rock.Entries->At(0)->LinkPath(), "/cd/music/rock/");
  // Lists numbered as opened; levels one deeper per folder, entries at their folder's.
  EXPECT_EQ(root.Entries->Number, 1);
  EXPECT_EQ(music.Entries->Number, 2);
  EXPECT_EQ(rock.Entries->Number, 3);
  EXPECT_EQ(root.Children[1]->Entries->Number, 4);
  EXPECT_EQ(rock.Entries->At(0)->Level, 3);
  EXPECT_EQ(rock.Entries->At(1)->Level, 3);
  EXPECT_EQ(root.Entries->At(3)->Level, 1);
  ExpectLinked(root);
}

TEST(TreeBuilder, CopiesReferToTheirOwnFolder) {
  DirNode root;
  TTreeBuilder tree(root);
  tree.OpenFolder("/cd");
  tree.OpenFolder("/cd/sub");
  tree.AddEntry("a.txt").Size = 5;
  TEObjList& source = *root.Children[0]->Entries;

  TEObjList copy;
  CopyFrom(copy, &source, true);
  ASSERT_EQ(copy.Count(), 2u);
  EXPECT_NE(copy[1], source[1]);
  EXPECT_EQ(copy.FirstEntry, copy[0]);
  EXPECT_EQ(copy[0]->ParentEntry, copy[0]);
  EXPECT_EQ(copy[1]->ParentEntry, copy[0]);
  EXPECT_EQ(copy.ParentList, root.Entries.get());
  EXPECT_EQ(copy[1]->ParentList, root.Entries.get());
  EXPECT_EQ(copy[1]->FullPath(), "/cd/sub/a.txt");
  EXPECT_EQ(copy[1]->Size, 5);
}

// A list "/cd" with files f0..f(n-1); every third entry is shared, not owned.
struct Listing {
  TEObjList list;
  std::vector<std::unique_ptr<TEObj>> outside;  // the shared entries' owners
  explicit Listing(size_t n) {
    auto own = std::make_unique<TEObj>();
    own->SetPath("/cd/");
    own->IsDirectory = true;
    TListBuilder b = TListBuilder::Open(list, nullptr, std::move(own));
    for (size_t i = 0; i < n; ++i) {
      if (i % 3 == 2) {
        outside.push_back(std::make_unique<TEObj>());
        outside.back()->SetPath("/cd/f" + std::to_string(i));
        list.AddShared(outside.back().get());
      } else {
        b.AddNamed("f" + std::to_string(i));
      }
    }
  }
};

TEST(DeleteEntries, RemovesTheGivenPositionsInOnePass) {
  struct Case {
    std::vector<size_t> indices;
    const char* left;
  } cases[] = {
      {{}, "f0,f1,f2,f3,f4,f5"},
      {{1}, "f1,f2,f3,f4,f5"},
      {{6}, "f0,f1,f2,f3,f4"},
      {{2, 4, 6}, "f0,f2,f4"},
      {{6, 2, 4, 2, 6}, "f0,f2,f4"},       // any order, repeats once
      {{3, 99, 7}, "f0,f1,f3,f4,f5"},      // past the end: ignored
      {{1, 2, 3, 4, 5, 6}, ""},
  };
  for (const Case& c : cases) {
    Listing l(6);
    DeleteEntries(l.list, c.indices);
    EXPECT_EQ(Names(l.list), c.left) << testing::PrintToString(c.indices);
    EXPECT_EQ(l.list.FirstEntry, l.list[0]);
    // Shared entries outlive their removal (ASan reports a double free otherwise).
    for (const auto& e : l.outside) EXPECT_FALSE(e->FullPath().empty());
  }
  Listing l(2);
  DeleteEntries(l.list, {0});
  EXPECT_EQ(l.list.FirstEntry, nullptr);
  EXPECT_EQ(l.list.Count(), 2u);
}

TEST(DeleteEntries, ThousandsOfRowsOfABigFolder) {
  Listing l(100000);
  std::vector<size_t> odd;
  for (size_t i = 1; i <= 100000; i += 2) odd.push_back(i);
  DeleteEntries(l.list, odd);
  ASSERT_EQ(l.list.Count(), 50001u);
  for (size_t i = 1; i < l.list.Count(); ++i)
    ASSERT_EQ(l.list[i]->GetName(), "f" + std::to_string(2 * i - 1)) << i;
}

TEST(DeleteFolderEntries, TakesSizesAndChildNodesWithThem) {
  DirNode root;
  TTreeBuilder tree(root);
  tree.OpenFolder("/cd").Size = 1000;
  for (const char* dir : {"a", "b", "b", "c"}) {
    TEObj& e = tree.AddEntry(dir);
    e.IsDirectory = true;
    e.Size = 100;
  }
  tree.AddEntry("file").Size = 7;
  for (const char* child : {"a", "b", "b", "c"}) root.AddChild(child)->IconIndex = 1;
  root.Children[2]->IconIndex = 2;  // the second "b"

  // Entry 0 is never deleted; of the two "b" nodes the first goes with the first "b".
  std::vector<size_t> gone = DeleteFolderEntries(root, {5, 2, 0, 4});
  EXPECT_EQ(gone, (std::vector<size_t>{1, 3}));
  EXPECT_EQ(Names(*root.Entries), "a,b");
  EXPECT_EQ(root.Entries->At(0)->Size, 1000 - 100 - 100 - 7);
  ASSERT_EQ(root.Children.size(), 2u);
  EXPECT_EQ(root.Children[0]->Caption, "a");
  EXPECT_EQ(root.Children[1]->Caption, "b");
  EXPECT_EQ(root.Children[1]->IconIndex, 2);
  ExpectLinked(root);

  // A directory entry without a node (below the search depth) takes nothing else.
  DirNode flat;
  TTreeBuilder(flat).OpenFolder("/x");
  TListBuilder(*flat.Entries).AddNamed("d").IsDirectory = true;
  EXPECT_TRUE(DeleteFolderEntries(flat, {1}).empty());
  EXPECT_EQ(flat.Entries->Count(), 1u);
}

}  // namespace
}  // namespace folidex
