/*
 * Checks a published version file and offers the new version. CheckAtStartUp limits the automatic
 * check to once in seven days, and CheckNewVersions refuses any address that is neither https nor
 * loopback. Fetch streams the body through a THttpClient into a shared TReply, aborting on a bad
 * status or an oversized body. When the request ends, Evaluate runs on a later event-loop turn,
 * parses the body's first line, compares versions and asks the user. GetNewVersion then queues an
 * .exe as a download or opens a web page. Each outcome reaches OnCheckDone through Done, and
 * Context parents the client and scopes the deferred calls.
 */
#include "services/VersionChecker.h"

#include "coordination/DownloadSystem.h"
#include "coordination/Prompter.h"
#include "platform/base/DateTime.h"
#include "platform/base/Guard.h"
#include "platform/net/HttpClient.h"
#include "platform/process/Launch.h"
#include "records/LocalDownloadinfo.h"
#include "records/Settings.h"
#include "ui/translation/Translator.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QTimer>

namespace {
const char* const RequestDoneSignature =
    "TVersionChecker.GetPageRequestDone(Sender : TObject; RqType : THttpRequest; Error  : Word)";

bool IsWeb(const TUrl& url)
{
    return (url.Protocol == QLatin1String("http") || url.Protocol == QLatin1String("https")) && !url.Host.isEmpty();
}

bool IsLoopbackHost(QString host)
{
    // The brackets are stripped so that "[::1]" parses as the IPv6 loopback address.
    if (host.startsWith('[') && host.endsWith(']'))
        host = host.mid(1, host.size() - 2);
    return host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || QHostAddress(host).isLoopback();
}

// The text before the next "#", taken off line with its "#"; none without a "#".
std::optional<QString> TakeField(QStringView& line)
{
    const qsizetype end = line.indexOf('#');
    if (end < 0)
        return std::nullopt;
    const QString field = line.left(end).toString();
    line = line.mid(end + 1);
    return field;
}

// What a message box may show of a text from outside: no control characters.
QString Printable(QString text)
{
    // Removes characters such as a carriage return or a direction mark, which could break or
    // reorder the dialog's text.
    text.removeIf([](QChar c) { return c.category() == QChar::Other_Control || c.category() == QChar::Other_Format; });
    return text;
}

void ApplyProxySettings(THttpRequest& request, const QString& host)
{
    // The proxy applies only with UseHTTPProxy on and a host not bypassed; otherwise the request
    // connects directly.
    if (!Read(Setting::UseHTTPProxy) || BypassesProxy(host))
        return;
    request.ProxyHost = Read(Setting::HTTPProxyAddress).trimmed();
    // toUShort gives 0 for text that is not a number from 0 to 65535.
    request.ProxyPort = Read(Setting::HTTPProxyPort).trimmed().toUShort();
    request.ProxyUser = Read(Setting::HTTPProxyUser);
    request.ProxyPassword = Read(Setting::HTTPProxyPass);
}
}

std::optional<TVersionFile> ParseVersionFile(const QByteArray& body)
{
    std::optional<TVersionFile> result;
    Guarded("LoadMemoFromMemoryStream(var strlstTemp: TStringList; Stream : TMemoryStream)", [&] {
        // Only the first line counts, and a CRLF ending is cut at the CR.
        const qsizetype lineEnd = body.indexOf('\n');
        QByteArray firstLine = body.left(lineEnd < 0 ? body.size() : lineEnd);
        if (const qsizetype cr = firstLine.indexOf('\r'); cr >= 0)
            firstLine.truncate(cr);
        const QString text = QString::fromUtf8(firstLine);
        QStringView line(text);
        const auto version = TakeField(line);
        const auto url = TakeField(line);
        const auto news = TakeField(line);
        // A version is 1 to 9 digits, with an optional fraction of 1 to 9 digits. "2.10" matches,
        // "2.1.3" and "v2" do not. The expression is static, so it is compiled once.
        static const QRegularExpression number(QStringLiteral("^[0-9]{1,9}(\\.[0-9]{1,9})?$"));
        if (!version || !url || !news || !number.match(version->trimmed()).hasMatch())
            return;
        // Version and address are trimmed. The news keeps its spaces but loses its control
        // characters.
        result = TVersionFile{version->trimmed(), url->trimmed(), Printable(*news)};
    });
    return result;
}

bool IsNewerVersion(const QString& version, const QString& running)
{
    // Versions compare as decimals. "3.0" is newer than "2.95", and "2.10" equals "2.1".
    return version.toDouble() > running.toDouble();
}

bool VersionCheckAddressAllowed(const QString& address)
{
    const TUrl url(address);
    if (!IsWeb(url))
        return false;
    return url.Protocol == QLatin1String("https") || IsLoopbackHost(url.Host);
}

bool TDesktopOpener::Open(const QString& url)
{
    return Callbrowser(url);
}

TVersionChecker::TVersionChecker(TDownloadSystem& system, std::unique_ptr<IUrlOpener> opener)
    : System(system)
    , Opener(std::move(opener))
    , Context(std::make_unique<QObject>())
{
}

TVersionChecker::~TVersionChecker() = default;

void TVersionChecker::CheckAtStartUp()
{
    Guarded("procedure TForm_Main.FormCreate(Sender: TObject)", [&] {
        if (!Read(Setting::CheckForUpdates))
            return;
        const int today = DayNumber(Now());
        // A check on day 100 means the next automatic check comes on day 107. The day is recorded
        // once the check starts, whatever its outcome.
        if (today - Read(Setting::LastCheckedForUpdate) <= 6)
            return;
        CheckNewVersions();
        Write(Setting::LastCheckedForUpdate, today);
    });
}

void TVersionChecker::CheckNewVersions()
{
    Guarded("TVersionChecker.CheckNewVersions", [&] {
        const QString address = Read(Setting::VersionCheckURL).trimmed();
        if (VersionCheckAddressAllowed(address)) {
            Fetch(address);
            return;
        }
        LogError("TVersionChecker.CheckNewVersions", "no address, or one that is neither https nor loopback");
        // Deferred, like a fetch's result, so OnCheckDone fires after CheckNewVersions returns.
        // Because the timer is tied to Context, it is cancelled along with the checker.
        QTimer::singleShot(0, Context.get(), [this] { Done(TVersionCheckResult::Refused); });
    });
}

void TVersionChecker::Fetch(const QString& address)
{
    auto* client = new THttpClient(Context.get());
    // Shared by the three callbacks and the deferred Evaluate, so the body outlives the client.
    auto reply = std::make_shared<TReply>();
    reply->Usable = true;
    client->OnHeaderEnd = [client, reply] {
        Guarded(RequestDoneSignature, [&] {
            const int status = client->StatusCode();
            // 206 is accepted as well. A declared length above MaxBodySize aborts before any body
            // arrives.
            if ((status != 200 && status != 206) || client->ContentLength() > MaxBodySize) {
                reply->Usable = false;
                client->Abort();
            }
        });
    };
    client->OnDocData = [client, reply](const char* data, qint64 size) {
        Guarded(RequestDoneSignature, [&] {
            // The running total is checked as well, which limits bodies that declared no length.
            if (!data || reply->Body.size() + size > MaxBodySize) {
                reply->Usable = false;
                client->Abort();
                return;
            }
            reply->Body.append(data, size);
        });
    };
    client->OnRequestDone = [this, client, reply](int error, const QString&) {
        Guarded(RequestDoneSignature, [&] {
            // An abort from the earlier callbacks leaves Usable false, whatever error is reported.
            reply->Usable = reply->Usable && error == httpOk && client->BodyComplete();
            // deleteLater is used because this runs inside the client's own callback.
            client->deleteLater();
            // The answer is weighed (and the user asked) after the client's event is over.
            QTimer::singleShot(0, Context.get(), [this, reply] { Evaluate(*reply); });
        });
    };
    THttpRequest request;
    request.Url = address;
    // Whether the proxy is used depends on the host of the address.
    ApplyProxySettings(request, TUrl(address).Host);
    client->Get(request);
}

void TVersionChecker::Evaluate(const TReply& reply)
{
    Guarded(RequestDoneSignature, [&] {
        // An unusable reply and an unparsable first line both end as Failed.
        const std::optional<TVersionFile> file = reply.Usable ? ParseVersionFile(reply.Body) : std::nullopt;
        if (!file) {
            Done(TVersionCheckResult::Failed);
            return;
        }
        // An equal version counts as the latest.
        if (!IsNewerVersion(file->Version, RunningVersion)) {
            if (OnLatestVersion)
                OnLatestVersion(Translate("You are using the latest version of") + " " + "Corvane");
            Done(TVersionCheckResult::Latest);
            return;
        }
        const QString question = Translate("Version") + " " + file->Version + " " + Translate("of") + " " +
                                 "Corvane" + " " + Translate("has been released.") + "\n" +
                                 Translate("New in this version:") + "\n" + file->News + "\n" +
                                 Translate("Download it now?");
        // The download or page is started only on Yes, but the check reports Newer either way.
        if (Prompter().Ask(question, TPromptButtons::YesNo, TPromptIcon::Information) == TPromptAnswer::Yes)
            GetNewVersion(*file);
        Done(TVersionCheckResult::Newer);
    });
}

void TVersionChecker::GetNewVersion(const TVersionFile& file)
{
    auto url = std::make_unique<TUrl>(file.Url);
    const bool installer = url->Extension == QLatin1String("exe");
    // An .exe over http, https or ftp with a host becomes a download, and a non-exe web address
    // opens in the browser. Anything else, such as an ftp page, is only logged.
    if (installer && (IsWeb(*url) || (url->Protocol == QLatin1String("ftp") && !url->Host.isEmpty())))
        System.AddDownload(std::make_unique<TLocalDownloadinfo>(std::move(url)), true);
    else if (!installer && IsWeb(*url))
        Opener->Open(url->Url);
    else
        LogError(RequestDoneSignature, "the new version's address is neither a download nor a web page");
}

void TVersionChecker::Done(TVersionCheckResult result)
{
    // Without a handler the result is discarded.
    if (OnCheckDone)
        OnCheckDone(result);
}
