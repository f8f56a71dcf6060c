#pragma once
#include "records/CategoryTree.h"

#include <QAbstractItemModel>
#include <QStringList>
#include <functional>

class TCategory;
class TCategoryList;

// The categories tree (TCategoryList's) as an item model for the panel's view, kept in
// step through the tree's observer. Category nodes can be dragged onto "Categories" or
// another category outside their own sub-tree; downloads dragged from the list can be
// dropped onto a category or onto "All" (no category).
class TCategoryTreeModel : public QAbstractItemModel, public TCategoryTreeObserver {
public:
    explicit TCategoryTreeModel(TCategoryList& categories, QObject* parent = nullptr);
    ~TCategoryTreeModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction | Qt::CopyAction; }
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

    TCategoryNode* Node(const QModelIndex& index) const;
    QModelIndex IndexOf(TCategoryNode* node) const;
    // "Categories", or none before the tree is built.
    TCategoryNode* CategoriesNode() const;
    bool IsCategoryNode(const TCategoryNode* node) const;

    // Downloads (their temporary file names) dropped onto target: the category to put
    // them in, none for "All".
    std::function<void(const QStringList& tempFileNames, TCategory* category, TCategoryNode* target)> OnDownloadsDropped;

    static constexpr const char* CategoryMimeType = "application/x-corvane-category";

private:
    // The category node a category drag carries; none.
    TCategoryNode* DraggedNode(const QMimeData* data) const;
    bool AcceptsDownloads(const TCategoryNode* target) const;

    void NodesAboutToBeInserted(TCategoryNode* parent, int first, int last) override;
    void NodesInserted() override;
    void NodesAboutToBeRemoved(TCategoryNode* parent, int first, int last) override;
    void NodesRemoved() override;
    void NodeAboutToBeMoved(TCategoryNode* from, int row, TCategoryNode* to, int destination) override;
    void NodeMoved() override;
    void NodeChanged(TCategoryNode* node) override;
    void TreeAboutToBeCleared() override;
    void TreeCleared() override;

    TCategoryList& Categories;
    TCategoryTree& Tree;
};
