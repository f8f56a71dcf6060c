/*
 * Turns the download list's commands into QActions, a context menu and key handlers, and carries
 * them out against the download system. Each command acts either on the selected records or on the
 * focused one. Because pausing, asking the user or deleting can remove records, commands that act
 * across such steps remember records by TempFileName and look them up again in System.Records()
 * before touching them. The constructor chains onto the system's change and removal callbacks,
 * keeping any earlier handler. A lazily created properties dialog is reused and kept informed of
 * those changes.
 */
#include "ui/DownloadCommands.h"

#include "coordination/DownloadSystem.h"
#include "coordination/PauseEverything.h"
#include "coordination/Prompter.h"
#include "engine/Downloader.h"
#include "engine/ZipArchive.h"
#include "platform/base/Guard.h"
#include "records/LocalDownloadinfo.h"
#include "records/StatusTexts.h"
#include "ui/ArchiveExtraction.h"
#include "ui/DownloadListView.h"
#include "ui/FileOpener.h"
#include "ui/Form_Properties.h"
#include "ui/Form_Viewer.h"
#include "ui/translation/Translator.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>
#include <QSet>

namespace {
// Done is judged by the status text here, whereas ClearDoneAndErroneous goes by StateCode.
bool IsDone(const TLocalDownloadinfo* record)
{
    return record->Status() == StatusTexts().Done;
}

// Keeps the trailing slash: "/home/u/a.zip" gives "/home/u/". A path with no slash gives
// lastIndexOf -1, so left(0) returns an empty string, which OpenFolderOfFocused treats as no
// folder.
QString FolderOf(const QString& path)
{
    return path.left(path.lastIndexOf(QLatin1Char('/')) + 1);
}
}

TDownloadCommands::TDownloadCommands(TDownloadSystem& system, TDownloadListView& list, QWidget* window)
    : QObject(window)
    , System(system)
    , List(list)
    , Window(window)
    , Pause(NewAction("&Pause", "media-playback-pause", QKeySequence(QStringLiteral("Ctrl+P")), &TDownloadCommands::PauseSelected))
    , Resume(NewAction("&Resume", "media-playback-start", QKeySequence(QStringLiteral("Ctrl+R")), &TDownloadCommands::ResumeSelected))
    , Schedule(NewAction("&Schedule", "appointment-soon", QKeySequence(QStringLiteral("Ctrl+S")), &TDownloadCommands::ScheduleSelected))
    , Delete(NewAction("&Delete", "edit-delete", QKeySequence(QStringLiteral("Ctrl+D")), &TDownloadCommands::DeleteSelected))
    , Redownload(NewAction("Re-Download", "view-refresh", QKeySequence(QStringLiteral("Ctrl+O")), &TDownloadCommands::RedownloadSelected))
    , Open(NewAction("&Open", "document-open", {}, &TDownloadCommands::OpenFocused))
    , OpenFolder(NewAction("Open &Folder", "folder-open", {}, &TDownloadCommands::OpenFolderOfFocused))
    , ViewAsText(NewAction("&View As Text...", "text-x-generic", QKeySequence(Qt::Key_F3), &TDownloadCommands::ViewFocused))
    , Properties(NewAction("Pr&operties...", "document-properties", {}, &TDownloadCommands::PropertiesOfFocused))
    , Extract(NewAction("&Extract...", "archive-extract", {}, &TDownloadCommands::ExtractFocused))
    , ExtractAndInstall(NewAction("Extract and &Install...", "archive-extract", {}, &TDownloadCommands::ExtractAndInstallFocused))
    , PauseAll(NewAction("P&ause All", "media-playback-pause", QKeySequence(QStringLiteral("Ctrl+Alt+P")), &TDownloadCommands::PauseAllDownloads))
    , ResumeAll(NewAction("Res&ume All", "media-playback-start", QKeySequence(QStringLiteral("Ctrl+Alt+R")), &TDownloadCommands::ResumeAllDownloads))
    , DeleteAll(NewAction("D&elete All", "edit-delete", QKeySequence(QStringLiteral("Ctrl+Alt+D")), &TDownloadCommands::DeleteAllListed))
    , ClearDone(NewAction("&Clear All Done and Erroneous", "edit-clear", QKeySequence(QStringLiteral("Ctrl+Alt+C")), &TDownloadCommands::ClearDoneAndErroneous))
    , Popup(new QMenu(window))
{
    // Groups in the menu: state changes, viewing, archive handling, removal, then properties.
    Popup->addActions({Pause, Resume, Schedule});
    Popup->addSeparator();
    Popup->addActions({Open, OpenFolder, ViewAsText});
    Popup->addSeparator();
    Popup->addActions({Extract, ExtractAndInstall});
    Popup->addSeparator();
    Popup->addActions({Delete, Redownload});
    Popup->addSeparator();
    Popup->addAction(Properties);
    // Enabled states are recomputed just before the menu appears as well as on every focus change.
    connect(Popup, &QMenu::aboutToShow, this, [this] { UpdateActions(); });

    // With a custom policy the view emits customContextMenuRequested with a viewport position,
    // which is mapped to screen coordinates for the popup.
    List.setContextMenuPolicy(Qt::CustomContextMenu);
    connect(&List, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { Popup->popup(List.viewport()->mapToGlobal(at)); });
    connect(List.selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { UpdateActions(); });
    List.OnOpen = [this] { OpenFocused(); };
    List.OnDeleteKey = [this] { DeleteSelected(); };
    List.OnViewKey = [this] { ViewFocused(); };

    // Earlier handlers are saved and called first, so whatever was already subscribed keeps
    // receiving the events.
    auto changed = System.OnDownloadChange;
    System.OnDownloadChange = [this, changed](TLocalDownloadinfo* record, TDownloader* downloader) {
        if (changed)
            changed(record, downloader);
        DownloadChanged(record);
    };
    auto removed = System.OnDownloadRemoved;
    System.OnDownloadRemoved = [this, removed](TLocalDownloadinfo* record) {
        if (removed)
            removed(record);
        DownloadRemoved(record);
    };
}

TDownloadCommands::~TDownloadCommands() = default;

// A null command yields an action that does nothing when triggered; captions and icon names are
// Latin-1 literals, and captions are translated.
QAction* TDownloadCommands::NewAction(const char* caption, const char* icon, const QKeySequence& shortcut,
                                      void (TDownloadCommands::*command)())
{
    auto* action = new QAction(QIcon::fromTheme(QString::fromLatin1(icon)), Translate(QString::fromLatin1(caption)), this);
    action->setShortcut(shortcut);
    if (command)
        connect(action, &QAction::triggered, this, [this, command] { (this->*command)(); });
    return action;
}

QMenu* TDownloadCommands::PopupMenu()
{
    return Popup;
}

// Null when the list has no current row; every caller checks for that.
TLocalDownloadinfo* TDownloadCommands::FocusedRecord() const
{
    return System.List().CurrentRecord();
}

// TempFileName serves as the key that identifies a record across steps that may delete it.
QStringList TDownloadCommands::NamesOf(const TLDIList& records)
{
    QStringList names;
    for (const TLocalDownloadinfo* record : records)
        names.append(record->TempFileName());
    return names;
}

// Builds a lookup of all held records, then keeps only the names still present, in the order
// given. For example, names [a, b, c] with b deleted meanwhile give [a, c]. If two records share a
// TempFileName, the later one in Records() wins.
TLDIList TDownloadCommands::Refind(const QStringList& names) const
{
    QHash<QString, TLocalDownloadinfo*> held;
    for (TLocalDownloadinfo* record : System.Records())
        held.insert(record->TempFileName(), record);
    TLDIList found;
    for (const QString& name : names) {
        if (TLocalDownloadinfo* record = held.value(name))
            found.Add(record);
    }
    return found;
}

// With no focused record every action keeps its previous enabled state.
void TDownloadCommands::UpdateActions()
{
    Guarded("procedure TForm_Main.VDT_DownloadsFocusChanged", [&] {
        const TLocalDownloadinfo* record = FocusedRecord();
        if (!record)
            return;
        const bool done = IsDone(record);
        for (QAction* action : {Pause, Resume, Schedule})
            action->setEnabled(!done);
        ViewAsText->setEnabled(done);
        const QString& status = record->Status();
        // Re-download is allowed for finished, paused and scheduled records only.
        Redownload->setEnabled(done || status == StatusTexts().Paused || status == StatusTexts().Scheduled);
        const bool archive = done && HasZipExtension(record->LocalFileName);
        Extract->setEnabled(archive);
        // The archive is searched only when it is finished and named as a zip; NotAZipFile is a
        // sentinel answer, not a setup name.
        const QString setup = archive ? FindSetupInZip(record->LocalFileName) : QString();
        ExtractAndInstall->setEnabled(!setup.isEmpty() && setup != NotAZipFile);
    });
}

// The question is asked only if some selected record has a downloader whose ResumeSupport equals
// 1; declining leaves every record untouched. The list is refreshed in every case. Names are
// collected first because records may go away while this runs.
void TDownloadCommands::Stop(const QString& question, const QString& status, uint8_t stateCode)
{
    const TLDIList selected = System.GetSelectedFromList();
    const QStringList names = NamesOf(selected);
    const bool unresumable = std::any_of(selected.begin(), selected.end(), [&](const TLocalDownloadinfo* record) {
        const TDownloader* downloader = System.AssociatedDownloader(record);
        return downloader && downloader->ResumeSupport == 1;
    });
    if (!unresumable || AskYesNo(question, TPromptIcon::Warning)) {
        for (const QString& name : names) {
            TLocalDownloadinfo* record = Refind({name}).Get(0);
            if (!record)
                continue;
            if (TDownloader* downloader = System.AssociatedDownloader(record))
                downloader->Pause();
            // A pause reports at once and may end the download with its record.
            record = Refind({name}).Get(0);
            // Records that finished because of the pause keep their Done status instead of being
            // marked paused or scheduled.
            if (!record || IsDone(record))
                continue;
            record->SetStatus(status);
            record->StateCode = TPartDownloaderState(stateCode);
            record->SaveToDatFile();
        }
    }
    System.RefreshList();
}

void TDownloadCommands::PauseSelected()
{
    Guarded("procedure TForm_Main.SpeedButton_PauseClick(Sender: TObject)", [&] {
        Stop(Translate(QStringLiteral("Resume is not supported for the file(s) you have selected. Pause anyway?")),
             StatusTexts().Paused, pdsPaused);
    });
}

void TDownloadCommands::ScheduleSelected()
{
    Guarded("procedure TForm_Main.ScheduleDownload1Click(Sender: TObject)", [&] {
        Stop(Translate(QStringLiteral("Resume is not supported for the file(s) you have selected. Schedule anyway?")),
             StatusTexts().Scheduled, pdsScheduled);
    });
}

// Done and queued records are skipped. A record waiting on a retry timer is retried at once.
// Otherwise a new download is started only if none is attached, so records that are already
// running are left alone.
void TDownloadCommands::ResumeSelected()
{
    Guarded("procedure TForm_Main.SpeedButton_ResumeClick(Sender: TObject)", [&] {
        for (TLocalDownloadinfo* record : System.GetSelectedFromList()) {
            if (IsDone(record) || record->Status() == StatusTexts().Queued)
                continue;
            if (record->RetryTimer)
                System.RetryNow(record);
            else if (!System.AssociatedDownloader(record))
                System.AddDownload(record, false);
        }
        System.RefreshList();
    });
}

// Records with an active downloader are skipped. The reset size and part count are written to the
// dat file before the part files are deleted and the download is added again.
void TDownloadCommands::RedownloadSelected()
{
    Guarded("procedure TForm_Main.Redownload1Click(Sender: TObject)", [&] {
        for (TLocalDownloadinfo* record : System.GetSelectedFromList()) {
            if (System.AssociatedDownloader(record))
                continue;
            // The finished file stays until the new download's join replaces it.
            record->FileSize = 0;
            record->NumOfParts = -1;
            record->SaveToDatFile();
            record->DeletePartFiles();
            System.AddDownload(record, false);
        }
        System.RefreshList();
    });
}

void TDownloadCommands::DeleteSelected()
{
    DeleteItems(System.GetSelectedFromList(), true);
}

// Takes the rows of the list model rather than System.Records().
void TDownloadCommands::DeleteAllListed()
{
    TLDIList listed;
    const TDownloadListModel& rows = System.List();
    for (int row = 0; row < rows.rowCount(); ++row)
        listed.Add(rows.Record(row));
    DeleteItems(listed, true);
}

// Selects by StateCode and deletes without any warning.
void TDownloadCommands::ClearDoneAndErroneous()
{
    TLDIList finished;
    for (TLocalDownloadinfo* record : System.Records()) {
        if (record->StateCode == pdsDone || record->StateCode == pdsError)
            finished.Add(record);
    }
    DeleteItems(finished, false);
}

// The warning appears only if warn is set and at least one record is not done; answering no
// refreshes the list and deletes nothing. Records are found again by name, so any removed while
// the question was open are skipped.
void TDownloadCommands::DeleteItems(const TLDIList& records, bool warn)
{
    Guarded("procedure TForm_Main.DeleteItems(lstLDI: TLDIList; DeleteWarning: boolean)", [&] {
        const QStringList names = NamesOf(records);
        const bool notDone = std::any_of(records.begin(), records.end(), [](const TLocalDownloadinfo* r) { return !IsDone(r); });
        if (notDone && warn
            && !AskYesNo(Translate(QStringLiteral("One or more of the files are not downloaded. Delete anyway?")))) {
            System.RefreshList();
            return;
        }
        System.DeleteItems(Refind(names));
        List.setFocus();
    });
}

// Only scheduled and queued records are marked paused and redrawn here; downloads already running
// are handed to PauseActiveDownloaders afterwards.
void TDownloadCommands::PauseAllDownloads()
{
    Guarded("procedure TForm_Main.PauseAll1Click(Sender: TObject)", [&] {
        for (TLocalDownloadinfo* record : System.Records()) {
            const QString& status = record->Status();
            if (status != StatusTexts().Scheduled && status != StatusTexts().Queued)
                continue;
            MarkPaused(record);
            System.UpdateRow(record);
        }
        PauseActiveDownloaders(System);
    });
}

// The paused set is taken before any download starts, so records whose status changes during the
// loop are not picked up twice.
void TDownloadCommands::ResumeAllDownloads()
{
    Guarded("procedure TForm_Main.ResumeAll1Click(Sender: TObject)", [&] {
        const TLDIList paused = System.Records().GetByStatus(StatusTexts().Paused);
        for (TLocalDownloadinfo* record : paused)
            System.AddDownload(record, false);
        System.RefreshList();
    });
}

// Order matters. A running download without a pending retry shows its window. A finished one opens
// its file, or the extract dialog for a real zip, or warns if the file is gone. Anything else is
// retried now or started, except queued records.
void TDownloadCommands::OpenFocused()
{
    Guarded("procedure TForm_Main.VDT_DownloadsDblClick(Sender: TObject)", [&] {
        TLocalDownloadinfo* record = FocusedRecord();
        if (!record)
            return;
        TDownloader* downloader = System.AssociatedDownloader(record);
        if (downloader && !record->RetryTimer)
            return System.ShowDownloadForm(downloader);
        if (IsDone(record)) {
            if (!QFileInfo::exists(record->LocalFileName))
                return ShowMessage(Translate(QStringLiteral("File not found:")) + QLatin1Char(' ') + record->LocalFileName,
                                   TPromptIcon::Warning);
            // Both the extension and the file contents must say zip before extraction is offered
            // instead of opening.
            if (HasZipExtension(record->LocalFileName) && IsZipFile(record->LocalFileName))
                return ExtractFocused();
            FileOpener().Open(record->LocalFileName);
            return;
        }
        if (record->RetryTimer)
            System.RetryNow(record);
        else if (record->Status() != StatusTexts().Queued)
            System.AddDownload(record, true);
    });
}

// Opens nothing when the path has no folder part or that folder does not exist.
void TDownloadCommands::OpenFolderOfFocused()
{
    Guarded("procedure TForm_Main.OpenFolder1Click(Sender: TObject)", [&] {
        const TLocalDownloadinfo* record = FocusedRecord();
        if (!record)
            return;
        const QString folder = FolderOf(record->LocalFileName);
        if (!folder.isEmpty() && QFileInfo(folder).isDir())
            FileOpener().Open(folder);
    });
}

// Conditions are rechecked here because OpenFocused calls this directly, not only through the
// enabled action.
void TDownloadCommands::ExtractFocused()
{
    Guarded("procedure TForm_Main.Extract1Click(Sender: TObject)", [&] {
        const TLocalDownloadinfo* record = FocusedRecord();
        if (record && IsDone(record) && HasZipExtension(record->LocalFileName))
            ChooseFolderAndExtract(record->LocalFileName, TAfterExtract::ShowFolder);
    });
}

// The global ::ExtractAndInstall is called, not the member action of the same name.
void TDownloadCommands::ExtractAndInstallFocused()
{
    Guarded("procedure TForm_Main.ExtractandInstall1Click(Sender: TObject)", [&] {
        const TLocalDownloadinfo* record = FocusedRecord();
        if (!record || !IsDone(record))
            return;
        const QString archive = record->LocalFileName;
        const QString setup = FindSetupInZip(archive);
        if (!setup.isEmpty() && setup != NotAZipFile)
            ::ExtractAndInstall(archive, setup);
    });
}

// The viewer is parented to the window and shown without blocking; if loading fails it is deleted
// before it is ever shown.
void TDownloadCommands::ViewFocused()
{
    Guarded("procedure TForm_Main.ViewFile(LDI: TLocalDownloadinfo)", [&] {
        const TLocalDownloadinfo* record = FocusedRecord();
        if (!record || !QFileInfo(record->LocalFileName).isFile())
            return;
        auto* viewer = new TForm_Viewer(Window);
        if (!viewer->LoadFile(record->LocalFileName)) {
            delete viewer;
            return;
        }
        viewer->setPalette(List.palette());
        viewer->show();
    });
}

// A focused record is required, and ShowProperties does the guarded work.
void TDownloadCommands::PropertiesOfFocused()
{
    if (TLocalDownloadinfo* record = FocusedRecord())
        ShowProperties(record);
}

// One dialog is created on first use and reused. After an accepted modal run, changes are applied
// only if the dialog still exists, the record is still held under its name, and the dialog still
// refers to that same record. A finished record keeps its file name, and only the description
// changes.
void TDownloadCommands::ShowProperties(TLocalDownloadinfo* record)
{
    Guarded("procedure TForm_Main.ShowProperties(LDI: TLocalDownloadinfo)", [&] {
        if (!record)
            return;
        if (!PropertiesDialog)
            PropertiesDialog = new TForm_Properties(System, Window);
        TForm_Properties* dialog = PropertiesDialog;
        dialog->ShowDownloadInfo(record);
        const QString name = record->TempFileName();
        if (dialog->exec() != QDialog::Accepted || !PropertiesDialog)
            return;
        // The dialog let go of the record if it went meanwhile; find it again by name.
        const TLDIList found = Refind({name});
        if (found.Count() == 0 || dialog->Record() != found.Get(0))
            return;
        TLocalDownloadinfo* kept = found.Get(0);
        if (kept->StateCode != pdsDone)
            kept->LocalFileName = dialog->SaveTo();
        kept->Description = dialog->Description();
        kept->SaveToDatFile();
        System.UpdateRow(kept);
    });
}

// Forwarded so an open properties dialog can follow the record it shows; nothing happens before
// the dialog has been created.
void TDownloadCommands::DownloadChanged(TLocalDownloadinfo* record)
{
    if (PropertiesDialog)
        PropertiesDialog->DownloadChanged(record);
}

void TDownloadCommands::DownloadRemoved(TLocalDownloadinfo* record)
{
    if (PropertiesDialog)
        PropertiesDialog->DownloadRemoved(record);
}
