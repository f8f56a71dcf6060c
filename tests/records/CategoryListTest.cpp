/*
 * Tests TCategoryList, which loads categories from cat.dat in the test home, finds them by index,
 * name or file extension, builds them into a TCategoryTree below a given node and writes the tree
 * back to the file. Each line holds one category: leading TABs give its depth, then come the name,
 * space-separated extensions, a Yes/No field, a folder and a last Yes/No field that
 * ShowCompleteDialog reads, ending in CRLF. Lookups follow file order while the tree is sorted
 * ignoring case, so saving reorders the file. TreeModel checks that the tree's observer callbacks
 * are enough to drive a Qt item model.
 */
#include "records/CategoryList.h"

#include "tests/support/TempHome.h"

#include <QAbstractItemModel>
#include <QAbstractItemModelTester>
#include <QFile>
#include <gtest/gtest.h>

namespace {
QStringList Texts(const TCategoryNode* parent)
{
    QStringList texts;
    for (int row = 0; row < parent->ChildCount(); ++row)
        texts.append(parent->Child(row)->Text());
    return texts;
}

QStringList Names(const QList<TCategory*>& categories)
{
    QStringList names;
    for (const TCategory* category : categories)
        names.append(category ? category->Name() : QStringLiteral("<none>"));
    return names;
}

class CategoryListTest : public TempHomeTest {
protected:
    // The window's top-level nodes; the hierarchy goes below the second.
    TCategoryNode* BuildTree(TCategoryList& list)
    {
        TCategoryTree& tree = list.Tree();
        tree.AddNode(tree.Root(), "All");
        TCategoryNode* categories = tree.AddNode(tree.Root(), "Categories");
        tree.AddNode(tree.Root(), "Status");
        list.AddCategoriesToTreeView(categories);
        return categories;
    }
    QString CatDat() const { return Path("cat.dat"); }
};

// File order is not alphabetical; the tree is, and the file is written in tree order.
const QByteArray Stored = "Video\tavi mpg\tNo\t\tYes\r\n"
                          "\tClips\tmp4\tNo\t\tNo\r\n"
                          "Music\tmp3 wma\tYes\t/data/Music/\tYes\r\n"
                          "\tLive\t\tNo\t\tYes\r\n"
                          "\t\tBootlegs\tzip\tNo\t\tYes\r\n"
                          "\tAlbums\tflac\tNo\t/data/Albums/\tYes\r\n"
                          "archives\tzip rar\tNo\t\tYes\r\n";
// The same seven lines in tree order: siblings sorted ignoring case, each subtree right below its
// parent.
const QByteArray Sorted = "archives\tzip rar\tNo\t\tYes\r\n"
                          "Music\tmp3 wma\tYes\t/data/Music/\tYes\r\n"
                          "\tAlbums\tflac\tNo\t/data/Albums/\tYes\r\n"
                          "\tLive\t\tNo\t\tYes\r\n"
                          "\t\tBootlegs\tzip\tNo\t\tYes\r\n"
                          "Video\tavi mpg\tNo\t\tYes\r\n"
                          "\tClips\tmp4\tNo\t\tNo\r\n";
}

TEST_F(CategoryListTest, LoadsInFileOrderAndFindsByIndexNameAndFileName)
{
    ASSERT_TRUE(WriteWholeFile(CatDat(), Stored));
    TCategoryList list;
    // Get follows file order: 0 Video, 1 Clips, 2 Music, 3 Live, 4 Bootlegs, 5 Albums, 6 archives.
    // Indexes outside 0..6 give null.
    ASSERT_EQ(list.Count(), 7);
    EXPECT_EQ(list.Get(0)->Name(), "Video");
    EXPECT_EQ(list.Get(6)->Name(), "archives");
    EXPECT_EQ(list.Get(7), nullptr);
    EXPECT_EQ(list.Get(-1), nullptr);
    // Names match ignoring case.
    EXPECT_EQ(list.GetByName("MUSIC"), list.Get(2));
    EXPECT_EQ(list.GetByName("nothing"), nullptr);
    // Extensions match ignoring case and the first category in file order wins, so zip goes to
    // index 4, not 6.
    EXPECT_EQ(list.GetByFileName("/x/y.ZIP"), list.Get(4)) << "Bootlegs lists zip before archives does";
    EXPECT_EQ(list.GetByFileName("song.mp3"), list.Get(2));
    // A file name without an extension matches nothing.
    EXPECT_EQ(list.GetByFileName("readme"), nullptr);
}

TEST_F(CategoryListTest, MissingFileGivesNoCategoriesAndNoNodes)
{
    TCategoryList list;
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(BuildTree(list)->ChildCount(), 0);
}

TEST_F(CategoryListTest, TreeIsBuiltAlphabeticallyAndWrittenBackInTreeOrder)
{
    ASSERT_TRUE(WriteWholeFile(CatDat(), Stored));
    TCategoryList list;
    TCategoryNode* categories = BuildTree(list);
    // Sorting ignores case, which puts lower-case archives first.
    EXPECT_EQ(Texts(categories), QStringList({"archives", "Music", "Video"}));
    TCategoryNode* music = categories->Child(1);
    EXPECT_EQ(Texts(music), QStringList({"Albums", "Live"}));
    EXPECT_EQ(Texts(music->Child(1)), QStringList{"Bootlegs"});
    EXPECT_TRUE(categories->Expanded());
    EXPECT_TRUE(music->Expanded());
    // Only nodes with children are expanded.
    EXPECT_FALSE(categories->Child(0)->Expanded()) << "no children, nothing to expand";

    ASSERT_TRUE(list.SaveToFile());
    // Saving writes the tree's order, not the load order.
    EXPECT_EQ(ReadWholeFile(CatDat()), Sorted);
    TCategoryList again;
    EXPECT_EQ(Texts(BuildTree(again)), Texts(categories));
    // Empty fields survive the round trip: Live has no extensions and Clips keeps its No in the
    // last field.
    EXPECT_TRUE(again.GetByName("Live")->Extensions().isEmpty());
    EXPECT_FALSE(again.GetByName("Clips")->ShowCompleteDialog());
}

TEST_F(CategoryListTest, InsertKeepsCaseInsensitiveOrderWithEqualNamesAfter)
{
    TCategoryList list;
    TCategoryNode* parent = BuildTree(list);
    list.InsertCategoryNode(parent, "Gamma");
    list.InsertCategoryNode(parent, "Alpha");
    list.InsertCategoryNode(parent, "beta");
    // A name equal apart from case goes after the one already there, here at row 1.
    TCategoryNode* second = list.InsertCategoryNode(parent, "alpha");
    EXPECT_EQ(Texts(parent), QStringList({"Alpha", "alpha", "beta", "Gamma"}));
    EXPECT_EQ(second->Row(), 1);
    // Without a parent nothing is inserted.
    EXPECT_EQ(list.InsertCategoryNode(nullptr, "x"), nullptr);
}

TEST_F(CategoryListTest, FindAndSubCategoriesWalkDepthFirst)
{
    ASSERT_TRUE(WriteWholeFile(CatDat(), Stored));
    TCategoryList list;
    TCategoryNode* categories = BuildTree(list);
    TCategory* music = list.GetByName("Music");
    EXPECT_EQ(list.FindCategoryNode(music), categories->Child(1));
    // Sub-categories come depth first: Albums, then Live, then Live's child Bootlegs.
    EXPECT_EQ(Names(list.GetSubCategories(music)), QStringList({"Albums", "Live", "Bootlegs"}));
    EXPECT_TRUE(list.GetSubCategories(list.GetByName("archives")).isEmpty());

    TCategory unplaced(false, true);
    unplaced.SetName("Nowhere");
    // A category without a node is not found and has no sub-categories.
    EXPECT_EQ(list.FindCategoryNode(&unplaced), nullptr);
    EXPECT_TRUE(list.GetSubCategories(&unplaced).isEmpty());
    unplaced.SetName("music");
    EXPECT_EQ(list.FindCategoryNode(&unplaced), nullptr) << "node texts are compared exactly";
}

TEST_F(CategoryListTest, MovesGoToTheirAlphabeticalPlaceAndNeverBelowThemselves)
{
    ASSERT_TRUE(WriteWholeFile(CatDat(), Stored));
    TCategoryList list;
    TCategoryNode* categories = BuildTree(list);
    TCategoryNode* music = categories->Child(1);
    TCategoryNode* live = music->Child(1);
    TCategoryNode* bootlegs = live->Child(0);

    // The first argument is the new parent. Music would go below its own grandchild, so the move
    // is skipped.
    list.MoveCategoryNode(bootlegs, music);
    EXPECT_EQ(music->Parent(), categories) << "not below its own sub-category";
    // A node can't become its own parent either.
    list.MoveCategoryNode(music, music);
    EXPECT_EQ(music->Parent(), categories);

    // Live moves to the top level and sorts in between archives and Music.
    list.MoveCategoryNode(categories, live);
    EXPECT_EQ(Texts(categories), QStringList({"archives", "Live", "Music", "Video"}));
    EXPECT_EQ(Texts(live), QStringList{"Bootlegs"}) << "sub-nodes move along";
    // Child 3 is now Video, which takes Bootlegs and sorts it before Clips.
    list.MoveCategoryNode(categories->Child(3), bootlegs);
    EXPECT_EQ(Texts(categories->Child(3)), QStringList({"Bootlegs", "Clips"}));
    // Moving archives to the parent it already has changes nothing.
    list.MoveCategoryNode(categories, categories->Child(0));
    EXPECT_EQ(Texts(categories), QStringList({"archives", "Live", "Music", "Video"})) << "already in place";

    ASSERT_TRUE(list.SaveToFile());
    // The moved nodes are written at their new depths.
    EXPECT_EQ(ReadWholeFile(CatDat()), "archives\tzip rar\tNo\t\tYes\r\n"
                                       "Live\t\tNo\t\tYes\r\n"
                                       "Music\tmp3 wma\tYes\t/data/Music/\tYes\r\n"
                                       "\tAlbums\tflac\tNo\t/data/Albums/\tYes\r\n"
                                       "Video\tavi mpg\tNo\t\tYes\r\n"
                                       "\tBootlegs\tzip\tNo\t\tYes\r\n"
                                       "\tClips\tmp4\tNo\t\tNo\r\n");
}

TEST_F(CategoryListTest, AddAndRemoveStoreTheTreeAndRemovedCategoriesStayUsable)
{
    TCategoryList list;
    TCategoryNode* categories = BuildTree(list);
    auto fresh = std::make_unique<TCategory>(false, true);
    fresh->SetName("Docs");
    fresh->SetExtensions("pdf");
    list.InsertCategoryNode(categories, "Docs");
    // Adding with true writes the file at once; it holds only Docs because the tree has no other
    // node.
    TCategory* docs = list.Add(std::move(fresh), true);
    EXPECT_EQ(ReadWholeFile(CatDat()), "Docs\tpdf\tNo\t\tYes\r\n");

    // The node goes first, then the category, and Remove writes the file again, now empty.
    list.Tree().DeleteNode(list.FindCategoryNode(docs));
    list.Remove(docs);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(ReadWholeFile(CatDat()), "");
    // The removed category object can still be read through its old pointer.
    EXPECT_EQ(docs->Name(), "Docs") << "records may still point at it";
}

TEST_F(CategoryListTest, RemovingACategoryRemovesItsSubCategoriesToo)
{
    ASSERT_TRUE(WriteWholeFile(CatDat(), Stored));
    TCategoryList list;
    TCategoryNode* categories = BuildTree(list);
    // Bootlegs, below Music's Live, comes before archives in file order and catches zips.
    EXPECT_EQ(list.GetByFileName("a.zip")->Name(), "Bootlegs");
    TCategory* music = list.GetByName("Music");
    // Removing Music takes Albums, Live and Bootlegs with it, from the tree, the list and the
    // file.
    list.Remove(music);
    EXPECT_EQ(Texts(categories), QStringList({"archives", "Video"}));
    for (const char* gone : {"Music", "Live", "Bootlegs", "Albums"})
        EXPECT_EQ(list.GetByName(gone), nullptr) << gone;
    // With Bootlegs gone, zip files fall to archives and flac files to nothing.
    EXPECT_EQ(list.GetByFileName("a.zip")->Name(), "archives");
    EXPECT_EQ(list.GetByFileName("a.flac"), nullptr);
    EXPECT_EQ(ReadWholeFile(CatDat()), "archives\tzip rar\tNo\t\tYes\r\nVideo\tavi mpg\tNo\t\tYes\r\n\tClips\tmp4\tNo\t\tNo\r\n");
    EXPECT_EQ(TCategoryList().Count(), 3) << "the stored file keeps none of them either";
    list.Tree().Clear();
}

TEST_F(CategoryListTest, ANodeWithoutCategoryIsWrittenWithDefaults)
{
    TCategoryList list;
    TCategoryNode* categories = BuildTree(list);
    list.InsertCategoryNode(categories, "Orphan");
    ASSERT_TRUE(list.SaveToFile());
    // A node with no category is written with empty extensions and folder, No and Yes.
    EXPECT_EQ(ReadWholeFile(CatDat()), "Orphan\t\tNo\t\tYes\r\n");
}

TEST_F(CategoryListTest, ANameWithAControlCharacterKeepsItsCategoryWhenWrittenAgain)
{
    // The name holds a control character.
    ASSERT_TRUE(WriteWholeFile(CatDat(), "Ve\x13ry\tiso\tYes\t/data/iso/\tNo\r\n"));
    TCategoryList list;
    TCategoryNode* categories = BuildTree(list);
    TCategory* category = list.Get(0);
    // The control character reads as a space.
    EXPECT_EQ(category->Name(), "Ve ry");
    EXPECT_EQ(list.FindCategoryNode(category), categories->Child(0)) << "the node is named as its category";
    ASSERT_TRUE(list.SaveToFile());
    // The category keeps its other fields when written back under the cleaned name.
    EXPECT_EQ(ReadWholeFile(CatDat()), "Ve ry\tiso\tYes\t/data/iso/\tNo\r\n");
}

TEST_F(CategoryListTest, WithoutTheTreeNothingIsWrittenOverTheFile)
{
    ASSERT_TRUE(WriteWholeFile(CatDat(), Stored));
    TCategoryList list;
    // Saving is refused while the tree was never built, and Add with true then leaves the file as
    // it was.
    EXPECT_FALSE(list.SaveToFile());
    list.Add(std::make_unique<TCategory>(false, true), true);
    EXPECT_EQ(ReadWholeFile(CatDat()), Stored);
}

TEST_F(CategoryListTest, StrayIndentationAndDeepNestingBuildWithoutGaps)
{
    // A first line with TABs, and a line far deeper than the one before it, go below
    // the nearest node above them; 20000 levels deep is walked without recursion.
    QByteArray text = "\t\tStray\t\tNo\t\tYes\r\nTop\t\tNo\t\tYes\r\n\t\t\tDeep\t\tNo\t\tYes\r\n";
    for (int depth = 0; depth < 20000; ++depth)
        text += QByteArray(depth, '\t') + "n\t\tNo\t\tYes\r\n";
    ASSERT_TRUE(WriteWholeFile(CatDat(), text));
    TCategoryList list;
    TCategoryNode* categories = BuildTree(list);
    // The chain's first n sorts before Stray and Top.
    EXPECT_EQ(Texts(categories), QStringList({"n", "Stray", "Top"}));
    EXPECT_EQ(Texts(categories->Child(2)), QStringList{"Deep"});
    const TCategoryNode* node = categories->Child(0);
    int depth = 1;
    while (node->ChildCount() == 1) {
        node = node->Child(0);
        ++depth;
    }
    // Starting at depth 1 on the first n and stepping through single children counts the whole
    // chain.
    EXPECT_EQ(depth, 20000);
    EXPECT_TRUE(list.SaveToFile());
    list.Tree().Clear();
}

namespace {
// The kind of model the window's tree view sits on, as thin as the tree allows.
class TreeModel : public QAbstractItemModel, public TCategoryTreeObserver {
public:
    // Registers itself as the tree's observer and unregisters on destruction, so the tree never
    // calls a destroyed model.
    explicit TreeModel(TCategoryTree& tree) : m_tree(tree) { tree.SetObserver(this); }
    ~TreeModel() override { m_tree.SetObserver(nullptr); }

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override
    {
        // Only column 0 has rows; any other column, or a missing child, gives an invalid index.
        TCategoryNode* child = column == 0 ? Node(parent)->Child(row) : nullptr;
        return child ? createIndex(row, 0, child) : QModelIndex();
    }
    QModelIndex parent(const QModelIndex& index) const override { return IndexOf(Node(index)->Parent()); }
    int rowCount(const QModelIndex& parent = {}) const override
    {
        // Indexes in other columns have no children.
        return parent.column() > 0 ? 0 : Node(parent)->ChildCount();
    }
    int columnCount(const QModelIndex& = {}) const override { return 1; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        return index.isValid() && role == Qt::DisplayRole ? QVariant(Node(index)->Text()) : QVariant();
    }

    void NodesAboutToBeInserted(TCategoryNode* parent, int first, int last) override
    {
        beginInsertRows(IndexOf(parent), first, last);
    }
    void NodesInserted() override { endInsertRows(); }
    void NodesAboutToBeRemoved(TCategoryNode* parent, int first, int last) override
    {
        beginRemoveRows(IndexOf(parent), first, last);
    }
    void NodesRemoved() override { endRemoveRows(); }
    void NodeAboutToBeMoved(TCategoryNode* from, int row, TCategoryNode* to, int destination) override
    {
        // beginMoveRows returns false for a move Qt considers invalid, after which the model would
        // no longer match the tree.
        EXPECT_TRUE(beginMoveRows(IndexOf(from), row, row, IndexOf(to), destination));
    }
    void NodeMoved() override { endMoveRows(); }
    // A rename changes only the node's own row.
    void NodeChanged(TCategoryNode* node) override { emit dataChanged(IndexOf(node), IndexOf(node)); }
    void TreeAboutToBeCleared() override { beginResetModel(); }
    void TreeCleared() override { endResetModel(); }

private:
    TCategoryNode* Node(const QModelIndex& index) const
    {
        // The invalid index stands for the root, and each valid one carries its node pointer.
        return index.isValid() ? static_cast<TCategoryNode*>(index.internalPointer()) : m_tree.Root();
    }
    QModelIndex IndexOf(TCategoryNode* node) const
    {
        // The root and null both map to the invalid index, which matches index() treating the
        // root's children as top-level rows.
        return !node || node == m_tree.Root() ? QModelIndex() : createIndex(node->Row(), 0, node);
    }

    TCategoryTree& m_tree;
};

QStringList& ModelWarnings()
{
    // Collects each message while the handler is installed, including the tester's warnings.
    static QStringList warnings;
    return warnings;
}
}

TEST_F(CategoryListTest, AnItemModelFollowsEveryChange)
{
    ASSERT_TRUE(WriteWholeFile(CatDat(), Stored));
    TCategoryList list;
    TreeModel model(list.Tree());
    ModelWarnings().clear();
    // The tester reports problems as warnings, so capturing them lets one check at the end show
    // them all.
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
        ModelWarnings().append(m);
    });
    {
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
        TCategoryNode* categories = BuildTree(list);
        TCategoryNode* music = categories->Child(1);
        // Row 1 three times: Categories, then Music, then Live.
        const QPersistentModelIndex live = model.index(1, 0, model.index(1, 0, model.index(1, 0)));
        ASSERT_EQ(live.data().toString(), "Live");
        list.MoveCategoryNode(categories, music->Child(1));
        EXPECT_EQ(live.data().toString(), "Live") << "a persistent index follows the moved node";
        // Live is now a child of Categories, which is row 1 of the root.
        EXPECT_EQ(live.parent(), model.index(1, 0));
        // Categories now holds archives, Live, Music and Video, so child 3 is Video.
        list.MoveCategoryNode(categories->Child(3), categories->Child(0)); // archives below Video
        // Video is now child 2, and its child 0 is archives, moved back under Categories.
        list.MoveCategoryNode(categories, categories->Child(2)->Child(0)); // and back up
        list.Tree().SetText(categories->Child(0), "Renamed");
        list.Tree().DeleteNode(categories->Child(1));
        // Clear is reported as a model reset, and BuildTree then inserts everything again.
        list.Tree().Clear();
        BuildTree(list);
    }
    // The previous handler is restored only after the tester is gone, so its final checks are
    // caught too.
    qInstallMessageHandler(previous);
    EXPECT_TRUE(ModelWarnings().isEmpty()) << ModelWarnings().join('\n').toStdString();
}
