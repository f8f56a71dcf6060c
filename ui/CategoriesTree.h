#pragma once
#include <QTreeView>

class QAction;
class QMenu;
class TCategoryNode;
class TCategoryTreeModel;
class TDownloadSystem;

// The categories panel: All, the categories of cat.dat with their hierarchy, Status
// with its four nodes and History with three periods. Selecting a node chooses what
// the download list shows. Categories are added, edited and deleted through the three
// actions (the Categories menu and the panel's pop-up share them) and moved by
// dragging; downloads dragged from the list onto a category, or onto All, get that
// category, or none.
class TCategoriesTree : public QTreeView {
public:
    TCategoriesTree(TDownloadSystem& system, QWidget* parent);
    ~TCategoriesTree() override;

    // Rebuilds the nodes from the category list and selects All.
    void PopulateTreeView();
    // The selected node as a number (the ChoosenCategory setting): the node's position
    // counting every node from the top, or -1 when none is selected.
    int SelectedNodeIndex() const;
    // Selects the node at that position; All when there is none.
    void SelectNode(int index);
    // Tells the download system what to list for the selected node and refreshes the
    // list, keeping its selection when asked.
    void ApplySelectedFilter(bool keepSelection);

    // The colour theme's background and its Other colour for the texts, read now.
    void ApplyColorTheme();

    QAction* AddCategoryAction() const { return AddAction; }
    QAction* EditCategoryAction() const { return EditAction; }
    QAction* DeleteCategoryAction() const { return DeleteAction; }
    TCategoryTreeModel& Model() const { return *Nodes; }
    TCategoryNode* SelectedNode() const;
    // The category of the selected node; none for a node that is no category.
    class TCategory* SelectedCategory() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void AddCategory();
    void EditCategory();
    void DeleteCategory();
    void UpdateActions();
    void MoveDownloads(const QStringList& tempFileNames, class TCategory* category, TCategoryNode* target);
    void Select(TCategoryNode* node);

    TDownloadSystem& System;
    TCategoryTreeModel* Nodes;
    QAction* AddAction;
    QAction* EditAction;
    QAction* DeleteAction;
    QMenu* Popup;
};
