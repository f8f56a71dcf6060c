/*
 * Runs the options dialog. A list of page captions on the left selects a TConfigurationPages page
 * on the right, and the selected caption is shown above the page as a headline. On first show the
 * dialog picks the requested or stored page, loads the controls, then sizes and centres itself. OK
 * checks every field, may move the partial-downloads folder, saves the pages and accepts; done
 * stores the size, list width and page on any close.
 */
#include "ui/Form_Configuration.h"

#include "coordination/PartialFolderMove.h"
#include "coordination/Prompter.h"
#include "platform/base/Guard.h"
#include "records/Settings.h"
#include "ui/WindowGeometry.h"
#include "ui/translation/Translator.h"

#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {
// Where the dialog centres itself while the main window is hidden.
QRect StoredMainWindowRect()
{
    const QString section = QStringLiteral("Form_Main Position");
    return QRect(ReadInteger(section, QStringLiteral("Left"), 100), ReadInteger(section, QStringLiteral("Top"), 100),
                 ReadInteger(section, QStringLiteral("Width"), 400), ReadInteger(section, QStringLiteral("Height"), 250));
}
}

TForm_Configuration::TForm_Configuration(TDownloadSystem& system, TConfigurationServices services, QWidget* parent)
    : QDialog(parent)
    , System(system)
    , Services(std::move(services))
    , Controls(std::make_unique<TConfigurationPages>(Services.DialUpEntries))
{
    setObjectName(QStringLiteral("Form_Configuration"));
    setWindowTitle(Translate(QStringLiteral("Options")));
    setMinimumSize(300, 200);
    setSizeGripEnabled(true);

    TreeView1 = new QListWidget;
    TreeView1->setObjectName(QStringLiteral("TreeView1"));
    for (const QString& caption : TConfigurationPages::PageCaptions())
        TreeView1->addItem(Translate(caption));
    // Just wide enough for the widest translated caption, plus both frames and 8 px of room.
    TreeView1->setMinimumWidth(TreeView1->sizeHintForColumn(0) + 2 * TreeView1->frameWidth() + 8);

    auto* right = new QWidget;
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    auto* headline = new QFrame;
    headline->setObjectName(QStringLiteral("Panel_HeadLine"));
    headline->setFrameShape(QFrame::StyledPanel);
    headline->setBackgroundRole(QPalette::Base);
    headline->setAutoFillBackground(true);
    auto* headlineLayout = new QHBoxLayout(headline);
    Label_HeadLine = new QLabel;
    Label_HeadLine->setObjectName(QStringLiteral("Label_HeadLine"));
    QFont bold = Label_HeadLine->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    Label_HeadLine->setFont(bold);
    headlineLayout->addWidget(Label_HeadLine);
    rightLayout->addWidget(headline);
    PageControl_Configuration = new QStackedWidget;
    PageControl_Configuration->setObjectName(QStringLiteral("PageControl_Configuration"));
    for (QWidget* page : Controls->Pages())
        PageControl_Configuration->addWidget(page);
    rightLayout->addWidget(PageControl_Configuration, 1);

    Splitter = new QSplitter(Qt::Horizontal);
    Splitter->addWidget(TreeView1);
    Splitter->addWidget(right);
    Splitter->setStretchFactor(1, 1);
    Splitter->setChildrenCollapsible(false);

    SpeedButton_OK = new QPushButton(Translate(QStringLiteral("OK")));
    SpeedButton_OK->setObjectName(QStringLiteral("SpeedButton_OK"));
    SpeedButton_OK->setDefault(true);
    SpeedButton_Cancel = new QPushButton(Translate(QStringLiteral("Cancel")));
    SpeedButton_Cancel->setObjectName(QStringLiteral("SpeedButton_Cancel"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(SpeedButton_OK);
    buttons->addWidget(SpeedButton_Cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Splitter, 1);
    layout->addLayout(buttons);

    connect(TreeView1, &QListWidget::currentRowChanged, this, [this](int row) { ShowPage(row); });
    connect(SpeedButton_OK, &QPushButton::clicked, this, [this] { OkClicked(); });
    connect(SpeedButton_Cancel, &QPushButton::clicked, this, &QDialog::reject);
}

TForm_Configuration::~TForm_Configuration() = default;

void TForm_Configuration::SelectPage(int page)
{
    // Only stored here; showEvent applies it the first time the dialog is shown.
    RequestedPage = page;
}

int TForm_Configuration::CurrentPage() const
{
    return TreeView1->currentRow();
}

void TForm_Configuration::ShowPage(int page)
{
    // Rows out of range, such as -1 when the list has no current row, change nothing.
    if (page < 0 || page >= PageControl_Configuration->count())
        return;
    PageControl_Configuration->setCurrentIndex(page);
    Label_HeadLine->setText(TreeView1->item(page)->text());
}

void TForm_Configuration::showEvent(QShowEvent* event)
{
    // Shown makes this setup run once per dialog, not on every re-show.
    if (!Shown) {
        Shown = true;
        Guarded("procedure TForm_Configuration.FormShow(Sender: TObject)", [&] {
            const int stored = RequestedPage >= 0 ? RequestedPage : Read(Setting::Options_SelectedItem);
            // A stored page out of range falls back to the first, for example a stored 9 when the
            // list has fewer rows. Setting the row fires currentRowChanged, so the page and
            // headline are shown before the controls load.
            TreeView1->setCurrentRow(stored >= 0 && stored < TreeView1->count() ? stored : 0);
            Controls->Load();
            PlaceWindow();
        });
    }
    QDialog::showEvent(event);
}

// The stored size (never below what the pages need), centred on the main window, or on
// where it was left while it is hidden.
void TForm_Configuration::PlaceWindow()
{
    // The list keeps its stored width but never less than its minimum; the right side gets the
    // rest, at least 1 px.
    const int listWidth = std::max(TreeView1->minimumWidth(), int(Read(Setting::Options_SectionsListWidth)));
    // Each dimension is expanded separately: a stored 500x150 with a minimum hint of 420x300 gives
    // 500x300.
    resize(QSize(Read(Setting::ConfigurationFormWidth), Read(Setting::ConfigurationFormHeight)).expandedTo(minimumSizeHint()));
    Splitter->setSizes({listWidth, std::max(1, width() - listWidth)});
    const QWidget* main = parentWidget();
    const QRect around = main && main->isVisible() ? main->frameGeometry() : StoredMainWindowRect();
    // Centres on the main window's frame: at left 100 and width 400, a dialog 300 wide goes to 100
    // + 200 - 150 = 150. The window is moved only when PlacesWindows() allows it.
    if (PlacesWindows())
        move(around.left() + around.width() / 2 - width() / 2, around.top() + around.height() / 2 - height() / 2);
}

int TForm_Configuration::PageOf(const QWidget* control) const
{
    // Returns the page whose widget contains the control, or -1 when none does; setting row -1
    // then clears the list's selection, and ShowPage ignores it.
    for (int page = 0; page < PageControl_Configuration->count(); ++page) {
        if (PageControl_Configuration->widget(page)->isAncestorOf(control))
            return page;
    }
    return -1;
}

void TForm_Configuration::OkClicked()
{
    Guarded("procedure TForm_Configuration.SpeedButton_OKClick(Sender: TObject)", [&] {
        // Nothing is stored before every field holds an acceptable value.
        const TConfigurationPages::TProblem problem = Controls->Check();
        if (problem.Field) {
            TreeView1->setCurrentRow(PageOf(problem.Field));
            problem.Field->setFocus();
            ShowMessage(problem.Message, TPromptIcon::Warning);
            return;
        }
        // A field left empty keeps the folder.
        const QString folder = Controls->PartialDownloadsFolder();
        // SameFolder decides the comparison instead of plain string equality, so two ways of
        // writing one folder that it treats as equal do not count as a change.
        const bool folderChanged = !folder.isEmpty() && !SameFolder(folder, Read(Setting::PartialDownloadsDirectory));
        // A failed move keeps the dialog open with nothing saved.
        if (folderChanged && !MovePartialDownloads(folder))
            return;
        // The pages are saved only after the move has succeeded or been declined, so a failed move
        // leaves every setting as it was.
        Controls->Save(Services.SetDialUpEntry);
        if (folderChanged)
            Write(Setting::PartialDownloadsDirectory, folder); // already stored when the files moved
        accept();
    });
}

// True when the new folder may be stored: its files moved, or the user chose to leave
// them. A failed move says why and puts the stored folder back in the field.
bool TForm_Configuration::MovePartialDownloads(const QString& folder)
{
    // Answering No keeps the new folder without moving any files.
    if (!AskYesNo(Translate(QStringLiteral("You have changed Partial Downloads Directory.")) + QLatin1Char('\n')
                      + Translate(QStringLiteral("Do you want to move partially downloaded files to new directory "
                                                 "(downloads will be lost otherwise)?")),
                  TPromptIcon::Warning))
        return true;
    const TFolderMoveResult moved = MovePartialDownloadsFolder(System, folder);
    if (moved.Moved)
        return true;
    ShowMessage(moved.Error, TPromptIcon::Error);
    // The field goes back to the stored folder, so a second OK sees no change and does not try the
    // move again.
    Controls->SetPartialDownloadsFolder(Read(Setting::PartialDownloadsDirectory));
    return false;
}

void TForm_Configuration::done(int result)
{
    Guarded("procedure TForm_Configuration.FormClose(Sender: TObject; var Action: TCloseAction)", [&] {
        // Runs on OK and Cancel alike. A current row of -1 is not written, so the previously
        // stored page stays.
        Write(Setting::ConfigurationFormWidth, width());
        Write(Setting::ConfigurationFormHeight, height());
        Write(Setting::Options_SectionsListWidth, TreeView1->width());
        if (TreeView1->currentRow() >= 0)
            Write(Setting::Options_SelectedItem, TreeView1->currentRow());
    });
    QDialog::done(result);
}
