#pragma once
#include <QTreeView>

class QAction;
class TDownloadSystem;

// The categories panel: All, the categories of cat.dat with their hierarchy, Status
// with its four nodes and History with three periods. Selecting a node chooses what
// the download list shows.
class TCategoriesTree : public QTreeView {
public:
    TCategoriesTree(TDownloadSystem& system, QWidget* parent);
    ~TCategoriesTree() override;

    // Rebuilds the nodes from the category list, keeping the selected node.
    void PopulateTreeView();
    // The selected node as a number (the ChoosenCategory setting): the node's position
    // counting every node from the top, or -1 when none is selected.
    int SelectedNodeIndex() const;
    void SelectNode(int index);
    // Tells the download system what to list for the selected node and refreshes the
    // list.
    void ApplySelectedFilter(bool keepSelection);

    QAction* AddCategoryAction() const { return AddAction; }
    QAction* EditCategoryAction() const { return EditAction; }
    QAction* DeleteCategoryAction() const { return DeleteAction; }

private:
    TDownloadSystem& System;
    QAction* AddAction = nullptr;
    QAction* EditAction = nullptr;
    QAction* DeleteAction = nullptr;
};
