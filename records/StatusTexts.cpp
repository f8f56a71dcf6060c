/*
 * Builds the display texts of download statuses and of a few fixed words from English originals
 * through a translation function, and maps a displayed status back to its English text, state code
 * and stored record text through one table. The texts live in a function-local static that starts
 * out untranslated and that LoadStatusTexts replaces wholesale, so lookups compare against
 * whatever language was loaded last. It also builds three mail links and picks a colour for each
 * state code.
 */
#include "records/StatusTexts.h"

#include "platform/base/Guard.h"
#include "ui/translation/Translator.h"

#include <QFile>
#include <QUrl>
#include <functional>

namespace {
using TextsField = QString TStatusTexts::*;
using Translation = std::function<QString(const QString&)>;

struct StatusRow {
    const char* English;
    TextsField Text;
    TPartDownloaderState StateCode;
    const char* RecordText;
};

// Row order is the order AllStatusTexts returns; FindStatus takes the first row whose text
// matches, so if two translations coincide, the earlier row decides the state and the record text.
const StatusRow Statuses[] = {
    {"Idle", &TStatusTexts::Idle, pdsError, "Idle"},
    {"Downloading", &TStatusTexts::Downloading, pdsDownloading, "Downloading"},
    {"Done", &TStatusTexts::Done, pdsDone, "Done"},
    {"Combining files", &TStatusTexts::CombiningFiles, pdsDone, "Combining files"},
    {"Paused", &TStatusTexts::Paused, pdsPaused, "Paused"},
    {"Scheduled", &TStatusTexts::Scheduled, pdsPaused, "Scheduled"},
    {"Queued", &TStatusTexts::Queued, pdsPaused, "Queued"},
    {"Contacting host", &TStatusTexts::ContactingHost, pdsDownloading, "Downloading"},
    {"Getting file info", &TStatusTexts::GettingFileInfo, pdsDownloading, "Downloading"},
    {"Timeout", &TStatusTexts::Timeout, pdsError, "Paused"},
    {"File not found", &TStatusTexts::FileNotFound, pdsError, "Paused"},
    {"Resume is not supported", &TStatusTexts::ResumeNotSupported, pdsError, "Resume is not supported"},
    {"Filesize mismatch", &TStatusTexts::FilesizeMismatch, pdsError, "Paused"},
    {"Couldn't connect to host", &TStatusTexts::CouldntConnect, pdsError, "Paused"},
    {"Lost connection to server", &TStatusTexts::LostConnection, pdsError, "Paused"},
    {"Couldn't login", &TStatusTexts::CouldntLogin, pdsError, "Paused"},
    // Kept as it is: its part files are gone (the file lies beside the target as
    // NAME.bad-checksum), so resuming it fetches the file again.
    {"Checksum mismatch", &TStatusTexts::ChecksumMismatch, pdsError, "Checksum mismatch"},
    {"Connection refused", &TStatusTexts::ConnectionRefused, pdsError, "Paused"},
    {"Certificate verification failed", &TStatusTexts::CertificateFailed, pdsError, "Paused"},
    {"TLS handshake failed", &TStatusTexts::TlsHandshakeFailed, pdsError, "Paused"},
    {"Proxy refused the connection", &TStatusTexts::ProxyRefused, pdsError, "Paused"},
    {"Remote file changed, starting again", &TStatusTexts::ChangedStartingAgain, pdsDownloading, "Downloading"},
    {"Remote file keeps changing, starting again without resume", &TStatusTexts::StartingOverWithoutResume,
     pdsDownloading, "Downloading"},
    {"Resume is not supported, starting again", &TStatusTexts::ResumeNotSupportedStartingOver, pdsDownloading,
     "Downloading"},
};

// These are translated alongside the statuses but are not in Statuses, so FindStatus never matches
// them: StatusToStateCode of the "Yes" text is pdsError.
const std::pair<const char*, TextsField> Constants[] = {
    {"Yes", &TStatusTexts::Yes},
    {"No", &TStatusTexts::No},
    {"Unknown", &TStatusTexts::Unknown},
    {"All", &TStatusTexts::All},
    {"Categories", &TStatusTexts::Categories},
    {"Status", &TStatusTexts::Status},
    {"History", &TStatusTexts::History},
    {"Today", &TStatusTexts::Today},
    {"24 Hours", &TStatusTexts::Hours24},
    {"7 Days", &TStatusTexts::Days7},
    {"30 Days", &TStatusTexts::Days30},
};

const char* const ProductName = "Corvane";
const char* const ProductVersion = "Corvane 1.3";

// Subject and body are percent-encoded: a translation holding "&", "#" or "?" must
// not cut the mail short.
QString MailLink(const QString& address, const QString& subject, const QString& body)
{
    // Only subject and body are encoded; the address goes in as given. toPercentEncoding yields
    // ASCII, so fromLatin1 loses nothing: a subject "A&B" becomes "A%26B".
    return QStringLiteral("mailto:") + address + QStringLiteral("?subject=")
        + QString::fromLatin1(QUrl::toPercentEncoding(subject)) + QStringLiteral("&body=")
        + QString::fromLatin1(QUrl::toPercentEncoding(body));
}

// The distribution and desktop this runs on, filled in for the bug report.
QString SystemDescription()
{
    QString distribution = QStringLiteral("unknown");
    QFile release(QStringLiteral("/etc/os-release"));
    if (release.open(QIODevice::ReadOnly)) {
        // Every line is checked, so the last PRETTY_NAME line wins; mid(12) drops the 12
        // characters of "PRETTY_NAME=", and every double quote is removed, turning PRETTY_NAME="My
        // System 2" into My System 2. An unreadable file leaves "unknown".
        for (const QByteArray& line : release.readAll().split('\n')) {
            if (line.startsWith("PRETTY_NAME="))
                distribution = QString::fromUtf8(line.mid(12)).remove(QLatin1Char('"'));
        }
    }
    // The fallback text is used when the variable is unset.
    const QString desktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP", QStringLiteral("unknown"));
    const QString session = qEnvironmentVariable("XDG_SESSION_TYPE", QStringLiteral("unknown"));
    return QStringLiteral("\n\nDistribution: %1\nDesktop: %2 (%3)\n").arg(distribution, desktop, session);
}

// Called again on each language load, so the bug report body, with SystemDescription() reading
// /etc/os-release anew, is rebuilt each time.
TStatusTexts MakeTexts(const Translation& tr)
{
    TStatusTexts texts;
    for (const StatusRow& row : Statuses)
        texts.*row.Text = tr(QString::fromLatin1(row.English));
    for (const auto& [english, field] : Constants)
        texts.*field = tr(QString::fromLatin1(english));
    const QString product = QString::fromLatin1(ProductName);
    texts.ClosingGreeting = tr(QStringLiteral("Thank you for using")) + QLatin1Char(' ') + product;
    texts.BugReportLink = MailLink(QString::fromLatin1(BugReportAddress), QString::fromLatin1(ProductVersion),
        tr(QStringLiteral("Please provide information that might help us correct the bug, like your "
                          "distribution and desktop, system settings and a detailed description of the problem."))
            + SystemDescription());
    texts.SuggestionLink = MailLink(QString::fromLatin1(SuggestionAddress), QString::fromLatin1(ProductVersion),
        tr(QStringLiteral("Enter your suggestions here")));
    texts.RecommendLink = MailLink(QString(), product,
        product + QStringLiteral(", ")
            + tr(QStringLiteral("a free download manager that's really good! You can find it at:"))
            + QLatin1Char(' ') + QString::fromLatin1(WebSiteAddress));
    return texts;
}

TStatusTexts& MutableTexts()
{
    // Initialised on first use with the identity translation, so before LoadStatusTexts every text
    // is its English original.
    static TStatusTexts texts = MakeTexts([](const QString& english) { return english; });
    return texts;
}

// Compares against the current texts, so a status held in a language other than the one loaded
// gives nullptr.
const StatusRow* FindStatus(const QString& status)
{
    const TStatusTexts& texts = StatusTexts();
    for (const StatusRow& row : Statuses) {
        if (texts.*row.Text == status)
            return &row;
    }
    return nullptr;
}
}

const TStatusTexts& StatusTexts()
{
    return MutableTexts();
}

void LoadStatusTexts()
{
    Guarded("procedure LoadStatusTexts", [] {
        // Replaces the whole struct, links included, so no field keeps a text from the previous
        // language.
        MutableTexts() = MakeTexts([](const QString& english) { return Translate(english); });
    });
}

QStringList AllStatusTexts()
{
    QStringList texts;
    texts.reserve(qsizetype(std::size(Statuses)));
    for (const StatusRow& row : Statuses)
        texts.append(StatusTexts().*row.Text);
    return texts;
}

QString StatusToEnglish(const QString& status)
{
    const StatusRow* row = FindStatus(status);
    return row ? QString::fromLatin1(row->English) : QString();
}

TPartDownloaderState StatusToStateCode(const QString& status)
{
    const StatusRow* row = FindStatus(status);
    // An unknown or empty text counts as an error state.
    return row ? row->StateCode : pdsError;
}

QString StatusToRecordText(const QString& status)
{
    const StatusRow* row = FindStatus(status);
    // A table status maps to its record text: "Contacting host" is stored as "Downloading" and
    // "Timeout" as "Paused".
    if (row)
        return QString::fromLatin1(row->RecordText);
    // Any other text is a failure message (a server's reason phrase, a join that
    // failed): stored like the table's failures, so the record comes back "Paused"
    // and resumable instead of with no status at all.
    return status.isEmpty() ? QString() : QStringLiteral("Paused");
}

// One shared set that GetStatusColor reads at each call, so changing a field changes the next
// colour returned.
TStatusColors& StatusColors()
{
    static TStatusColors colors;
    return colors;
}

uint32_t GetStatusColor(uint8_t stateCode)
{
    const TStatusColors& colors = StatusColors();
    // Several states share a colour: pdsContactingHost draws as downloading, pdsScheduled and
    // pdsQueued as paused, and any code not listed gets OtherColor.
    switch (stateCode) {
    case pdsContactingHost:
    case pdsDownloading:
        return colors.DownloadingColor;
    case pdsPaused:
    case pdsScheduled:
    case pdsQueued:
        return colors.PausedColor;
    case pdsDone:
        return colors.DoneColor;
    case pdsError:
        return colors.ErrorColor;
    default:
        return colors.OtherColor;
    }
}
