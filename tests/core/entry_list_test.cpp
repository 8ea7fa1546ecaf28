// Item order, the exact quicksort, list copies and page names.
#include "core/entry_list.h"

#include "core/tree_builder.h"

#include <gtest/gtest.h>

namespace folidex {
namespace {

// A list "/cd" with its own entry and files named as given (sizes and dates as given).
struct ListFixture {
  // Entry at index 0 of the list; every other entry is added after it and named relative to it.
  TEObjList list;
  TEObj* own;
  ListFixture() {
    auto o = std::make_unique<TEObj>();
    o->IsDirectory = true;
    o->SetPath("/cd/");
    // Open puts the directory entry given here at index 0; its address is kept so tests can check
    // that sorting never moves it.
    own = &TListBuilder::Open(list, nullptr, std::move(o)).Own();
  }
  TEObj* AddFile(const char* name, int64_t size = 0, int32_t date = 0, bool dir = false) {
    // A builder made on an already opened list appends to it; the returned reference lives in the
    // list, so the fields are set in place.
    TEObj& e = TListBuilder(list).AddNamed(name);
    e.Size = size;
    e.Date = date;
    e.IsDirectory = dir;
    return &e;
  }
  std::string Names() const {
    std::string s;
    // Starts at 1 to leave out the list's own entry, and puts a comma only between names, never
    // after the last.
    for (size_t i = 1; i < list.Count(); ++i) s += list[i]->GetName() + (i + 1 < list.Count() ? "," : "");
    return s;
  }
};

TEST(Sort, DefaultOrderMovesTiesExactlyAsTheQuicksort) {
  ListFixture f;
  // All five have size 0, date 0 and are files, so every comparison ties and the result shows only
  // how the quicksort moves equal items; a stable sort would keep a,b,c,d,e.
  for (const char* n : {"a", "b", "c", "d", "e"}) f.AddFile(n);
  Sort(f.list, kDefaultOrder);
  EXPECT_EQ(f.Names(), "d,e,c,a,b");
  // Sorting covers indices from 1 on, so the own entry stays first.
  EXPECT_EQ(f.list[0], f.own);
  EXPECT_EQ(f.list.SortedBy, kDefaultOrder);
  // Already in that order: a second call changes nothing.
  Sort(f.list, kDefaultOrder);
  EXPECT_EQ(f.Names(), "d,e,c,a,b");
}

TEST(Sort, OrdersKeepDirectoriesFirst) {
  struct Case {
    int32_t order;
    const char* expected;
  } cases[] = {
      {kNamesAscending, "Sub,apple,Banana,cherry"},
      {kNamesDescending, "Sub,cherry,Banana,apple"},
      {kSizeAscending, "Sub,Banana,cherry,apple"},
      {kSizeDescending, "Sub,apple,cherry,Banana"},
      {kDateAscending, "Sub,cherry,apple,Banana"},
      {kDateDescending, "Sub,Banana,apple,cherry"},
  };
  for (const auto& c : cases) {
    ListFixture f;
    // Sizes cherry 500, Banana 10, apple 1048576; dates cherry 200, Banana 300, apple 250. Size
    // ascending thus gives Banana, cherry, apple and date ascending gives cherry, apple, Banana.
    f.AddFile("cherry", 500, 200);
    f.AddFile("Banana", 10, 300);
    f.AddFile("apple", 1 << 20, 250);
    // The folder has Banana's size yet comes first in every order, descending ones included.
    f.AddFile("Sub", 10, 100, /*dir=*/true);
    // Name orders ignore case, so Banana falls between apple and cherry.
    Sort(f.list, c.order);
    EXPECT_EQ(f.Names(), c.expected) << "order " << c.order;
  }
}

TEST(Sort, DatesAfter2043SortAfterOlderOnes) {
  ListFixture f;
  // With the year offset from 1980 in the top seven bits of the packed DOS date, 80 sets bit 31
  // and makes the int32 negative, while 63 (2043) stays positive; the expected order only holds if
  // dates compare as unsigned.
  f.AddFile("y2060", 0, static_cast<int32_t>((80u << 25) | (1u << 21) | (1u << 16)));
  f.AddFile("y1981", 0, static_cast<int32_t>((1u << 25) | (1u << 21) | (1u << 16)));
  f.AddFile("y2043", 0, static_cast<int32_t>((63u << 25) | (1u << 21) | (1u << 16)));
  Sort(f.list, kDateAscending);
  EXPECT_EQ(f.Names(), "y1981,y2043,y2060");
  Sort(f.list, kDateDescending);
  EXPECT_EQ(f.Names(), "y2060,y2043,y1981");
}

TEST(Sort, TiesComeOutInTheQuicksortsOrder) {
  // Equal sizes and dates, a folder among the files: the orders below were traced by
  // hand through the middle-pivot quicksort. A stable sort would give other orders (size
  // ascending: Sub,B,A,b,a,c). Names differing in case only are no tie: lower case first.
  struct Case {
    int32_t order;
    const char* expected;
  } cases[] = {
      {kNamesAscending, "Sub,a,A,b,B,c"},  {kNamesDescending, "Sub,c,B,b,A,a"},
      {kSizeAscending, "Sub,A,B,c,b,a"},   {kSizeDescending, "Sub,c,a,b,A,B"},
      {kDateAscending, "Sub,A,b,a,c,B"},   {kDateDescending, "Sub,B,c,a,b,A"},
      {kDefaultOrder, "Sub,A,c,b,B,a"},
  };
  for (const auto& c : cases) {
    ListFixture f;
    f.AddFile("b", 2, 1);
    f.AddFile("B", 1, 3);
    f.AddFile("a", 2, 2);
    f.AddFile("Sub", 0, 0, /*dir=*/true);
    f.AddFile("A", 1, 1);
    f.AddFile("c", 2, 3);
    Sort(f.list, c.order);
    EXPECT_EQ(f.Names(), c.expected) << "order " << c.order;
    EXPECT_EQ(f.list[0], f.own);
  }
}

// A list holding just its own entry has nothing to move, but SortedBy is still recorded.
TEST(Sort, OwnEntryAloneStillTakesTheOrder) {
  ListFixture f;
  Sort(f.list, kSizeAscending);
  EXPECT_EQ(f.list.Count(), 1u);
  EXPECT_EQ(f.list.SortedBy, kSizeAscending);
}

TEST(ColumnClick, TogglesWithDefaultDialogOrder) {
  int32_t order = kNamesAscending;
  // Clicking the column that already sorts flips its direction; a different column starts
  // ascending.
  EXPECT_TRUE(ColumnClickOrder(0, kDefaultOrder, order));
  EXPECT_EQ(order, kNamesDescending);
  EXPECT_TRUE(ColumnClickOrder(0, kDefaultOrder, order));  // Name twice: back to ascending
  EXPECT_EQ(order, kNamesAscending);
  EXPECT_FALSE(ColumnClickOrder(3, kDefaultOrder, order));  // Description: nothing
  EXPECT_EQ(order, kNamesAscending);
  EXPECT_TRUE(ColumnClickOrder(1, kDefaultOrder, order));
  EXPECT_EQ(order, kSizeAscending);
  EXPECT_TRUE(ColumnClickOrder(1, kDefaultOrder, order));
  EXPECT_EQ(order, kSizeDescending);
  EXPECT_TRUE(ColumnClickOrder(2, kDefaultOrder, order));
  EXPECT_EQ(order, kDateAscending);
  // The Info column carries number 0 and acts like Name.
  EXPECT_TRUE(ColumnClickOrder(0, kDefaultOrder, order));
  EXPECT_EQ(order, kNamesAscending);
}

TEST(ColumnClick, DialogOrderWinsOnAnyColumn) {
  int32_t order = kNamesAscending;  // after loading a set
  // Once the dialog order is not the default, every column, even one that otherwise does nothing,
  // sets that order; the result is true only when the order changed, hence false on the next
  // click.
  EXPECT_TRUE(ColumnClickOrder(3, kSizeAscending, order));
  EXPECT_EQ(order, kSizeAscending);
  EXPECT_FALSE(ColumnClickOrder(0, kSizeAscending, order));

  // Choosing the default sets the order but reports false.
  EXPECT_FALSE(DialogOrderChosen(kDefaultOrder, false, order));
  EXPECT_EQ(order, kDefaultOrder);
  EXPECT_FALSE(DialogOrderChosen(kDateAscending, true, order));
  EXPECT_TRUE(DialogOrderChosen(kDateAscending, false, order));
}

TEST(ListOps, DeleteAndCopy) {
  ListFixture f;
  f.AddFile("a", 1);
  f.AddFile("b", 2);
  f.AddFile("c", 3);
  f.list.Number = 7;
  f.list.ParentList = &f.list;
  // Index 2 is "b": index 0 holds the own entry, index 1 "a".
  f.list.DeleteEntry(2);
  EXPECT_EQ(f.Names(), "a,c");

  TEObjList deep;
  // A deep copy makes new entries, including a new own entry that FirstEntry points at, so paths
  // like "/cd/c" still resolve inside the copy; Number comes along.
  CopyFrom(deep, &f.list, true);
  ASSERT_EQ(deep.Count(), 3u);
  EXPECT_NE(deep[1], f.list[1]);
  EXPECT_EQ(deep.FirstEntry, deep[0]);
  EXPECT_EQ(deep.Number, 7);
  EXPECT_EQ(deep[2]->FullPath(), "/cd/c");

  {
    TEObjList shallow;
    // A shallow copy shares the entry pointers and leaves FirstEntry null.
    CopyFrom(shallow, &f.list, false);
    EXPECT_EQ(shallow[1], f.list[1]);
    EXPECT_EQ(shallow.FirstEntry, nullptr);
  }  // destroying the shallow list leaves the entries alive
  EXPECT_EQ(f.list[1]->GetName(), "a");

  TEObjList untouched;
  // A null source leaves the target empty.
  CopyFrom(untouched, nullptr, true);
  EXPECT_TRUE(untouched.Empty());
}

TEST(ListOps, PageFileNames) {
  TEObjList list;
  auto o = std::make_unique<TEObj>();
  o->IsDirectory = true;
  o->SetPath("c:\\cd\\Music\\Rock\\");
  TListBuilder::Open(list, nullptr, std::move(o));
  list.Number = 7;
  EXPECT_EQ(GetPageFileName(list, false, 5, ".htm"), "music_rock.htm");
  // With the second argument true the name is the list's Number plus the extension.
  EXPECT_EQ(GetPageFileName(list, true, 5, ".html"), "7.html");

  TEObjList startList;
  auto s = std::make_unique<TEObj>();
  s->IsDirectory = true;
  s->SetPath("/data/cd/");
  TListBuilder::Open(startList, nullptr, std::move(s));
  // For this start list the name part is empty and only the extension remains.
  EXPECT_EQ(GetPageFileName(startList, false, 8, ".htm"), ".htm");

  TEObjList linux;
  auto l = std::make_unique<TEObj>();
  l->IsDirectory = true;
  l->SetPath("/data/cd/Music/Rock/");
  TListBuilder::Open(linux, nullptr, std::move(l));
  EXPECT_EQ(GetPageFileName(linux, false, 8, ".html"), "music_rock.html");
}

}  // namespace
}  // namespace folidex
