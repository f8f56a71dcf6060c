#pragma once
#include <QObject>

class QAction;
class QMenu;
class QWidget;
class TDownloadListView;
class TDownloadSystem;
class TLocalDownloadinfo;

// The commands on downloads: on the list's selection (pause, resume, schedule, delete,
// re-download, open, open folder, view as text, properties, extract) and on every
// record (pause, resume and delete all, clear done and erroneous). One action each,
// for the menus, tool buttons and the list's pop-up.
class TDownloadCommands : public QObject {
public:
    TDownloadCommands(TDownloadSystem& system, TDownloadListView& list, QWidget* window);
    ~TDownloadCommands() override;

    QAction* PauseAction() const { return Pause; }
    QAction* ResumeAction() const { return Resume; }
    QAction* ScheduleAction() const { return Schedule; }
    QAction* DeleteAction() const { return Delete; }
    QAction* RedownloadAction() const { return Redownload; }
    QAction* OpenAction() const { return Open; }
    QAction* OpenFolderAction() const { return OpenFolder; }
    QAction* ViewAsTextAction() const { return ViewAsText; }
    QAction* PropertiesAction() const { return Properties; }
    QAction* ExtractAction() const { return Extract; }
    QAction* ExtractAndInstallAction() const { return ExtractAndInstall; }
    QAction* PauseAllAction() const { return PauseAll; }
    QAction* ResumeAllAction() const { return ResumeAll; }
    QAction* DeleteAllAction() const { return DeleteAll; }
    QAction* ClearDoneAction() const { return ClearDone; }

    // The list's pop-up menu, its entries enabled for the current selection.
    QMenu* PopupMenu();
    // Enables each action for the current selection and records.
    void UpdateActions();
    void ShowProperties(TLocalDownloadinfo* record);

private:
    TDownloadSystem& System;
    TDownloadListView& List;
    QWidget* Window;
    QAction* Pause = nullptr;
    QAction* Resume = nullptr;
    QAction* Schedule = nullptr;
    QAction* Delete = nullptr;
    QAction* Redownload = nullptr;
    QAction* Open = nullptr;
    QAction* OpenFolder = nullptr;
    QAction* ViewAsText = nullptr;
    QAction* Properties = nullptr;
    QAction* Extract = nullptr;
    QAction* ExtractAndInstall = nullptr;
    QAction* PauseAll = nullptr;
    QAction* ResumeAll = nullptr;
    QAction* DeleteAll = nullptr;
    QAction* ClearDone = nullptr;
    QMenu* Popup = nullptr;
};
