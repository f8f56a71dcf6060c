#include "ui/CategoriesTree.h"

#include "coordination/DownloadSystem.h"

#include <QAction>

TCategoriesTree::TCategoriesTree(TDownloadSystem& system, QWidget* parent)
    : QTreeView(parent)
    , System(system)
    , AddAction(new QAction(this))
    , EditAction(new QAction(this))
    , DeleteAction(new QAction(this))
{
}

TCategoriesTree::~TCategoriesTree() = default;

void TCategoriesTree::PopulateTreeView() {}

int TCategoriesTree::SelectedNodeIndex() const
{
    return -1;
}

void TCategoriesTree::SelectNode(int) {}

void TCategoriesTree::ApplySelectedFilter(bool keepSelection)
{
    System.ShowAll();
    System.List().Refresh(keepSelection);
}
