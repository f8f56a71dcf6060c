#include "ui/DownloadListView.h"

#include "coordination/DownloadSystem.h"

#include <QMenu>

TDownloadListView::TDownloadListView(TDownloadSystem& system, QWidget* parent)
    : QTreeView(parent)
    , System(system)
    , Columns(new QMenu(this))
{
    setModel(&System.List());
    setSelectionModel(System.List().SelectionModel());
}

TDownloadListView::~TDownloadListView() = default;

QMenu* TDownloadListView::ColumnsMenu()
{
    return Columns;
}

void TDownloadListView::LoadListConfiguration() {}

void TDownloadListView::SaveVDTConfiguration() {}

void TDownloadListView::DrawGridLines(bool) {}
