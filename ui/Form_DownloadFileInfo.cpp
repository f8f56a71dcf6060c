/*
 * The "Save As" dialog shown for a new download before it starts. It proposes a path from the
 * URL's category and a unique name, offers a category box that mirrors the category tree, and
 * shows a size line that the download system fills in later through TFileInfoWindow. Open creates
 * the dialog on the heap and returns that wrapper. When the wrapper is destroyed it calls Release,
 * which deletes the dialog at once unless a click handler is running; in that case the last TBusy
 * deletes it. Start and Schedule copy the fields into the record through TakeFields. Abort, Ignore
 * and Escape abort the download. Finish sets Decided, after which Downloader() returns null and
 * later clicks do nothing.
 */
#include "ui/Form_DownloadFileInfo.h"

#include "coordination/DownloadSystem.h"
#include "coordination/PathChecks.h"
#include "coordination/Prompter.h"
#include "engine/Downloader.h"
#include "platform/base/Guard.h"
#include "records/Category.h"
#include "records/CategoryList.h"
#include "records/GeneralFunctions.h"
#include "records/LocalDownloadinfo.h"
#include "records/Settings.h"
#include "ui/Form_AddCategory.h"
#include "ui/ThemeColor.h"
#include "ui/ThemeIcon.h"
#include "ui/translation/Translator.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

namespace {
// What the window set holds: the dialog, let go of when the set goes.
class TFileInfoWindow final : public IFileInfoWindow {
public:
    explicit TFileInfoWindow(TForm_DownloadFileInfo* form) : Form(form) {}
    // If the dialog is already gone, the guard pointer is null and nothing is released.
    ~TFileInfoWindow() override
    {
        if (Form)
            Form->Release();
    }

    // Open and undecided.
    bool IsVisible() const override { return Form && !Form->Handled() && Form->isVisible(); }
    void SetSizeText(const QString& text) override
    {
        if (Form)
            Form->ShowSize(text);
    }
    void ShowError(const QString& text, uint32_t color) override
    {
        if (Form)
            Form->ShowError(text, color);
    }

private:
    // The guard pointer becomes null when the dialog is deleted, so the wrapper never calls into a
    // freed dialog.
    QPointer<TForm_DownloadFileInfo> Form;
};

QString FolderOf(const TCategory& category)
{
    // An empty category folder falls back to the default download directory. The result is passed
    // through WithTrailingBackslash so that a file name can be appended directly.
    const QString folder = category.SaveFolder().isEmpty() ? Read(Setting::DefaultDownloadDirectory) : category.SaveFolder();
    return WithTrailingBackslash(folder);
}

// Each item's data holds the category's plain name, while its text carries the indentation. The
// empty first item has no data, so it maps to no category.
constexpr int NameRole = Qt::UserRole;
}

// Counts the handlers running, so a release during one of their questions waits for it.
class TForm_DownloadFileInfo::TBusy {
public:
    explicit TBusy(TForm_DownloadFileInfo& form) : Form(form) { ++Form.Busy; }
    ~TBusy()
    {
        // The last handler to finish deletes a dialog released while it ran. deleteLater is used
        // because that handler's frames are still on the stack.
        if (--Form.Busy == 0 && Form.Released)
            Form.deleteLater();
    }
    TBusy(const TBusy&) = delete;
    TBusy& operator=(const TBusy&) = delete;

private:
    TForm_DownloadFileInfo& Form;
};

std::unique_ptr<IFileInfoWindow> TForm_DownloadFileInfo::Open(TDownloadSystem& system, TDownloadForms& forms,
                                                              std::function<void(const QString& url)> linkIgnored)
{
    // The dialog has no parent, so its lifetime rests only on the returned wrapper and Release.
    auto* form = new TForm_DownloadFileInfo(system, forms, std::move(linkIgnored));
    form->show();
    form->raise();
    form->activateWindow();
    return std::make_unique<TFileInfoWindow>(form);
}

TForm_DownloadFileInfo::TForm_DownloadFileInfo(TDownloadSystem& system, TDownloadForms& forms,
                                               std::function<void(const QString& url)> linkIgnored)
    // No parent: a window of its own on the taskbar, not kept above the main window.
    : QDialog(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                           | Qt::WindowCloseButtonHint)
    , System(system)
    , Forms(&forms)
    , LinkIgnored(std::move(linkIgnored))
    , Edit_URL(new QLineEdit(this))
    , Edit_SaveAs(new QLineEdit(this))
    , ComboBox_Category(new QComboBox(this))
    , Edit_Description(new QLineEdit(this))
    , Label_Size(new QLabel(this))
    , SpeedButton_Start(new QPushButton(Translate(QStringLiteral("Start")), this))
{
    setObjectName(QStringLiteral("Form_DownloadFileInfo"));
    setWindowTitle(Translate(QStringLiteral("Save As...")));
    setWindowIcon(ProgramIcon());
    Edit_URL->setReadOnly(true);
    ComboBox_Category->setMaxVisibleItems(8);
    Label_Size->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* change = new QPushButton(Translate(QStringLiteral("Change...")), this);
    auto* newCategory = new QPushButton(Translate(QStringLiteral("New...")), this);
    auto* ignore = new QPushButton(Translate(QStringLiteral("Ignore this link in the future")), this);
    auto* abort = new QPushButton(Translate(QStringLiteral("Abort")), this);
    auto* schedule = new QPushButton(Translate(QStringLiteral("Schedule")), this);
    for (QPushButton* button : {change, newCategory, ignore, abort, schedule})
        button->setAutoDefault(false);
    // Enter starts the download.
    SpeedButton_Start->setDefault(true);

    auto* fields = new QGridLayout;
    int row = 0;
    const auto addRow = [&](const char* caption, QWidget* field, QWidget* button) {
        auto* label = new QLabel(Translate(QString::fromLatin1(caption)), this);
        label->setBuddy(field);
        fields->addWidget(label, row, 0);
        fields->addWidget(field, row, 1, 1, button ? 1 : 2);
        if (button)
            fields->addWidget(button, row, 2);
        ++row;
    };
    addRow("URL:", Edit_URL, nullptr);
    addRow("Save As:", Edit_SaveAs, change);
    addRow("Category:", ComboBox_Category, newCategory);
    addRow("Description:", Edit_Description, nullptr);
    addRow("Size:", Label_Size, nullptr);
    fields->setColumnStretch(1, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ignore);
    buttons->addStretch(1);
    buttons->addWidget(abort);
    buttons->addWidget(schedule);
    buttons->addWidget(SpeedButton_Start);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addStretch(1);
    layout->addLayout(buttons);

    connect(change, &QPushButton::clicked, this, [this] { ChooseFile(); });
    connect(newCategory, &QPushButton::clicked, this, [this] { NewCategory(); });
    connect(ignore, &QPushButton::clicked, this, [this] { Ignore(); });
    connect(abort, &QPushButton::clicked, this, [this] { Abort(); });
    connect(schedule, &QPushButton::clicked, this, [this] { Schedule(); });
    connect(SpeedButton_Start, &QPushButton::clicked, this, [this] { Start(); });

    Guarded("constructor TForm_DownloadFileInfo.Create(AOwner: TComponent; aDownloader: TDownloader)", [&] {
        TLocalDownloadinfo* record = forms.Downloader()->DownloadInfo;
        Edit_URL->setText(record->URL ? record->URL->MaskedUrl() : QString());
        Edit_URL->setCursorPosition(0);
        // The record's category is replaced by the lookup from the URL's file name. A record
        // without a URL gets no category.
        record->Category = record->URL ? CategoryList().GetByFileName(record->URL->FileName) : nullptr;
        const QString folder = record->Category ? FolderOf(*record->Category)
                                                : WithTrailingBackslash(Read(Setting::DefaultDownloadDirectory));
        Edit_SaveAs->setText(System.UniqueName(folder, record));
        // Wide enough for the whole path as far as the screen allows; a longer one
        // shows its end, the file name.
        const int chars = Edit_SaveAs->fontMetrics().averageCharWidth();
        // For example, with an average character width of 7 pixels and a path 500 pixels wide:
        // 500+21 = 521, clamped to 392..700, stays 521.
        Edit_SaveAs->setMinimumWidth(
            std::clamp(Edit_SaveAs->fontMetrics().horizontalAdvance(Edit_SaveAs->text()) + 3 * chars, 56 * chars, 100 * chars));
        PopulateCategoryComboBox();
        SelectCategory(record->Category);
    });
    // The box is connected only after the first selection is made. Otherwise that selection would
    // call CategoryChanged and rewrite the proposed path.
    connect(ComboBox_Category, &QComboBox::currentIndexChanged, this, [this] { CategoryChanged(); });
    Edit_SaveAs->setFocus();
}

TDownloader* TForm_DownloadFileInfo::Downloader() const
{
    // This returns null once the dialog is released (Forms cleared) or decided, so handlers that
    // reach it later do nothing.
    return Forms && !Decided ? Forms->Downloader() : nullptr;
}

void TForm_DownloadFileInfo::Release()
{
    // Forms is cleared first, so a handler still waiting on a question finds no downloader when it
    // resumes.
    Forms = nullptr;
    Released = true;
    hide();
    if (Busy == 0)
        delete this;
}

// The box mirrors the categories tree: an empty item, then every category depth-first,
// each level indented further.
void TForm_DownloadFileInfo::PopulateCategoryComboBox()
{
    Guarded("procedure TForm_DownloadFileInfo.PopulateCategoryComboBox", [&] {
        // The blocker keeps clearing and refilling the box from calling CategoryChanged.
        const QSignalBlocker quiet(ComboBox_Category);
        ComboBox_Category->clear();
        ComboBox_Category->addItem(QString());
        const QIcon icon = ThemeIcon("folder", QStyle::SP_DirIcon);
        const auto add = [&](const QString& name, int depth) {
            // Each level is indented four more spaces, so depth 2 gets 8 spaces. The item's data
            // keeps the bare name.
            ComboBox_Category->addItem(icon, QString(depth * 4, QLatin1Char(' ')) + name, name);
        };
        TCategoryList& categories = CategoryList();
        const TCategoryNode* top = categories.CategoriesNode();
        if (!top) {
            // No tree built (no main window): the list in its order.
            for (int i = 0; i < categories.Count(); ++i)
                add(categories.Get(i)->Name(), 0);
            return;
        }
        // A std::function is used so the lambda can call itself for each child.
        const std::function<void(const TCategoryNode*, int)> walk = [&](const TCategoryNode* node, int depth) {
            for (int i = 0; i < node->ChildCount(); ++i) {
                add(node->Child(i)->Text(), depth);
                walk(node->Child(i), depth + 1);
            }
        };
        walk(top, 0);
    });
}

void TForm_DownloadFileInfo::SelectCategory(const TCategory* category)
{
    // findData gives -1 for a name not in the box, and max turns that into 0, the empty item.
    const int index = category ? ComboBox_Category->findData(category->Name(), NameRole) : 0;
    ComboBox_Category->setCurrentIndex(std::max(0, index));
}

TCategory* TForm_DownloadFileInfo::ChosenCategory() const
{
    const QString name = ComboBox_Category->currentData(NameRole).toString();
    return name.isEmpty() ? nullptr : CategoryList().GetByName(name);
}

QString TForm_DownloadFileInfo::FileNamePart() const
{
    const QString path = Edit_SaveAs->text().trimmed();
    // The path is split at the last '/'. A path without one is taken whole as the name.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// A category chosen moves the file into its folder; the empty item changes nothing.
void TForm_DownloadFileInfo::CategoryChanged()
{
    Guarded("procedure TForm_DownloadFileInfo.ComboBoxEx_CategoryChange(Sender: TObject)", [&] {
        // For example, "…/old/song.mp3" with a category folder "…/Music/" becomes
        // "…/Music/song.mp3".
        if (const TCategory* category = ChosenCategory())
            Edit_SaveAs->setText(FolderOf(*category) + FileNamePart());
    });
}

void TForm_DownloadFileInfo::ShowSize(const QString& text)
{
    Label_Size->setText(text);
    Label_Size->setPalette(QPalette()); // the window's colours again
    // A size that arrived means the file was reached, so Start can be used again.
    SpeedButton_Start->setEnabled(true);
}

void TForm_DownloadFileInfo::ShowError(const QString& text, uint32_t color)
{
    Label_Size->setText(text);
    // Readable on the window's background, as the list's colours are on its own.
    QPalette colors = palette();
    colors.setColor(QPalette::Base, colors.color(QPalette::Window));
    colors.setColor(QPalette::WindowText, StatusTextColor(color, colors, true));
    Label_Size->setPalette(colors);
    // Nothing to start until a retry reached the file; Schedule and Abort still decide.
    SpeedButton_Start->setEnabled(false);
}

void TForm_DownloadFileInfo::Finish()
{
    // Decided is set before hiding, so Downloader() returns null from now on.
    Decided = true;
    hide();
}

// What Start and Schedule share: the path checked, the record filled in from the
// fields and the window closed; the downloader, or none when the path was refused or
// the download went while a question was open.
TDownloader* TForm_DownloadFileInfo::TakeFields()
{
    TDownloader* downloader = Downloader();
    if (!downloader)
        return nullptr;
    // CheckSavePath may ask questions, and it returns no value when the path is refused.
    const std::optional<QString> path = CheckSavePath(System, *downloader->DownloadInfo, Edit_SaveAs->text());
    // The questions ran nested event loops: find the download again.
    downloader = Downloader();
    if (!downloader)
        return nullptr;
    if (!path) {
        // A refused path leaves the dialog open with the field focused for another try.
        Edit_SaveAs->setFocus();
        return nullptr;
    }
    TLocalDownloadinfo* record = downloader->DownloadInfo;
    record->LocalFileName = *path;
    // The category is taken from the box as it is at the moment of the click.
    record->Category = ChosenCategory();
    record->Description = Edit_Description->text();
    Finish();
    return downloader;
}

void TForm_DownloadFileInfo::Start()
{
    Guarded("procedure TForm_DownloadFileInfo.SpeedButton_StartClick(Sender: TObject)", [&] {
        TBusy busy(*this);
        // Nothing starts while Start is disabled, as it is after ShowError.
        if (!SpeedButton_Start->isEnabled())
            return;
        if (TDownloader* downloader = TakeFields())
            System.TryToStartDownload(downloader);
    });
}

// The category chosen counts here as for Start.
void TForm_DownloadFileInfo::Schedule()
{
    Guarded("procedure TForm_DownloadFileInfo.SpeedButton_ScheduleClick(Sender: TObject)", [&] {
        TBusy busy(*this);
        if (TDownloader* downloader = TakeFields())
            System.ScheduleDownload(downloader);
    });
}

void TForm_DownloadFileInfo::Abort()
{
    Guarded("procedure TForm_DownloadFileInfo.SpeedButton_AbortClick(Sender: TObject)", [&] {
        TBusy busy(*this);
        TDownloader* downloader = Downloader();
        // Finish runs before the abort, so no other handler can reach this downloader any more.
        // Without a downloader, the dialog is only hidden.
        Finish();
        if (downloader)
            downloader->Abort();
    });
}

// Escape and the close button do not go through QDialog's own reject. Abort's Finish hides the
// dialog instead.
void TForm_DownloadFileInfo::reject()
{
    // Escape, and closing the window, abort the download.
    Abort();
}

void TForm_DownloadFileInfo::Ignore()
{
    Guarded("procedure TForm_DownloadFileInfo.SpeedButton_IgnoreClick(Sender: TObject)", [&] {
        TBusy busy(*this);
        TDownloader* downloader = Downloader();
        if (!downloader)
            return;
        const QString url = downloader->DownloadInfo->URL ? downloader->DownloadInfo->URL->Url : QString();
        // A download without a URL adds an empty string.
        AddIgnoredLink(url);
        Finish();
        downloader->Abort();
        if (LinkIgnored)
            LinkIgnored(url);
    });
}

void TForm_DownloadFileInfo::ChooseFile()
{
    Guarded("procedure TForm_DownloadFileInfo.btnChangeClick(Sender: TObject)", [&] {
        TBusy busy(*this);
        const QString path = Edit_SaveAs->text().trimmed();
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        // The path is split at the last '/': "a/b/c.txt" gives the folder "a/b/" and the name
        // "c.txt". A path with no slash gives an empty folder and the whole text as the name.
        QString folder = slash >= 0 ? path.left(slash + 1) : QString();
        QString name = path.mid(slash + 1);
        const TDownloader* downloader = Downloader();
        // A path ending in '/' takes its name from the URL's file name.
        if (name.isEmpty() && downloader && downloader->DownloadInfo->URL)
            name = DecodeSpaces(downloader->DownloadInfo->URL->FileName);
        if (folder.isEmpty())
            folder = WithTrailingBackslash(Read(Setting::DefaultDownloadDirectory));
        if (name.isEmpty())
            name = Translate(QStringLiteral("Unknown"));
        QString filter = Translate(QStringLiteral("All files")) + QStringLiteral(" (*)");
        QString suffix;
        // dot > 0 gives a name starting with a dot no extension filter. "song.mp3" gives the
        // filter "*.mp3 (*.mp3);;All files (*)" and the suffix "mp3".
        if (const qsizetype dot = name.lastIndexOf(QLatin1Char('.')); dot > 0) {
            const QString extension = name.mid(dot);
            filter = QStringLiteral("*%1 (*%1);;").arg(extension) + filter;
            suffix = extension.mid(1);
        }
        const QString chosen = Prompter().ChooseSaveFile(Translate(QStringLiteral("Choose file")), folder + name, filter, suffix);
        // The dialog may have been released while the file chooser was open, so the field is
        // written only if it was not.
        if (!chosen.isEmpty() && !Released)
            Edit_SaveAs->setText(chosen);
    });
}

// A new category below the one chosen in the box (or at the top), through the
// category editor; the download moves into its folder.
void TForm_DownloadFileInfo::NewCategory()
{
    Guarded("procedure TForm_DownloadFileInfo.Button_NewCategoryClick(Sender: TObject)", [&] {
        TBusy busy(*this);
        TCategoryList& categories = CategoryList();
        // Without a category tree, New does nothing.
        if (!categories.CategoriesNode())
            return;
        // The parent category is remembered before the editor opens, but its node is looked up
        // only afterwards.
        const TCategory* chosen = ChosenCategory();
        TForm_AddCategory editor(categories, this);
        editor.UpdateForm(TCategory());
        // exec runs a nested event loop, during which the dialog may be released. In that case the
        // new category is dropped.
        if (editor.exec() != QDialog::Accepted || Released)
            return;
        auto category = std::make_unique<TCategory>();
        editor.UpdateCategory(*category);
        // The editor's loop may have changed the tree: find the parent now.
        TCategoryNode* parent = chosen ? categories.FindCategoryNode(chosen) : nullptr;
        if (!parent)
            parent = categories.CategoriesNode();
        categories.InsertCategoryNode(parent, category->Name());
        categories.Tree().SetExpanded(parent, true);
        const TCategory* added = categories.Add(std::move(category), true);
        // Refilling the box blocks its signals, but SelectCategory does not, so CategoryChanged
        // runs afterwards.
        PopulateCategoryComboBox();
        SelectCategory(added); // which moves the file into its folder
    });
}
