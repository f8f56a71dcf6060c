/*
 * Provides the add-URL dialog and its history file. Ask reloads the history into the combo box and
 * runs the dialog. done saves the window position on every close and adds accepted, non-empty text
 * to the history. UrlToDownload turns typed text into an http, https or ftp URL, or into an empty
 * string.
 */
#include "ui/Form_AddURL.h"

#include "platform/base/Guard.h"
#include "platform/base/Paths.h"
#include "platform/ini/AtomicFile.h"
#include "records/TextLines.h"
#include "records/Url.h"
#include "ui/WindowGeometry.h"
#include "ui/translation/Translator.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>

namespace {
// Number of entries kept; older ones are removed from the front of the list.
constexpr int HistoryLength = 9;
}

QString UrlHistoryFile()
{
    return QString::fromStdString(JoinPath(DataFolder(), "LastURLs"));
}

QStringList LoadUrlHistory(const QString& path)
{
    return SplitTextLines(ReadTextFile(path).value_or(QString()));
}

void AddToUrlHistory(const QString& path, const QString& url)
{
    Guarded("procedure TForm_AddURL.SpeedButton_OKClick(Sender: TObject)", [&] {
        QStringList history;
        // A missing file starts an empty history. A file that exists but cannot be read stops here
        // before anything is written, so its contents stay.
        if (QFileInfo::exists(path)) {
            const std::optional<QString> text = ReadTextFile(path);
            if (!text)
                return;
            history = SplitTextLines(*text);
        }
        if (!history.contains(url, Qt::CaseInsensitive))
            history.append(url);
        // Removes from the front: 9 stored entries plus a new one drop the first line.
        while (history.size() > HistoryLength)
            history.removeFirst();
        WriteFileAtomically(path, JoinTextLines(history));
    });
}

QString UrlToDownload(const QString& text)
{
    // "mailto:x", "magnet:?..." name a scheme of their own; "host:8080/f" names a port.
    static const QRegularExpression otherScheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:(?![0-9])"));
    const QString trimmed = text.trimmed();
    const bool full = trimmed.contains(QLatin1String("://"));
    if (!full && otherScheme.match(trimmed).hasMatch())
        return {};
    const QString url = full ? trimmed : QStringLiteral("http://") + trimmed;
    const TUrl parsed(url);
    const bool known = parsed.Protocol == QLatin1String("http") || parsed.Protocol == QLatin1String("https")
        || parsed.Protocol == QLatin1String("ftp");
    // Any other protocol, or a parsed host that is empty, gives the empty string.
    return known && !parsed.Host.isEmpty() ? url : QString();
}

TForm_AddURL::TForm_AddURL(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form_AddURL"));
    setWindowTitle(Translate("Enter URL to download:"));
    auto* layout = new QVBoxLayout(this);
    ComboBox_URL = new QComboBox(this);
    ComboBox_URL->setEditable(true);
    ComboBox_URL->setMaxVisibleItems(10);
    ComboBox_URL->setInsertPolicy(QComboBox::NoInsert);
    ComboBox_URL->setMinimumContentsLength(40);
    ComboBox_URL->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    ComboBox_URL->lineEdit()->setPlaceholderText(QStringLiteral("https://"));
    layout->addWidget(ComboBox_URL);
    layout->addStretch(1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(Translate("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(Translate("Cancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    TWindowGeometry geometry(*this);
    // A position is restored only when one was stored; otherwise Qt places the dialog.
    if (PositionStored(geometry))
        LoadPosition(geometry);
}

QString TForm_AddURL::Ask()
{
    QString url;
    Guarded("procedure TForm_Main.SpeedButton_AddClick(Sender: TObject)", [&] {
        // Reloaded on every Ask, so an entry added by the previous accept appears. Index -1
        // followed by clearEditText leaves the edit empty instead of showing the first entry.
        ComboBox_URL->clear();
        ComboBox_URL->addItems(LoadUrlHistory(UrlHistoryFile()));
        ComboBox_URL->setCurrentIndex(-1);
        ComboBox_URL->clearEditText();
        ComboBox_URL->setFocus();
        // On Cancel url stays empty.
        if (exec() != QDialog::Accepted)
            return;
        url = ComboBox_URL->currentText().trimmed();
    });
    return url;
}

void TForm_AddURL::done(int result)
{
    Guarded("procedure TForm_AddURL.FormClose(Sender: TObject; var Action: TCloseAction)", [&] {
        const QString text = ComboBox_URL->currentText().trimmed();
        // done runs for OK, Cancel and closing alike. Only accepted, non-empty text enters the
        // history; the position is saved in every case before the base class closes the dialog.
        if (result == QDialog::Accepted && !text.isEmpty())
            AddToUrlHistory(UrlHistoryFile(), text);
        SavePosition(TWindowGeometry(*this));
    });
    QDialog::done(result);
}
