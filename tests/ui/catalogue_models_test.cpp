// The folder tree and entry list models: consistent under Qt's model checks, ordered by
// the list's own rules, and a delete of thousands of scattered rows.
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "core/entry_list.h"
#include "ui/catalogue_models.h"

using namespace folidex;

namespace {

// A catalogue tree made the way the scanner makes one: each list's own entry first,
// its entries pointing at it.
struct Tree {
  std::unique_ptr<DirNode> root;

  explicit Tree(const std::string& path) {
    root = std::make_unique<DirNode>();
    root->Caption = path;
    MakeList(*root, path, nullptr, 1);
  }
  static TEObjList* MakeList(DirNode& node, const std::string& path, TEObjList* parentList, int level) {
    node.Entries = std::make_unique<TEObjList>();
    TEObjList* l = node.Entries.get();
    l->ParentList = parentList ? parentList : l;
    auto own = std::make_unique<TEObj>();
    own->ParentEntry = own.get();
    own->ParentList = l->ParentList;
    own->SetPath(path + "/");
    own->IsDirectory = true;
    own->Level = level;
    l->FirstEntry = l->Add(std::move(own));
    return l;
  }
  static TEObj* Add(DirNode& node, const std::string& name, int64_t size, int32_t date = 0,
                    bool dir = false) {
    TEObjList& l = *node.Entries;
    auto e = std::make_unique<TEObj>();
    e->ParentEntry = l.At(0);
    e->ParentList = l.ParentList;
    e->SetNameInParent(name);
    e->Size = size;
    e->Date = date;
    e->IsDirectory = dir;
    l.At(0)->Size += size;
    return l.Add(std::move(e));
  }
  // A subfolder: its entry in node's list and its own node and list.
  static DirNode* AddDir(DirNode& node, const std::string& name) {
    Add(node, name, 0, 0, true);
    DirNode* child = node.AddChild(name);
    child->Parent = &node;
    MakeList(*child, node.Entries->At(0)->FullPath() + "/" + name, node.Entries.get(),
             node.Entries->At(0)->Level + 1);
    return child;
  }
};

QStringList Names(const QAbstractItemModel& m) {
  QStringList out;
  for (int r = 0; r < m.rowCount(); ++r) out << m.index(r, 0).data().toString();
  return out;
}

}  // namespace

class CatalogueModelsTest : public QObject {
  Q_OBJECT
 private slots:
  // Qt's model checks follow every change the window makes: a new root, a folder of
  // many subfolders, removals of one run and of scattered rows.
  void treeModelPassesTheModelChecks() {
    Tree t("/cd");
    DirNode* big = Tree::AddDir(*t.root, "big");
    for (int i = 0; i < 2000; ++i) Tree::AddDir(*big, "f" + std::to_string(10000 + i));
    DirNode* deep = Tree::AddDir(*Tree::AddDir(*t.root, "chain"), "inner");
    Tree::AddDir(*deep, "leaf");
    TFolderTreeModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.SetRoot(t.root.get());
    const QModelIndex root = model.index(0, 0);
    QCOMPARE(root.data().toString(), QString("/cd"));
    QCOMPARE(model.rowCount(root), 2);
    const QModelIndex bigRow = model.IndexOf(big);
    QCOMPARE(bigRow.parent(), root);
    QCOMPARE(model.rowCount(bigRow), 2000);
    // Any row finds its parent and its own position again.
    const QModelIndex last = model.index(1999, 0, bigRow);
    QCOMPARE(last.data().toString(), QString("f11999"));
    QCOMPARE(last.parent(), bigRow);
    QCOMPARE(model.IndexOf(TFolderTreeModel::NodeOf(last)), last);
    QCOMPARE(model.IndexOf(deep).data(kNodeRole).value<DirNode*>(), deep);
    QCOMPARE(model.IndexOf(deep).parent().parent(), root);

    // One run of rows: removed without a reset.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    std::vector<bool> run(big->Children.size(), false);
    for (int i = 10; i < 20; ++i) run[i] = true;
    QVERIFY(!model.RemoveChildren(big, run));
    QCOMPARE(resets.count(), 0);
    QCOMPARE(model.rowCount(bigRow), 1990);
    QCOMPARE(model.index(10, 0, bigRow).data().toString(), QString("f10020"));
    QCOMPARE(model.index(10, 0, bigRow).parent(), bigRow);
    QCOMPARE(model.IndexOf(big->Children[1500].get()).row(), 1500);
    // Every other row: one reset, the rows behind found at their new places.
    std::vector<bool> scattered(big->Children.size(), false);
    for (size_t i = 0; i < scattered.size(); i += 2) scattered[i] = true;
    QVERIFY(model.RemoveChildren(big, scattered));
    QCOMPARE(resets.count(), 1);
    const QModelIndex bigAgain = model.IndexOf(big);
    QCOMPARE(model.rowCount(bigAgain), 995);
    QCOMPARE(model.index(0, 0, bigAgain).data().toString(), QString("f10001"));
    QCOMPARE(model.IndexOf(big->Children[994].get()).row(), 994);
    model.SetRoot(nullptr);
    QCOMPARE(model.rowCount(), 0);
  }

  void listModelPassesTheModelChecks() {
    Tree t("/cd");
    Tree::AddDir(*t.root, "sub");
    for (int i = 0; i < 500; ++i) Tree::Add(*t.root, "file" + std::to_string(i) + ".txt", i);
    TEntryListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.SetNode(t.root.get());
    // Entry 0, the folder's own, is no row.
    QCOMPARE(model.rowCount(), 501);
    QCOMPARE(model.columnCount(), 5);
    QCOMPARE(model.index(0, 0).data().toString(), QString("sub"));
    QCOMPARE(model.index(0, 0).data(kEntryRole).value<TEObj*>(), t.root->Entries->At(1));
    QVERIFY(!model.index(0, 0).data(Qt::DecorationRole).value<QIcon>().isNull());
    QVERIFY(model.flags(model.index(3, 1)) & Qt::ItemNeverHasChildren);
    QVERIFY(!model.index(501, 0).isValid());
    model.SortList(kNamesDescending);
    model.SortList(kSizeDescending);
    QCOMPARE(model.index(1, 0).data().toString(), QString("file499.txt"));
    // Rows dragged onto the first row go to the top in the view only.
    const QStringList before = Names(model);
    std::unique_ptr<QMimeData> dragged(model.mimeData({model.index(2, 0), model.index(2, 1), model.index(4, 0)}));
    QVERIFY(!model.dropMimeData(dragged.get(), Qt::MoveAction, -1, -1, model.index(0, 0)));
    QStringList moved = before;
    moved.move(2, 0);
    moved.move(4, 1);
    QCOMPARE(Names(model), moved);
    QCOMPARE(model.EntryAt(0), t.root->Entries->At(3));
    QCOMPARE(model.PositionOf(1), size_t(5));
    QCOMPARE(t.root->Entries->At(1)->GetName(), std::string("sub"));  // the list keeps its order
    model.SortList(kSizeDescending);
    QCOMPARE(Names(model), before);
    QVERIFY(model.setHeaderData(1, Qt::Horizontal, "Größe"));
    QCOMPARE(model.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QString("Größe"));
    // A folder below the search depth has no list and shows no rows.
    DirNode unlisted;
    model.SetNode(&unlisted);
    QCOMPARE(model.rowCount(), 0);
    model.SetNode(nullptr);
    QCOMPARE(model.rowCount(), 0);
  }

  // The rows follow the list's own order rules: folders first, ties in the order the
  // list's sort leaves them, both directions of every column.
  void sortingGoesThroughTheListsOrder_data() {
    QTest::addColumn<int>("order");
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("names up") << int(kNamesAscending) << QStringList{"Zdir", "adir", "a.txt", "B.txt", "c.txt"};
    QTest::newRow("names down") << int(kNamesDescending) << QStringList{"Zdir", "adir", "c.txt", "B.txt", "a.txt"};
    QTest::newRow("size up") << int(kSizeAscending) << QStringList{"Zdir", "adir", "c.txt", "a.txt", "B.txt"};
    QTest::newRow("size down") << int(kSizeDescending) << QStringList{"Zdir", "adir", "B.txt", "a.txt", "c.txt"};
    QTest::newRow("date up") << int(kDateAscending) << QStringList{"Zdir", "adir", "B.txt", "c.txt", "a.txt"};
    QTest::newRow("date down") << int(kDateDescending) << QStringList{"Zdir", "adir", "a.txt", "c.txt", "B.txt"};
  }
  void sortingGoesThroughTheListsOrder() {
    QFETCH(int, order);
    QFETCH(QStringList, rows);
    Tree t("/cd");
    Tree::Add(*t.root, "c.txt", 10, 300);
    Tree::AddDir(*t.root, "Zdir");
    Tree::Add(*t.root, "a.txt", 20, 0x7fff0000);  // the latest date
    Tree::Add(*t.root, "B.txt", 30, 100);
    Tree::AddDir(*t.root, "adir");
    TEntryListModel model;
    model.SetNode(t.root.get());
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    model.SortList(order);
    QCOMPARE(resets.count(), 1);
    QCOMPARE(t.root->Entries->SortedBy, order);
    // Folders keep the order the list's sort gives them among themselves.
    QStringList got = Names(model);
    QCOMPARE(got.mid(2), rows.mid(2));
    QCOMPARE(QSet<QString>(got.begin(), got.begin() + 2), QSet<QString>({"Zdir", "adir"}));
    // The model shows exactly the list's order.
    for (int r = 0; r < model.rowCount(); ++r)
      QCOMPARE(model.index(r, 0).data(kEntryRole).value<TEObj*>(), t.root->Entries->At(r + 1));
  }

  // Thousands of scattered rows go in one pass: the rest keep their order, the folder's
  // size loses theirs, and exactly the removed folders' nodes are flagged, also when
  // two folders share a name.
  void deleteOfManyScatteredRows() {
    Tree t("/flat");
    for (int i = 0; i < 40; ++i) Tree::AddDir(*t.root, "d" + std::to_string(i));
    Tree::Add(*t.root, "d3", 0, 0, true);  // a second entry named like a folder
    t.root->AddChild("d3")->Parent = t.root.get();
    for (int i = 0; i < 20000; ++i) Tree::Add(*t.root, "f" + std::to_string(i), i % 7 + 1);
    TEObjList& l = *t.root->Entries;
    const int64_t sizeBefore = l.At(0)->Size;
    std::vector<size_t> positions;
    std::vector<TEObj*> kept;
    int64_t removedSize = 0;
    for (size_t i = 1; i < l.Count(); ++i) {
      if (i % 2 == 1) {
        positions.push_back(i);
        removedSize += l.At(i)->Size;
      } else {
        kept.push_back(l.At(i));
      }
    }
    positions.push_back(positions.front());  // a repeat counts once
    positions.push_back(0);                  // the folder's own entry never goes
    const size_t children = t.root->Children.size();
    std::vector<bool> gone;
    QCOMPARE(DeleteListEntries(*t.root, positions, gone), size_t(10021));
    QCOMPARE(l.Count(), kept.size() + 1);
    for (size_t i = 0; i < kept.size(); ++i) QCOMPARE(l.At(i + 1), kept[i]);
    QCOMPARE(l.At(0), l.FirstEntry);
    QCOMPARE(l.At(0)->Size, sizeBefore - removedSize);
    // Positions 1, 3, ... held d0, d2, ..., d38 and the second d3 entry (position 41).
    QCOMPARE(gone.size(), children);
    int flagged = 0;
    for (size_t c = 0; c < children; ++c) {
      const std::string& caption = t.root->Children[c]->Caption;
      const bool even = caption.size() > 1 && std::stoi(caption.substr(1)) % 2 == 0;
      if (gone[c]) ++flagged;
      if (caption != "d3") QCOMPARE(bool(gone[c]), even);
    }
    QCOMPARE(flagged, 21);  // twenty even folders and one of the two d3 nodes
  }
};

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  CatalogueModelsTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "catalogue_models_test.moc"
