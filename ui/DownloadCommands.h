#pragma once
#include "records/LDIList.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

class QAction;
class QMenu;
class QWidget;
class TDownloadListView;
class TDownloadSystem;
class TForm_Properties;
class TLocalDownloadinfo;

// The commands on downloads: on the list's selection (pause, resume, schedule, delete,
// re-download), on the focused row (open, open folder, view as text, properties,
// extract) and on every record (pause, resume and delete all, clear done and
// erroneous). One action each for the menus and the list's pop-up, and the command
// itself as a function for buttons that are never disabled.
//
// A question runs a nested event loop in which downloads finish and records go: a
// command remembers its records by their temporary file names and finds them again
// after every answer.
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

    // The list's pop-up menu, its entries enabled for the focused row.
    QMenu* PopupMenu();
    // Enables the focused row's commands for its record (no change without one).
    void UpdateActions();
    // The properties dialog for the record, modal; OK stores what changed.
    void ShowProperties(TLocalDownloadinfo* record);
    // A download changed or is about to go: an open properties dialog follows it.
    // Called from the download system's OnDownloadChange and OnDownloadRemoved, which
    // the constructor chains onto whatever handlers are set then.
    void DownloadChanged(TLocalDownloadinfo* record);
    void DownloadRemoved(TLocalDownloadinfo* record);

    // The commands.
    void PauseSelected();
    void ScheduleSelected();
    void ResumeSelected();
    void DeleteSelected();
    void RedownloadSelected();
    void OpenFocused();
    void OpenFolderOfFocused();
    void ViewFocused();
    // A finished .zip: into a folder the user picks, or (with a setup program at its
    // top) into a private folder, then the setup program opens with the desktop's handler.
    void ExtractFocused();
    void ExtractAndInstallFocused();
    void PropertiesOfFocused();
    void PauseAllDownloads();
    void ResumeAllDownloads();
    void DeleteAllListed();
    void ClearDoneAndErroneous();
    // Deletes the records from the program (never a finished file), asking first when
    // warn is set and one of them is not done.
    void DeleteItems(const TLDIList& records, bool warn);

private:
    QAction* NewAction(const char* caption, const char* icon, const QKeySequence& shortcut, void (TDownloadCommands::*command)());
    TLocalDownloadinfo* FocusedRecord() const;
    // The records of these names the system still holds, in this order.
    TLDIList Refind(const QStringList& names) const;
    static QStringList NamesOf(const TLDIList& records);
    // Pause and Schedule: the question, then the new status for every record.
    void Stop(const QString& question, const QString& status, uint8_t stateCode);

    TDownloadSystem& System;
    TDownloadListView& List;
    QWidget* Window;
    QAction* Pause;
    QAction* Resume;
    QAction* Schedule;
    QAction* Delete;
    QAction* Redownload;
    QAction* Open;
    QAction* OpenFolder;
    QAction* ViewAsText;
    QAction* Properties;
    QAction* Extract;
    QAction* ExtractAndInstall;
    QAction* PauseAll;
    QAction* ResumeAll;
    QAction* DeleteAll;
    QAction* ClearDone;
    QMenu* Popup;
    QPointer<TForm_Properties> PropertiesDialog;
};
