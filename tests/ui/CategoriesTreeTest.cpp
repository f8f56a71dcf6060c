// The categories panel: what each node lists, dragging downloads and categories onto
// nodes, deleting a category with its sub-categories, and the category editor.
#include "records/CategoryList.h"
#include "records/LocalDownloadinfo.h"
#include "records/Settings.h"
#include "records/StatusTexts.h"
#include "tests/coordination/SystemHarness.h"
#include "tests/support/ScriptedPrompter.h"
#include "ui/CategoriesTree.h"
#include "ui/CategoryTreeModel.h"
#include "ui/Form_AddCategory.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QMimeData>
#include <QTimer>
#include <gtest/gtest.h>

namespace {
// The fixture has a two-level category file (Music with Live below it, and Video) and four stored
// downloads of different ages and statuses, then builds a populated categories tree over the
// download system.
class TreeTest : public DownloadSystemTest {
protected:
    void SetUp() override
    {
        DownloadSystemTest::SetUp();
        // Each line is one category with tab-separated fields, and a leading tab makes it a child
        // of the category above, so Live sits under Music.
        ASSERT_TRUE(WriteWholeFile(Path("cat.dat"), "Music\tmp3\tNo\t\tYes\r\n"
                                                    "\tLive\tflac\tNo\t\tYes\r\n"
                                                    "Video\tavi\tNo\t\tYes\r\n"));
        // Reloaded after the file is written, so the category lookups in the records below find
        // these categories rather than the ones loaded earlier.
        ReloadCategoryList();
        const TDateTime now = Now();
        // LastActivity is Now minus daysAgo in days, and the History cases rest on these ages: 2
        // days falls within 7 days, while 10 falls within 30 only.
        const auto stored = [&](const QString& name, const QString& status, const QString& category, double daysAgo) {
            StoreRecord(Path("dl/" + name), status, 10, [&](TLocalDownloadinfo& r) {
                r.Category = CategoryList().GetByName(category);
                r.LastActivity = now - daysAgo;
            });
        };
        stored("song.mp3", StatusTexts().Done, "Music", 2);
        stored("gig.flac", StatusTexts().Paused, "Live", 0.5);
        stored("film.avi", StatusTexts().Done, "Video", 10);
        // other.bin gets no category name, so the Categories node leaves it out while All and
        // Status list it.
        stored("other.bin", StatusTexts().Scheduled, "", 40);
        Create();
        // Made after Create because the tree is built from *system.
        tree = std::make_unique<TCategoriesTree>(*system, nullptr);
        tree->PopulateTreeView();
    }
    void TearDown() override
    {
        // Freed before the base teardown so the tree, made from *system, is gone before the rest
        // of the fixture.
        tree.reset();
        DownloadSystemTest::TearDown();
    }

    // The node reached by these texts from the top.
    TCategoryNode* NodeAt(const QStringList& path) const
    {
        TCategoryNode* node = CategoryList().Tree().Root();
        for (const QString& text : path) {
            TCategoryNode* found = nullptr;
            // Matches each level by display text, and when two children share a text the last one
            // wins; a missing text leaves found null, and the node check then keeps the result
            // null for the rest of the path.
            for (int row = 0; node && row < node->ChildCount(); ++row) {
                if (node->Child(row)->Text() == text)
                    found = node->Child(row);
            }
            node = found;
        }
        return node;
    }
    // Selecting a node's index makes the download list show that node's downloads, which Listed
    // reads.
    void Choose(const QStringList& path) { tree->setCurrentIndex(tree->Model().IndexOf(NodeAt(path))); }
    // Sorted so the comparisons ignore the list's row order.
    QStringList Listed() const
    {
        QStringList names;
        for (int row = 0; row < system->List().rowCount(); ++row)
            names.append(system->List().Row(row)->Texts[TDownloadRow::FileName]);
        names.sort();
        return names;
    }
    // The list's drag of these downloads.
    std::unique_ptr<QMimeData> DragOf(const QStringList& fileNames)
    {
        QModelIndexList rows;
        for (const QString& name : fileNames)
            rows.append(system->List().index(system->AssociatedRow(Named(name)), 0));
        // The caller owns the returned mime data, as with any Qt model's mimeData.
        return std::unique_ptr<QMimeData>(system->List().mimeData(rows));
    }
    QString StoredCategory(const QString& fileName)
    {
        // Built afresh from the record's file instead of read from the live record, so the check
        // shows the category was stored and not only set in memory.
        const TLocalDownloadinfo reloaded(nullptr, Named(fileName)->TempFileName());
        return reloaded.Category ? reloaded.Category->Name() : QString();
    }

    std::unique_ptr<TCategoriesTree> tree;
};
}

TEST_F(TreeTest, EachNodeListsItsDownloads)
{
    const TStatusTexts& t = StatusTexts();
    const struct {
        QStringList node;
        QStringList listed;
    } cases[] = {
        {{t.All}, {"film.avi", "gig.flac", "other.bin", "song.mp3"}},
        {{t.Categories}, {"film.avi", "gig.flac", "song.mp3"}},
        {{t.Categories, "Music"}, {"gig.flac", "song.mp3"}}, // with its sub-category
        {{t.Categories, "Music", "Live"}, {"gig.flac"}},
        {{t.Status}, {"gig.flac", "other.bin"}},
        {{t.Status, t.Scheduled}, {"other.bin"}},
        {{t.Status, t.Downloading}, {}},
        {{t.History}, {"film.avi", "song.mp3"}},
        {{t.History, t.Days7}, {"song.mp3"}},
        {{t.History, t.Days30}, {"film.avi", "song.mp3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.node.join(" > ").toStdString());
        Choose(c.node);
        EXPECT_EQ(Listed(), c.listed);
        // The node's number (the ChoosenCategory setting) brings the same node back.
        const int number = tree->SelectedNodeIndex();
        tree->SelectNode(0);
        tree->SelectNode(number);
        EXPECT_EQ(tree->SelectedNode(), NodeAt(c.node));
        // Edit needs a category itself, below Categories, while Add needs any node of the
        // Categories branch, its top included.
        EXPECT_EQ(tree->EditCategoryAction()->isEnabled(), c.node.size() > 1 && c.node[0] == t.Categories);
        EXPECT_EQ(tree->AddCategoryAction()->isEnabled(), c.node[0] == t.Categories);
    }
    // A number past the last node falls back to All.
    tree->SelectNode(999);
    EXPECT_EQ(tree->SelectedNode(), NodeAt({t.All}));
}

TEST_F(TreeTest, DownloadsDroppedOnACategoryTakeItAndKeepIt)
{
    const TStatusTexts& t = StatusTexts();
    Choose({t.All});
    TCategoryTreeModel& model = tree->Model();
    const auto drag = DragOf({"other.bin", "song.mp3"});
    // Only category nodes take downloads: the Categories top, a status node and History all refuse
    // the same drag.
    for (const QStringList& refused : {QStringList{t.Categories}, QStringList{t.Status, t.Paused}, QStringList{t.History}})
        EXPECT_FALSE(model.canDropMimeData(drag.get(), Qt::MoveAction, -1, 0, model.IndexOf(NodeAt(refused))))
            << refused.join(" > ").toStdString();

    const QModelIndex video = model.IndexOf(NodeAt({t.Categories, "Video"}));
    ASSERT_TRUE(model.dropMimeData(drag.get(), Qt::MoveAction, -1, 0, video));
    EXPECT_EQ(StoredCategory("other.bin"), "Video");
    EXPECT_EQ(StoredCategory("song.mp3"), "Video");
    EXPECT_EQ(tree->SelectedNode(), NodeAt({t.Categories, "Video"})) << "the list shows where they went";
    // film.avi was already in Video, and the two dropped downloads join it.
    EXPECT_EQ(Listed(), QStringList({"film.avi", "other.bin", "song.mp3"}));

    // Onto All: no category.
    ASSERT_TRUE(model.dropMimeData(DragOf({"song.mp3"}).get(), Qt::MoveAction, -1, 0, model.IndexOf(NodeAt({t.All}))));
    EXPECT_EQ(StoredCategory("song.mp3"), "");
}

TEST_F(TreeTest, ACategoryMovesAnywhereButIntoItsOwnSubTree)
{
    const TStatusTexts& t = StatusTexts();
    TCategoryTreeModel& model = tree->Model();
    const auto music = std::unique_ptr<QMimeData>(model.mimeData({model.IndexOf(NodeAt({t.Categories, "Music"}))}));
    ASSERT_TRUE(music);
    const QByteArray before = ReadWholeFile(Path("cat.dat"));
    // The refused targets are the category itself, its own sub-category, and nodes outside the
    // Categories branch; each refusal must leave cat.dat byte for byte as it was.
    for (const QStringList& refused : {QStringList{t.Categories, "Music"}, QStringList{t.Categories, "Music", "Live"},
                                       QStringList{t.All}, QStringList{t.Status}}) {
        SCOPED_TRACE(refused.join(" > ").toStdString());
        const QModelIndex target = model.IndexOf(NodeAt(refused));
        EXPECT_FALSE(model.canDropMimeData(music.get(), Qt::MoveAction, -1, 0, target));
        EXPECT_FALSE(model.dropMimeData(music.get(), Qt::MoveAction, -1, 0, target));
    }
    EXPECT_EQ(ReadWholeFile(Path("cat.dat")), before);

    // Dropped on Video, Music takes Live along; the file then lists Video first, each level one
    // tab deeper.
    ASSERT_TRUE(model.dropMimeData(music.get(), Qt::MoveAction, -1, 0, model.IndexOf(NodeAt({t.Categories, "Video"}))));
    EXPECT_NE(NodeAt({t.Categories, "Video", "Music", "Live"}), nullptr);
    EXPECT_EQ(ReadWholeFile(Path("cat.dat")), "Video\tavi\tNo\t\tYes\r\n"
                                              "\tMusic\tmp3\tNo\t\tYes\r\n"
                                              "\t\tLive\tflac\tNo\t\tYes\r\n");
}

TEST_F(TreeTest, DeletingACategoryAsksOnceAndTakesItsSubCategories)
{
    const TStatusTexts& t = StatusTexts();
    // No comes first so the category still exists for the Yes round, with the same selection and
    // question.
    for (const TPromptAnswer answer : {TPromptAnswer::No, TPromptAnswer::Yes}) {
        Choose({t.Categories, "Music"});
        TScriptedPrompter prompter;
        prompter.ExpectAnswer("delete the category: Music and it's sub-categories?", answer);
        tree->DeleteCategoryAction()->trigger();
        EXPECT_TRUE(prompter.AllAnswered());
        EXPECT_EQ(prompter.Shown().size(), 1);
        const bool kept = answer == TPromptAnswer::No;
        EXPECT_EQ(NodeAt({t.Categories, "Music", "Live"}) != nullptr, kept);
        // flac is claimed only by Live, so a null lookup shows Live left the list along with
        // Music.
        EXPECT_EQ(CategoryList().GetByFileName("gig.flac") != nullptr, kept);
    }
    // Only Video is left in the stored file after the Yes.
    EXPECT_EQ(ReadWholeFile(Path("cat.dat")), "Video\tavi\tNo\t\tYes\r\n");
    // A node that is no category deletes nothing and asks nothing.
    Choose({t.Status});
    // This prompter expects nothing, so its empty Shown proves the action asked no question.
    TScriptedPrompter silent;
    tree->DeleteCategoryAction()->trigger();
    EXPECT_TRUE(silent.Shown().isEmpty());
}

TEST_F(TreeTest, AddingACategoryPlacesItAlphabeticallyAndStoresIt)
{
    const TStatusTexts& t = StatusTexts();
    Choose({t.Categories});
    TScriptedPrompter prompter;
    // books/new does not exist yet, so the create question comes up, and Yes makes the folder.
    prompter.ExpectAnswer("doesn't exist. Do you want to create it?", TPromptAnswer::Yes);
    // The editor runs modally inside trigger, so a zero-delay timer queues this filling to run
    // from the editor's own event loop once it is showing.
    QTimer::singleShot(0, [] {
        auto* editor = dynamic_cast<TForm_AddCategory*>(QApplication::activeModalWidget());
        ASSERT_NE(editor, nullptr);
        editor->NameEdit()->setText("Books");
        editor->ExtensionsEdit()->setText("epub pdf");
        editor->FolderEdit()->setText("books/new"); // relative: below the default folder
        editor->TryAccept();
    });
    tree->AddCategoryAction()->trigger();
    EXPECT_TRUE(prompter.AllAnswered());
    EXPECT_TRUE(QDir(Path("dl/books/new")).exists());
    EXPECT_NE(NodeAt({t.Categories, "Books"}), nullptr);
    // Books is expected as the first child of top-level node 1, ahead of Music and Video, because
    // it sorts first.
    EXPECT_EQ(CategoryList().Tree().TopLevel(1)->Child(0)->Text(), "Books");
    // The new category is written first in cat.dat with its space-separated extensions, and its
    // folder is stored as an absolute path ending in a slash.
    EXPECT_TRUE(ReadWholeFile(Path("cat.dat")).startsWith("Books\tepub pdf\t"));
    EXPECT_TRUE(ReadWholeFile(Path("cat.dat")).contains(Path("dl/books/new/").toUtf8()));
    // The new extensions are appended to the extension setting.
    EXPECT_TRUE(Read(Setting::Extensions).endsWith(" epub pdf"));
}

TEST_F(TreeTest, EditingRenamesTheNodeInPlaceAndKeepsTheCategorysFields)
{
    const TStatusTexts& t = StatusTexts();
    Choose({t.Categories, "Video"});
    TScriptedPrompter prompter;
    QTimer::singleShot(0, [this] {
        auto* editor = dynamic_cast<TForm_AddCategory*>(QApplication::activeModalWidget());
        ASSERT_NE(editor, nullptr);
        // The editor shows the stored extensions with a trailing space.
        EXPECT_EQ(editor->ExtensionsEdit()->text(), "avi ");
        editor->NameEdit()->setText("Aaa films");
        editor->FolderEdit()->setText(Path("dl"));
        editor->TryAccept();
    });
    tree->EditCategoryAction()->trigger();
    // Aaa films would sort first, yet it stays child 1, after Music.
    EXPECT_EQ(CategoryList().Tree().TopLevel(1)->Child(1)->Text(), "Aaa films") << "it keeps its place";
    // The folder is stored with a trailing slash, the extensions stay avi, and the file keeps the
    // tree's order.
    EXPECT_EQ(ReadWholeFile(Path("cat.dat")), ("Music\tmp3\tNo\t\tYes\r\n"
                                               "\tLive\tflac\tNo\t\tYes\r\n"
                                               "Aaa films\tavi\tNo\t" + Path("dl/") + "\tYes\r\n").toUtf8());
}

TEST_F(TreeTest, TheEditorRefusesWhatCannotBeSaved)
{
    Write(Setting::Extensions, "zip mpeg");
    const struct {
        const char* name;
        QString category, folder;
        bool isNew;
        TPromptAnswer createAnswer; // only asked for a missing folder
        QString expectedText; // the message shown, if any
        bool accepted;
    } cases[] = {
        {"no name", "", Path("dl"), true, {}, "Please type a category name.", false},
        {"a new one with a taken name", " music ", Path("dl"), true, {}, "A category named music already exists.", false},
        {"no folder", "Docs", "", true, {}, "Please choose a directory.", false},
        {"a missing folder, not created", "Docs", Path("nowhere"), true, TPromptAnswer::No, "", false},
        {"a folder under a file", "Docs", Path("cat.dat/sub"), true, TPromptAnswer::Yes, "couldn't be created", false},
        {"an edit keeps a taken name", "Music", Path("dl"), false, {}, "", true},
    };
    // " music " is refused against Music, so the name check trims and ignores case; a folder under
    // the file cat.dat cannot be made even when creation is agreed to.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TScriptedPrompter prompter;
        // TPromptAnswer{} is the enumeration's zero value, used here to mean that no create
        // question is expected.
        if (c.createAnswer != TPromptAnswer{})
            prompter.ExpectAnswer("doesn't exist", c.createAnswer);
        if (!c.expectedText.isEmpty())
            prompter.ExpectAnswer(c.expectedText, TPromptAnswer::Ok);
        TForm_AddCategory editor(CategoryList(), nullptr);
        // A new category is shown with an empty name and an edit with its own name, so editing
        // Music may keep the name Music that a new category may not take.
        TCategory shown(false, true);
        shown.SetName(c.isNew ? "" : c.category);
        editor.UpdateForm(shown);
        editor.NameEdit()->setText(c.category);
        // Typed in every case, but only the one accepted case adds them to the setting, so mp3 and
        // flac appear there once.
        editor.ExtensionsEdit()->setText("ip mp3 flac");
        editor.FolderEdit()->setText(c.folder);
        editor.TryAccept();
        // A refused case leaves result() at its initial Rejected, since TryAccept keeps the dialog
        // open.
        EXPECT_EQ(editor.result() == QDialog::Accepted, c.accepted);
        EXPECT_TRUE(prompter.AllAnswered());
    }
    // "ip" is inside "zip": not added again.
    EXPECT_EQ(Read(Setting::Extensions), "zip mpeg mp3 flac");
}
