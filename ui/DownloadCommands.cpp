#include "ui/DownloadCommands.h"

#include "coordination/DownloadSystem.h"
#include "ui/DownloadListView.h"

#include <QAction>
#include <QMenu>

TDownloadCommands::TDownloadCommands(TDownloadSystem& system, TDownloadListView& list, QWidget* window)
    : QObject(window)
    , System(system)
    , List(list)
    , Window(window)
{
    for (QAction** action : { &Pause, &Resume, &Schedule, &Delete, &Redownload, &Open, &OpenFolder, &ViewAsText,
             &Properties, &Extract, &ExtractAndInstall, &PauseAll, &ResumeAll, &DeleteAll, &ClearDone })
        *action = new QAction(this);
    Popup = new QMenu(window);
}

TDownloadCommands::~TDownloadCommands() = default;

QMenu* TDownloadCommands::PopupMenu()
{
    return Popup;
}

void TDownloadCommands::UpdateActions() {}

void TDownloadCommands::ShowProperties(TLocalDownloadinfo*) {}
