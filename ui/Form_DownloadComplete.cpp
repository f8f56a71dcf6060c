/*
 * Shows a finished download's URL, path and on-disk size, with buttons that open the file or its
 * folder and, for a ZIP archive, extract it or extract and run its setup. The path is taken once
 * from the record, and every action uses that copy. Each action closes the window only when it
 * went through. closeEvent saves the geometry and hands the download's window set to
 * System.AllowFree exactly once. The Released flag keeps that to one call and stops the destructor
 * from saving the geometry a second time.
 */
#include "ui/Form_DownloadComplete.h"

#include "coordination/DownloadSystem.h"
#include "coordination/Prompter.h"
#include "engine/Downloader.h"
#include "engine/ZipArchive.h"
#include "platform/base/Guard.h"
#include "records/GeneralFunctions.h"
#include "records/LocalDownloadinfo.h"
#include "records/Settings.h"
#include "ui/ArchiveExtraction.h"
#include "ui/FileOpener.h"
#include "ui/ThemeIcon.h"
#include "ui/WindowGeometry.h"
#include "ui/translation/Translator.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {
// The field has no frame and a transparent background, so it looks like a label while its text
// stays selectable.
QLineEdit* ReadOnlyField(QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setReadOnly(true);
    edit->setFrame(false);
    edit->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    return edit;
}

// Each button gets a translated caption and a theme icon with a style fallback. autoDefault is off
// so that Close, made the default below, is the one Enter presses.
QPushButton* Button(const char* caption, const char* icon, QStyle::StandardPixmap fallback, QWidget* parent)
{
    auto* button = new QPushButton(ThemeIcon(icon, fallback), Translate(QString::fromLatin1(caption)), parent);
    button->setAutoDefault(false);
    return button;
}
}

TForm_DownloadComplete::TForm_DownloadComplete(TDownloadSystem& system, TDownloadForms& forms)
    : QWidget(nullptr, Qt::Window), System(system), Forms(forms)
{
    setObjectName(QStringLiteral("Form_DownloadComplete"));
    setWindowTitle(Translate(QStringLiteral("Download Complete")));
    setWindowIcon(ProgramIcon());
    const TLocalDownloadinfo* record = forms.Downloader()->DownloadInfo;
    Path = record->LocalFileName;

    auto* layout = new QVBoxLayout(this);
    auto* facts = new QFormLayout;
    facts->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    Edit_URL = ReadOnlyField(this);
    Edit_URL->setText(record->URL ? MaskedUrlText(record->URL->Url) : QString());
    Edit_URL->setCursorPosition(0);
    Edit_Path = ReadOnlyField(this);
    Edit_Path->setText(Path);
    Edit_Path->setCursorPosition(0);
    Label_Size = new QLabel(this);
    Label_Size->setTextInteractionFlags(Qt::TextSelectableByMouse);
    facts->addRow(Translate(QStringLiteral("URL:")), Edit_URL);
    facts->addRow(Translate(QStringLiteral("Path:")), Edit_Path);
    facts->addRow(Translate(QStringLiteral("Size:")), Label_Size);
    layout->addLayout(facts);
    chkboxShowDialog = new QCheckBox(Translate(QStringLiteral("Do not show this dialog again")), this);
    layout->addWidget(chkboxShowDialog);
    layout->addStretch(1);

    SpeedButton_OpenRun = Button("Open / Run", "document-open", QStyle::SP_DialogOpenButton, this);
    SpeedButton_OpenFolder = Button("Open Folder", "folder-open", QStyle::SP_DirOpenIcon, this);
    SpeedButton_Close = Button("Close", "window-close", QStyle::SP_DialogCloseButton, this);
    SpeedButton_UnZip = Button("UnZip", "archive-extract", QStyle::SP_DirIcon, this);
    SpeedButton_UnZipAndInstall = Button("UnZip and Install", "system-software-install", QStyle::SP_DirIcon, this);
    SpeedButton_Close->setDefault(true);
    auto* buttons = new QGridLayout;
    buttons->setColumnStretch(0, 1);
    buttons->addWidget(SpeedButton_OpenRun, 0, 1);
    buttons->addWidget(SpeedButton_OpenFolder, 0, 2);
    buttons->addWidget(SpeedButton_Close, 0, 3);
    buttons->addWidget(SpeedButton_UnZip, 1, 1);
    buttons->addWidget(SpeedButton_UnZipAndInstall, 1, 2);
    layout->addLayout(buttons);
    connect(SpeedButton_OpenRun, &QPushButton::clicked, this, [this] { OpenRun(); });
    connect(SpeedButton_OpenFolder, &QPushButton::clicked, this, [this] { OpenFolder(); });
    connect(SpeedButton_Close, &QPushButton::clicked, this, [this] { CloseClicked(); });
    connect(SpeedButton_UnZip, &QPushButton::clicked, this, [this] { UnZip(); });
    connect(SpeedButton_UnZipAndInstall, &QPushButton::clicked, this, [this] { UnZipAndInstall(); });

    Guarded("constructor TForm_DownloadComplete.Create(AOwner: TComponent; aDownloader: TDownloader)", [&] {
        // Both ZIP buttons start hidden. UnZip appears for a .zip name whose contents
        // FindSetupInZip can read. UnZip and Install appears only when a setup name was also
        // found, that is, a non-empty result.
        SpeedButton_UnZip->hide();
        SpeedButton_UnZipAndInstall->hide();
        if (HasZipExtension(Path)) {
            const QString setup = FindSetupInZip(Path);
            if (setup != NotAZipFile) {
                SpeedButton_UnZip->show();
                SpeedButton_UnZipAndInstall->setVisible(!setup.isEmpty());
            }
        }
        const QFileInfo file(Path);
        // The size is read from the disk, not from the record. A path that is not a regular file
        // shows "Unknown".
        Label_Size->setText(file.isFile() ? BytesToPresentableString(file.size()) : Translate(QStringLiteral("Unknown")));
        // The size comes from the settings first, and a stored position loaded next may replace
        // it.
        resize(Read(Setting::DownloadCompleteFormWidth), Read(Setting::DownloadCompleteFormHeight));
        TWindowGeometry geometry(*this);
        if (PositionStored(geometry))
            LoadPosition(geometry);
        WidenToShow(*this, {Edit_URL->text(), Path}, fontMetrics().horizontalAdvance(Translate(QStringLiteral("Path:"))) + 60);
    });
}

TForm_DownloadComplete::~TForm_DownloadComplete()
{
    // Freed while still open (the program ends with it on screen): the size the user
    // gave it counts as much as when it is closed.
    if (!Released)
        SavePosition(TWindowGeometry(*this));
}

QString TForm_DownloadComplete::SizeText() const
{
    return Label_Size->text();
}

void TForm_DownloadComplete::OpenRun()
{
    Guarded("procedure TForm_DownloadComplete.SpeedButton_OpenRunClick(Sender: TObject)", [&] {
        FileOpener().Open(Path);
        close();
    });
}

void TForm_DownloadComplete::OpenFolder()
{
    Guarded("procedure TForm_DownloadComplete.SpeedButton_OpenFolderClick(Sender: TObject)", [&] {
        FileOpener().Open(QFileInfo(Path).absolutePath());
        close();
    });
}

void TForm_DownloadComplete::UnZip()
{
    Guarded("procedure TForm_DownloadComplete.SpeedButton_UnZipClick(Sender: TObject)", [&] {
        // A cancelled or failed extraction leaves the window open.
        if (ChooseFolderAndExtract(Path, TAfterExtract::OpenFolder))
            close();
    });
}

void TForm_DownloadComplete::UnZipAndInstall()
{
    Guarded("procedure TForm_DownloadComplete.SpeedButtonUnZipAndInstallClick(Sender: TObject)", [&] {
        const QString setup = FindSetupInZip(Path);
        // The archive is searched again at click time. When no setup is found, the user sees a
        // warning and the window stays open.
        if (setup.isEmpty() || setup == NotAZipFile)
            return ShowMessage(Translate(QStringLiteral("Setup.exe or Install.exe not found")), TPromptIcon::Warning);
        if (ExtractAndInstall(Path, setup))
            close();
    });
}

void TForm_DownloadComplete::CloseClicked()
{
    Guarded("procedure TForm_DownloadComplete.SpeedButton_CloseClick(Sender: TObject)", [&] {
        // The checkbox is saved only through Close and Escape, which calls this handler. The title
        // bar's close button ignores it.
        if (chkboxShowDialog->isChecked())
            Write(Setting::ShowCompletedDialog, false);
        close();
    });
}

void TForm_DownloadComplete::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape)
        CloseClicked();
    else
        QWidget::keyPressEvent(event);
}

void TForm_DownloadComplete::closeEvent(QCloseEvent* event)
{
    Guarded("procedure TForm_DownloadComplete.FormClose(Sender: TObject; var Action: TCloseAction)", [&] {
        SavePosition(TWindowGeometry(*this));
        // The Released guard keeps a second close from calling AllowFree again. It also tells the
        // destructor that the geometry is already saved.
        if (!Released) {
            Released = true;
            // Freed later by the download system's reaper, never from in here.
            System.AllowFree(&Forms);
        }
    });
    QWidget::closeEvent(event);
}
