/*
 * Presents the category list's tree to a Qt view. Each index carries its TCategoryNode as internal
 * pointer, and the tree's root stands for the invalid index. The model registers as the tree's
 * observer when built and unregisters when destroyed; each pair of tree notifications becomes the
 * matching begin and end call, so the view follows every insert, removal, move and clear. For drag
 * and drop, a category node travels as its path of row numbers under CategoryMimeType. Downloads
 * arrive as newline-separated temporary file names under the download list's type and are passed
 * on through OnDownloadsDropped.
 */
#include "ui/CategoryTreeModel.h"

#include "coordination/DownloadListModel.h"
#include "platform/base/Guard.h"
#include "records/CategoryList.h"
#include "records/StatusTexts.h"

#include <QIcon>
#include <QMimeData>

namespace {
QIcon NodeIcon(const TCategoryNode* node)
{
    const TStatusTexts& texts = StatusTexts();
    const QString& text = node->Text();
    const char* name = "folder";
    // Only top-level nodes, whose parent is the root, are matched by text against All, History and
    // Status. Categories is also top-level and keeps the folder icon. Deeper nodes are matched
    // against the status and period texts.
    if (node->Parent() && !node->Parent()->Parent()) {
        if (text == texts.All)
            name = "folder-downloads";
        else if (text == texts.History)
            name = "document-open-recent";
        else if (text == texts.Status)
            name = "view-list-details";
    } else if (text == texts.Downloading) {
        name = "go-down";
    } else if (text == texts.Paused) {
        name = "media-playback-pause";
    } else if (text == texts.Scheduled) {
        name = "appointment-soon";
    } else if (text == texts.Queued) {
        name = "view-sort-ascending";
    } else if (text == texts.Hours24 || text == texts.Days7 || text == texts.Days30) {
        name = "x-office-calendar";
    }
    // A theme without the named icon gives the folder icon instead.
    return QIcon::fromTheme(QString::fromLatin1(name), QIcon::fromTheme(QStringLiteral("folder")));
}
}

TCategoryTreeModel::TCategoryTreeModel(TCategoryList& categories, QObject* parent)
    : QAbstractItemModel(parent)
    , Categories(categories)
    , Tree(categories.Tree())
{
    // From here on, the tree calls this model before and after each change. The destructor
    // unregisters, so no call reaches a freed model.
    Tree.SetObserver(this);
}

TCategoryTreeModel::~TCategoryTreeModel()
{
    Tree.SetObserver(nullptr);
}

TCategoryNode* TCategoryTreeModel::Node(const QModelIndex& index) const
{
    // The invalid index is the root, so index and rowCount on the invalid parent reach the
    // top-level nodes.
    return index.isValid() ? static_cast<TCategoryNode*>(index.internalPointer()) : Tree.Root();
}

QModelIndex TCategoryTreeModel::IndexOf(TCategoryNode* node) const
{
    // The row is the node's position under its parent, as index() and parent() expect.
    return !node || node == Tree.Root() ? QModelIndex() : createIndex(node->Row(), 0, node);
}

TCategoryNode* TCategoryTreeModel::CategoriesNode() const
{
    return Categories.CategoriesNode();
}

bool TCategoryTreeModel::IsCategoryNode(const TCategoryNode* node) const
{
    const TCategoryNode* categories = CategoriesNode();
    // Null is never a category node, and neither is any node while the Categories node does not
    // exist yet.
    return node && categories && node->IsBelow(categories);
}

QModelIndex TCategoryTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    // Only column 0 exists. A row for which Child finds nothing gives the invalid index.
    TCategoryNode* child = column == 0 ? Node(parent)->Child(row) : nullptr;
    return child ? createIndex(row, 0, child) : QModelIndex();
}

QModelIndex TCategoryTreeModel::parent(const QModelIndex& index) const
{
    return index.isValid() ? IndexOf(Node(index)->Parent()) : QModelIndex();
}

int TCategoryTreeModel::rowCount(const QModelIndex& parent) const
{
    // Following Qt's convention, only column 0 has children.
    return parent.column() > 0 ? 0 : Node(parent)->ChildCount();
}

int TCategoryTreeModel::columnCount(const QModelIndex&) const
{
    return 1;
}

QVariant TCategoryTreeModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const TCategoryNode* node = Node(index);
    switch (role) {
    case Qt::DisplayRole:
        return node->Text();
    case Qt::DecorationRole:
        return NodeIcon(node);
    default:
        return {};
    }
}

Qt::ItemFlags TCategoryTreeModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled;
    // Every node is offered as a drop target, with the real check in canDropMimeData, but only
    // categories can be dragged.
    if (IsCategoryNode(Node(index)))
        result |= Qt::ItemIsDragEnabled;
    return result;
}

QStringList TCategoryTreeModel::mimeTypes() const
{
    return {QString::fromLatin1(CategoryMimeType), QString::fromLatin1(TDownloadListModel::DownloadsMimeType)};
}

// A category drag carries the node's path of rows from the tree's root: nodes are
// found again where they are, whatever changed meanwhile.
QMimeData* TCategoryTreeModel::mimeData(const QModelIndexList& indexes) const
{
    // The view allows one selected node, so only the first index is used. The drag is refused
    // unless that node is a category.
    if (indexes.isEmpty() || !IsCategoryNode(Node(indexes.first())))
        return nullptr;
    QStringList rows;
    // Rows are prepended while climbing to the root, so the path reads top down. A category at row
    // 2 under Categories, which sits at row 1, becomes "1/2".
    for (const TCategoryNode* node = Node(indexes.first()); node && node->Parent(); node = node->Parent())
        rows.prepend(QString::number(node->Row()));
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(CategoryMimeType), rows.join(QLatin1Char('/')).toLatin1());
    return data;
}

TCategoryNode* TCategoryTreeModel::DraggedNode(const QMimeData* data) const
{
    const QString path = QString::fromLatin1(data->data(QString::fromLatin1(CategoryMimeType)));
    // Data without the category type gives an empty path and no node.
    if (path.isEmpty())
        return nullptr;
    TCategoryNode* node = Tree.Root();
    for (const QString& row : path.split(QLatin1Char('/'))) {
        bool ok = false;
        // "1/2" leads to the root's child 1 and then to its child 2. Once a step finds nothing,
        // node is null, toInt is not called, ok stays false and the walk stops; a part that is not
        // a number stops it too.
        node = node ? node->Child(row.toInt(&ok)) : nullptr;
        if (!ok)
            return nullptr;
    }
    // The path must still end on a category. A path to Categories or to any other node is refused.
    return IsCategoryNode(node) ? node : nullptr;
}

bool TCategoryTreeModel::AcceptsDownloads(const TCategoryNode* target) const
{
    // A category, or "All" to take the category away; "Categories" itself is none.
    return IsCategoryNode(target) || (target && target == Tree.TopLevel(0));
}

bool TCategoryTreeModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int, int,
                                         const QModelIndex& parent) const
{
    // A drop must land on a node. The invalid parent, which is the root, takes nothing.
    if (!data || !parent.isValid())
        return false;
    const TCategoryNode* target = Node(parent);
    // Downloads are tested first, so data carrying both types counts as a download drop.
    if (data->hasFormat(QString::fromLatin1(TDownloadListModel::DownloadsMimeType)))
        return AcceptsDownloads(target);
    const TCategoryNode* dragged = DraggedNode(data);
    // A category cannot go into itself or into its own sub-tree, and it may only go under
    // Categories or another category.
    if (!dragged || target == dragged || target->IsBelow(dragged))
        return false;
    return target == CategoriesNode() || IsCategoryNode(target);
}

bool TCategoryTreeModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                      const QModelIndex& parent)
{
    bool dropped = false;
    Guarded("procedure TForm_Main.TreeView_CategoriesDragDrop(Sender, Source: TObject; X, Y: Integer)", [&] {
        // The same rules are checked again before anything changes. Row and column are not used
        // further, so the drop always goes onto the node itself.
        if (!canDropMimeData(data, action, row, column, parent))
            return;
        TCategoryNode* target = Node(parent);
        const QString downloads = QString::fromLatin1(TDownloadListModel::DownloadsMimeType);
        if (data->hasFormat(downloads)) {
            // Names are UTF-8, one per line, and empty lines are skipped.
            const QStringList names = QString::fromUtf8(data->data(downloads)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            // The category is found by the target's text. For All it is null.
            TCategory* category = IsCategoryNode(target) ? Categories.GetByName(target->Text()) : nullptr;
            if (OnDownloadsDropped)
                OnDownloadsDropped(names, category, target);
            // The drop counts as handled even when no callback is set.
            dropped = true;
            return;
        }
        TCategoryNode* dragged = DraggedNode(data);
        // The expanded flag is read before the move and set again after it, so the moved node
        // keeps it.
        const bool expanded = dragged->Expanded();
        Categories.MoveCategoryNode(target, dragged);
        Tree.SetExpanded(dragged, expanded);
        // The new hierarchy is written to the category file at once.
        Categories.SaveToFile();
        dropped = true;
    });
    return dropped;
}

void TCategoryTreeModel::NodesAboutToBeInserted(TCategoryNode* parent, int first, int last)
{
    // Each of these begin calls is closed by the matching call that follows it (NodesInserted,
    // NodesRemoved, NodeMoved, TreeCleared), as Qt requires them in pairs.
    beginInsertRows(IndexOf(parent), first, last);
}

void TCategoryTreeModel::NodesInserted()
{
    endInsertRows();
}

void TCategoryTreeModel::NodesAboutToBeRemoved(TCategoryNode* parent, int first, int last)
{
    beginRemoveRows(IndexOf(parent), first, last);
}

void TCategoryTreeModel::NodesRemoved()
{
    endRemoveRows();
}

void TCategoryTreeModel::NodeAboutToBeMoved(TCategoryNode* from, int row, TCategoryNode* to, int destination)
{
    // Moves one node. from and to are the old and new parents, row is its position under from, and
    // destination is its position under to.
    beginMoveRows(IndexOf(from), row, row, IndexOf(to), destination);
}

void TCategoryTreeModel::NodeMoved()
{
    endMoveRows();
}

void TCategoryTreeModel::NodeChanged(TCategoryNode* node)
{
    const QModelIndex at = IndexOf(node);
    // Only the one changed node is refreshed, for example after a rename.
    emit dataChanged(at, at);
}

void TCategoryTreeModel::TreeAboutToBeCleared()
{
    beginResetModel();
}

void TCategoryTreeModel::TreeCleared()
{
    endResetModel();
}
