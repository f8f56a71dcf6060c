/*
 * Keeps the program's categories as a list that owns them and as a tree of nodes named after them,
 * and converts both to and from cat.dat text. Loading parses each named line into a category that
 * starts from the defaults of a fresh one. Building the tree reads the file again and nests nodes
 * by each line's depth. Saving walks the tree below the Categories node, not the list, so nothing
 * is written until the tree is built; Add with save set and Remove both save. A process-wide
 * holder keeps every list loaded and builds a new current one lazily after ReloadCategoryList.
 */
#include "records/CategoryList.h"

#include "platform/base/Guard.h"
#include "platform/base/Paths.h"
#include "platform/ini/AtomicFile.h"
#include "records/TextLines.h"

namespace {
bool HasName(const QString& line)
{
    // A line counts only when it yields a non-empty name; parsing and tree building share this
    // filter, so the list and the tree skip the same lines.
    return !CategoryLineName(line).isEmpty();
}
}

std::vector<std::unique_ptr<TCategory>> ParseCategories(const QString& text, bool autoSave, bool showCompleteDialog)
{
    std::vector<std::unique_ptr<TCategory>> categories;
    Guarded("function ParseCategories(Text: string): TCategoryList", [&] {
        for (const QString& line : SplitTextLines(text)) {
            if (!HasName(line))
                continue;
            // Each category starts from the defaults passed in, and ReadCategoryLine then sets
            // what the line carries, so fields a line lacks keep those defaults.
            auto category = std::make_unique<TCategory>(autoSave, showCompleteDialog);
            ReadCategoryLine(line, *category);
            categories.push_back(std::move(category));
        }
    });
    return categories;
}

QStringList CategoryFileLines(const TCategoryList& list, const TCategoryNode* node)
{
    QStringList lines;
    TCategoryTree::WalkBelow(node, [&](const TCategoryNode* current, int depth) {
        // A node at depth d gets d - 1 TABs, so a node at depth 3 is written with two, the count
        // CategoryLineDepth reads back when the tree is rebuilt.
        const QString indentation(depth - 1, QLatin1Char('\t'));
        if (const TCategory* category = list.GetByName(current->Text())) {
            lines.append(indentation + category->toString());
            return;
        }
        // A node without a matching category is still written, as a default category with only its
        // name set, so the line reads back as a category.
        TCategory unknown;
        unknown.SetName(current->Text());
        lines.append(indentation + unknown.toString());
    });
    return lines;
}

TCategoryList::TCategoryList(const QString& fileName)
    : m_fileName(fileName)
{
    Guarded("constructor TCategoryList.Create", [&] { LoadFromFile(); });
}

QString TCategoryList::CategoriesFileName()
{
    return QString::fromStdString(DataFolder()) + QStringLiteral("cat.dat");
}

void TCategoryList::LoadFromFile()
{
    // A missing or unreadable file leaves the list empty and raises nothing.
    const std::optional<QString> text = ReadTextFile(m_fileName);
    if (!text)
        return;
    // A default-constructed category supplies the defaults, so parsed and newly made categories
    // start alike.
    const TCategory defaults;
    // Loading never saves: the tree is still empty then, so SaveToFile would find no Categories
    // node anyway.
    for (auto& category : ParseCategories(*text, defaults.AutoSave(), defaults.ShowCompleteDialog()))
        Add(std::move(category), false);
}

TCategory* TCategoryList::Get(int index) const
{
    return index >= 0 && index < Count() ? m_items[index] : nullptr;
}

TCategory* TCategoryList::GetByName(const QString& name) const
{
    for (TCategory* category : m_items) {
        // Linear scan in list order; with duplicate names the earliest category wins.
        if (category->Name().compare(name, Qt::CaseInsensitive) == 0)
            return category;
    }
    return nullptr;
}

TCategory* TCategoryList::GetByFileName(const QString& fileName) const
{
    TCategory* found = nullptr;
    Guarded("function TCategoryList.GetByFileName(FileName: string): TCategory", [&] {
        for (TCategory* category : m_items) {
            // Among categories whose rules overlap, list order decides; the return leaves only the
            // lambda, after found is set.
            if (category->BelongsToCategory(fileName)) {
                found = category;
                return;
            }
        }
    });
    return found;
}

TCategory* TCategoryList::Add(std::unique_ptr<TCategory> category, bool save)
{
    TCategory* added = nullptr;
    Guarded("procedure TCategoryList.Add(Category: TCategory; Save: boolean)", [&] {
        // A null category adds nothing, returns null and does not save.
        if (!category)
            return;
        added = category.get();
        // m_owned holds ownership for the list's whole life, while m_items gives the visible
        // order; taking a pointer out of m_items never frees it.
        m_owned.push_back(std::move(category));
        m_items.append(added);
        if (save)
            SaveToFile();
    });
    return added;
}

void TCategoryList::Remove(TCategory* category)
{
    Guarded("procedure TCategoryList.Remove(Category: TCategory)", [&] {
        // The sub-categories go with it: left in the list without their nodes they would
        // go on catching their extensions, unseen and unreachable.
        const QList<TCategory*> below = GetSubCategories(category);
        // The sub-categories were collected before anything is removed because GetSubCategories
        // finds them through the category's node, which DeleteNode destroys.
        m_items.removeAll(category);
        for (TCategory* sub : below)
            m_items.removeAll(sub);
        // Without a node, as before the tree is built, the category still leaves the list, but
        // SaveToFile then finds no Categories node and leaves the file as it was.
        if (TCategoryNode* node = FindCategoryNode(category))
            m_tree.DeleteNode(node);
        SaveToFile();
    });
}

int TCategoryList::SortedRow(const TCategoryNode* parent, const QString& name, const TCategoryNode* skip) const
{
    // Returns the row of the first child, other than skip, whose lower-cased text sorts strictly
    // after name, or the child count. With children "alpha" and "Gamma" and name "Beta", "gamma" >
    // "beta" at row 1 gives 1; a second "alpha" is not greater, so it goes after the first.
    // Skipping lets a moved node ignore its own entry.
    const QString key = name.toLower();
    for (int row = 0; row < parent->ChildCount(); ++row) {
        const TCategoryNode* child = parent->Child(row);
        if (child != skip && child->Text().toLower().compare(key) > 0)
            return row;
    }
    return parent->ChildCount();
}

TCategoryNode* TCategoryList::InsertCategoryNode(TCategoryNode* parent, const QString& name)
{
    TCategoryNode* node = nullptr;
    Guarded("function TCategoryList.InsertCategoryNode(Parent: TTreeNode; Name: string): TTreeNode", [&] {
        // A null parent yields a null node, which AddCategoriesToTreeView takes as a reason to
        // stop.
        if (parent)
            node = m_tree.InsertNode(parent, SortedRow(parent, name, nullptr), name);
    });
    return node;
}

void TCategoryList::MoveCategoryNode(TCategoryNode* parent, TCategoryNode* node)
{
    Guarded("procedure TCategoryList.MoveCategoryNode(Parent, Node: TTreeNode)", [&] {
        if (parent && node)
            m_tree.MoveNode(node, parent, SortedRow(parent, node->Text(), node));
    });
}

void TCategoryList::AddCategoriesToTreeView(TCategoryNode* node)
{
    Guarded("procedure TCategoryList.AddCategoriesToTreeView(Node: TTreeNode)", [&] {
        // The hierarchy lives only in the file's indentation, not in the list, so the file is read
        // again here.
        if (const std::optional<QString> text = ReadTextFile(m_fileName))
            AddCategoriesToTreeView(node, *text);
    });
}

void TCategoryList::AddCategoriesToTreeView(TCategoryNode* node, const QString& text)
{
    Guarded("procedure TCategoryList.AddCategoriesToTreeView(Node: TTreeNode; Text: string)", [&] {
        if (!node)
            return;
        // ancestors[d] is the last node made at depth d; a line deeper than the one
        // before it goes below that one, however many TABs it has.
        std::vector<TCategoryNode*> ancestors;
        for (const QString& line : SplitTextLines(text)) {
            if (!HasName(line))
                continue;
            const size_t depth = size_t(CategoryLineDepth(line));
            // Lines at depths 0 A, 1 B, 3 C, 1 D: A goes under node; B under A; C, deeper than B
            // by two, still under B; for D the stack is cut back to [A], so D goes under A.
            if (ancestors.size() > depth)
                ancestors.resize(depth);
            TCategoryNode* parent = ancestors.empty() ? node : ancestors.back();
            TCategoryNode* created = InsertCategoryNode(parent, CategoryLineName(line));
            // A failed insert abandons the rest of the text; nodes already made stay.
            if (!created)
                return;
            // Every parent that gets a child is expanded, node itself included.
            m_tree.SetExpanded(parent, true);
            ancestors.push_back(created);
        }
    });
}

TCategoryNode* TCategoryList::FindCategoryNode(const TCategory* category) const
{
    TCategoryNode* found = nullptr;
    Guarded("function TCategoryList.FindCategoryNode(Category: TCategory): TTreeNode", [&] {
        if (!category)
            return;
        TCategoryTree::WalkBelow(CategoriesNode(), [&](TCategoryNode* node, int) {
            // The match is exact and case-sensitive, unlike GetByName; the walk goes on, but only
            // the first match in walk order is kept.
            if (!found && node->Text() == category->Name())
                found = node;
        });
    });
    return found;
}

QList<TCategory*> TCategoryList::GetSubCategories(const TCategory* category) const
{
    QList<TCategory*> categories;
    Guarded("function TCategoryList.GetSubCategories(Category: TCategory): TCategoryList", [&] {
        TCategoryTree::WalkBelow(FindCategoryNode(category), [&](const TCategoryNode* node, int) {
            // Node names are resolved case-insensitively through GetByName; nodes without a
            // category are skipped.
            if (TCategory* sub = GetByName(node->Text()))
                categories.append(sub);
        });
    });
    return categories;
}

bool TCategoryList::SaveToFile() const
{
    bool saved = false;
    Guarded("procedure TCategoryList.SaveToFile", [&] {
        const TCategoryNode* categories = CategoriesNode();
        // Before the tree is built there is nothing to write: false, and the file stays as it was.
        if (!categories)
            return;
        saved = WriteFileAtomically(m_fileName, JoinTextLines(CategoryFileLines(*this, categories)));
    });
    return saved;
}

namespace {
// Every list loaded in this process, the current one last. A replaced list stays
// alive: records loaded before may still point at its categories.
struct TLoadedCategoryLists {
    // Owns every list built in the process; back() is the current one.
    std::vector<std::unique_ptr<TCategoryList>> Lists;
    // Starts true so the first CategoryList() call loads the list.
    bool Stale = true;
};

TLoadedCategoryLists& LoadedCategoryLists()
{
    static TLoadedCategoryLists loaded;
    return loaded;
}
}

TCategoryList& CategoryList()
{
    TLoadedCategoryLists& loaded = LoadedCategoryLists();
    // A new list is built only when marked stale; the previous one stays in Lists, so pointers
    // into its categories stay valid.
    if (loaded.Stale) {
        loaded.Lists.push_back(std::make_unique<TCategoryList>());
        loaded.Stale = false;
    }
    return *loaded.Lists.back();
}

void ReloadCategoryList()
{
    // Only marks the list; the load happens at the next CategoryList() call, and references taken
    // earlier still refer to the old list.
    LoadedCategoryLists().Stale = true;
}
