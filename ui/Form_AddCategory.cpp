/*
 * Builds and runs the category editor. UpdateForm fills the fields from a category and decides
 * from its empty name whether it is new. TryAccept checks the fields and accepts, and the caller
 * then copies them back with UpdateCategory. The browse button asks the Prompter for a folder,
 * starting from the field's text.
 */
#include "ui/Form_AddCategory.h"

#include "coordination/PathChecks.h"
#include "coordination/Prompter.h"
#include "platform/base/Guard.h"
#include "records/CategoryList.h"
#include "records/Settings.h"
#include "ui/translation/Translator.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

TForm_AddCategory::TForm_AddCategory(TCategoryList& categories, QWidget* parent)
    : QDialog(parent)
    , Categories(categories)
    , Name(new QLineEdit(this))
    , Extensions(new QLineEdit(this))
    , Folder(new QLineEdit(this))
    , AutoSave(new QCheckBox(Translate(QStringLiteral("Auto-save these extensions without Save As dialog")), this))
    , ShowComplete(new QCheckBox(Translate(QStringLiteral("Show Download Complete dialog")), this))
{
    setObjectName(QStringLiteral("Form_AddCategory"));
    setWindowTitle(Translate(QStringLiteral("Add Category")));
    auto* layout = new QVBoxLayout(this);
    // Puts a translated caption above its field and makes the field the caption's buddy.
    const auto labelled = [&](const char* text, QWidget* field) {
        auto* label = new QLabel(Translate(QString::fromLatin1(text)), this);
        label->setBuddy(field);
        layout->addWidget(label);
        layout->addWidget(field);
    };
    labelled("Category Name:", Name);
    labelled("Extensions: (Separate with space. Ex: \"mp3 wav raw\")", Extensions);
    auto* folderRow = new QHBoxLayout;
    auto* browse = new QToolButton(this);
    browse->setText(QStringLiteral("..."));
    browse->setIcon(QIcon::fromTheme(QStringLiteral("folder-open")));
    folderRow->addWidget(Folder, 1);
    folderRow->addWidget(browse);
    auto* folderLabel = new QLabel(Translate(QStringLiteral("Default Folder:")), this);
    folderLabel->setBuddy(Folder);
    layout->addWidget(folderLabel);
    layout->addLayout(folderRow);
    layout->addWidget(AutoSave);
    layout->addWidget(ShowComplete);
    layout->addStretch(1);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(Translate(QStringLiteral("OK")), QDialogButtonBox::AcceptRole);
    QPushButton* cancel = buttons->addButton(Translate(QStringLiteral("Cancel")), QDialogButtonBox::RejectRole);
    // Enter walks the fields and presses OK from the last one.
    ok->setAutoDefault(false);
    cancel->setAutoDefault(false);
    layout->addWidget(buttons);
    connect(ok, &QPushButton::clicked, this, [this] { TryAccept(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(browse, &QToolButton::clicked, this, [this] { Browse(); });
    // qOverload<> selects the setFocus() without arguments, since QWidget also has
    // setFocus(Qt::FocusReason).
    connect(Name, &QLineEdit::returnPressed, Extensions, qOverload<>(&QWidget::setFocus));
    connect(Extensions, &QLineEdit::returnPressed, Folder, qOverload<>(&QWidget::setFocus));
    connect(Folder, &QLineEdit::returnPressed, this, [this] { TryAccept(); });
    // The initial size hint becomes the minimum, so the dialog cannot shrink below its laid-out
    // contents.
    setMinimumSize(sizeHint());
}

void TForm_AddCategory::UpdateForm(const TCategory& category)
{
    Guarded("procedure TForm_AddCategory.UpdateForm(Category: TCategory);", [&] {
        Name->setText(category.Name());
        // Only a new category is checked against the list's names in TryAccept, so an edited
        // category may keep its own name.
        IsNewCategory = category.Name().isEmpty();
        QString extensions;
        // Each extension is followed by a space: {mp3, wav} shows as "mp3 wav ". UpdateCategory
        // hands the text back to SetExtensions untrimmed.
        for (const QString& extension : category.Extensions())
            extensions += extension + QLatin1Char(' ');
        Extensions->setText(extensions);
        AutoSave->setChecked(category.AutoSave());
        ShowComplete->setChecked(category.ShowCompleteDialog());
        QString folder = category.SaveFolder();
        // The trailing slash is dropped for display, except on "/" itself: "/home/u/Music/" shows
        // as "/home/u/Music".
        if (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
            folder.chop(1);
        Folder->setText(folder);
        Name->setFocus();
    });
}

void TForm_AddCategory::UpdateCategory(TCategory& category) const
{
    Guarded("procedure TForm_AddCategory.UpdateCategory(Category: TCategory);", [&] {
        // Name and folder are trimmed the same way TryAccept checked them.
        category.SetName(Name->text().trimmed());
        category.SetExtensions(Extensions->text());
        category.SetSaveFolder(Folder->text().trimmed());
        category.SetAutoSave(AutoSave->isChecked());
        category.SetShowCompleteDialog(ShowComplete->isChecked());
    });
}

void TForm_AddCategory::Browse()
{
    Guarded("procedure TForm_AddCategory.Button_DefaultDirectoryClick(Sender: TObject);", [&] {
        const QString chosen = Prompter().ChooseFolder(Translate(QStringLiteral("Default Folder:")), Folder->text());
        // An empty answer leaves whatever was typed.
        if (!chosen.isEmpty())
            Folder->setText(chosen);
    });
}

void TForm_AddCategory::TryAccept()
{
    Guarded("procedure TForm_AddCategory.BitBtn_OKClick(Sender: TObject);", [&] {
        const QString name = Name->text().trimmed();
        if (name.isEmpty()) {
            ShowMessage(Translate(QStringLiteral("Please type a category name.")), TPromptIcon::Warning);
            Name->setFocus();
            return;
        }
        // A name that GetByName finds is refused only for a new category.
        if (IsNewCategory && Categories.GetByName(name)) {
            ShowMessage(Translate(QStringLiteral("A category named")) + QLatin1Char(' ') + name + QLatin1Char(' ')
                            + Translate(QStringLiteral("already exists.")),
                        TPromptIcon::Warning);
            return;
        }
        const QString folder = Folder->text().trimmed();
        if (folder.isEmpty()) {
            ShowMessage(Translate(QStringLiteral("Please choose a directory.")), TPromptIcon::Warning);
            Folder->setFocus();
            return;
        }
        QString error;
        // EnsureFolder gives the folder to use or nothing. With nothing and an empty error, no
        // message shows, and the dialog stays open either way.
        const std::optional<QString> existing = EnsureFolder(folder, &error);
        if (!existing) {
            if (!error.isEmpty())
                ShowMessage(error, TPromptIcon::Error);
            return;
        }
        // The field takes the folder in the form EnsureFolder returned, so UpdateCategory stores
        // that form.
        Folder->setText(*existing);
        // The typed extensions are merged into the Extensions setting only here, after every check
        // has passed, so Cancel or a failed check leaves that setting unchanged.
        Write(Setting::Extensions, MergeExtensions(Read(Setting::Extensions), Extensions->text()));
        accept();
    });
}
