/*
 * Shows one download record in a dialog whose save path can be changed until the download is done,
 * and whose description can be edited. ShowDownloadInfo binds the record and fills the fields.
 * While the dialog is visible, DownloadChanged refreshes status, colour and size through
 * ShowState, and DownloadRemoved drops the record so OK then rejects. TryAccept accepts an
 * unchanged path at once and sends a changed one through CheckSavePath; the caller reads SaveTo
 * and Description after Accepted. The dialog's size is restored from the settings and stored
 * whenever it finishes.
 */
#include "ui/Form_Properties.h"

#include "coordination/DownloadSystem.h"
#include "coordination/PathChecks.h"
#include "coordination/Prompter.h"
#include "platform/base/Guard.h"
#include "records/Category.h"
#include "records/GeneralFunctions.h"
#include "records/LocalDownloadinfo.h"
#include "records/Settings.h"
#include "records/StatusTexts.h"
#include "ui/ThemeColor.h"
#include "ui/translation/Translator.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TForm_Properties::TForm_Properties(TDownloadSystem& system, QWidget* parent)
    : QDialog(parent)
    , System(system)
    , Url(new QLineEdit(this))
    , SaveToField(new QLineEdit(this))
    , Change(new QPushButton(Translate(QStringLiteral("Change...")), this))
    , DescriptionField(new QLineEdit(this))
    , Category(new QLineEdit(this))
    , Status(new QLabel(this))
    , Size(new QLabel(this))
{
    setObjectName(QStringLiteral("Form_Properties"));
    Url->setReadOnly(true);
    Category->setReadOnly(true);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    const auto label = [](const char* text) { return Translate(QString::fromLatin1(text)); };
    form->addRow(label("URL:"), Url);
    auto* saveRow = new QHBoxLayout;
    saveRow->addWidget(SaveToField, 1);
    saveRow->addWidget(Change);
    form->addRow(label("Save To:"), saveRow);
    form->addRow(label("Description:"), DescriptionField);
    form->addRow(label("Category:"), Category);
    form->addRow(label("Status:"), Status);
    form->addRow(label("Size:"), Size);
    layout->addLayout(form);
    layout->addStretch(1);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(Translate(QStringLiteral("OK")), QDialogButtonBox::AcceptRole);
    buttons->addButton(Translate(QStringLiteral("Cancel")), QDialogButtonBox::RejectRole);
    ok->setDefault(true);
    layout->addWidget(buttons);
    connect(ok, &QPushButton::clicked, this, [this] { TryAccept(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(Change, &QPushButton::clicked, this, [this] { ChooseSaveTo(); });
    // The finished handler below stores the size on either OK or Cancel.
    resize(Read(Setting::PropertiesFormWidth), Read(Setting::PropertiesFormHeight));
    connect(this, &QDialog::finished, this, [this] {
        Write(Setting::PropertiesFormWidth, width());
        Write(Setting::PropertiesFormHeight, height());
    });
}

void TForm_Properties::ShowDownloadInfo(TLocalDownloadinfo* record)
{
    Guarded("procedure TForm_Properties.ShowDownloadInfo(LDI: TLocalDownloadinfo);", [&] {
        // Shown is set before the null check, so a null record unbinds the dialog while the fields
        // keep their old text.
        Shown = record;
        if (!record)
            return;
        ShownPath = record->LocalFileName;
        // For example, "/home/a/x.zip" gives "x.zip"; a path without '/' makes lastIndexOf return
        // -1, and mid(0) gives the whole path.
        setWindowTitle(Translate(QStringLiteral("Properties")) + QStringLiteral(" - ")
                       + ShownPath.mid(ShownPath.lastIndexOf(QLatin1Char('/')) + 1));
        Url->setText(record->URL ? record->URL->GetUrl() : QString());
        SaveToField->setText(ShownPath);
        DescriptionField->setText(record->Description);
        Category->setText(record->Category ? record->Category->Name() : QString());
        ShowState();
        Url->selectAll();
        Url->setFocus();
    });
}

void TForm_Properties::ShowState()
{
    const TLocalDownloadinfo* record = Shown;
    if (!record)
        return;
    // Done is recognised by comparing status texts. A done record makes the path read-only and
    // puts back its LocalFileName, which drops any edit not yet accepted.
    const bool done = record->Status() == StatusTexts().Done;
    SaveToField->setReadOnly(done);
    Change->setEnabled(!done);
    if (done)
        SaveToField->setText(record->LocalFileName);
    Status->setText(record->Status());
    QPalette colors = Status->palette();
    colors.setColor(QPalette::WindowText,
                    StatusTextColor(GetStatusColor(uint8_t(record->StateCode)), palette(), true));
    Status->setPalette(colors);
    const QString total = BytesToPresentableString(record->FileSize);
    if (done) {
        Size->setText(total);
        return;
    }
    const TDownloader* downloader = System.AssociatedDownloader(record);
    // With a running downloader, the bytes also come from the part files even when the record has
    // a row.
    const int row = System.AssociatedRow(record);
    // The bytes the list shows, or those of the part files when it shows no row.
    const qint64 bytes = row >= 0 && !downloader ? System.List().Row(row)->CompletedBytes
                                                 : TDownloadSystem::BytesDownloaded(record->TempFileName());
    Size->setText(BytesToPresentableString(bytes) + QLatin1Char(' ') + Translate(QStringLiteral("of")) + QLatin1Char(' ')
                  + total);
}

void TForm_Properties::DownloadChanged(TLocalDownloadinfo* record)
{
    // Changes to other records, or while the dialog is hidden, are ignored.
    if (record && record == Shown && isVisible())
        Guarded("procedure TForm_Main.Timer2Timer(Sender: TObject)", [&] { ShowState(); });
}

void TForm_Properties::DownloadRemoved(TLocalDownloadinfo* record)
{
    if (record != Shown)
        return;
    // From now on TryAccept rejects, and the read-only path field keeps new edits out.
    Shown = nullptr;
    SaveToField->setReadOnly(true);
    Change->setEnabled(false);
}

void TForm_Properties::ChooseSaveTo()
{
    Guarded("procedure TForm_Properties.Button_SaveToClick(Sender: TObject);", [&] {
        const QString present = SaveToField->text();
        const qsizetype slash = present.lastIndexOf(QLatin1Char('/'));
        // A path without '/' starts the picker in the default download directory; slash is -1
        // then, so mid(0) keeps the whole text as the file name.
        const QString folder = slash >= 0 ? present.left(slash) : Read(Setting::DefaultDownloadDirectory);
        const QString chosen = Prompter().ChooseFolder(Translate(QStringLiteral("Save To:")), folder);
        // The picker gives a folder; the file keeps its name.
        if (!chosen.isEmpty())
            SaveToField->setText(WithTrailingBackslash(chosen) + present.mid(slash + 1));
    });
}

QString TForm_Properties::SaveTo() const
{
    return SaveToField->text();
}

QString TForm_Properties::Description() const
{
    return DescriptionField->text();
}

void TForm_Properties::TryAccept()
{
    Guarded("procedure TForm_Properties.SpeedButton_OKClick(Sender: TObject);", [&] {
        if (!Shown) {
            reject(); // the download went while the dialog was open
            return;
        }
        // A read-only path, whether the record is done or gone, or an unchanged one is accepted
        // with no checks.
        if (SaveToField->isReadOnly() || SaveToField->text() == ShownPath)
            return accept();
        // CheckSavePath may ask questions. No result keeps the dialog open; a returned path may
        // differ from the typed one and is written back, so SaveTo gives it.
        const std::optional<QString> path = CheckSavePath(System, *Shown, SaveToField->text());
        // The questions may have outlived the download.
        if (!Shown)
            return reject();
        if (!path)
            return;
        SaveToField->setText(*path);
        accept();
    });
}
