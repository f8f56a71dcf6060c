#pragma once
#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class TDownloadSystem;

// The first line of a version file: "version#url#news#...#".
struct TVersionFile {
    QString Version, Url, News;
};

// The version file's first line split into its fields; none when the body is empty, the
// line has fewer than three "#"-ended fields, or the version is no decimal number.
std::optional<TVersionFile> ParseVersionFile(const QByteArray& body);
// Whether version (a decimal number) names a newer release than running. The two are
// compared as decimal numbers, as the version file has always been read: "1.10" is
// 1.1, older than 1.3. Release numbers are chosen to suit that.
bool IsNewerVersion(const QString& version, const QString& running);
// Whether the version file may be fetched from address: https, or http to a loopback
// host (tests); any other address is refused.
bool VersionCheckAddressAllowed(const QString& address);

// Opens a web page in the user's browser; tests put a recorder in its place.
class IUrlOpener {
public:
    virtual ~IUrlOpener() = default;
    virtual bool Open(const QString& url) = 0;
};

// xdg-open.
class TDesktopOpener : public IUrlOpener {
public:
    bool Open(const QString& url) override;
};

enum class TVersionCheckResult {
    Refused, // no address set, or one that is not allowed
    Failed, // nothing usable came back: no connection, an error status, too long, malformed
    Latest, // the running version is the newest
    Newer, // the user was asked (and what was chosen was done)
};

// Fetches the version file (from the address in VersionCheckURL, with our HTTP client)
// and, when it names a newer version, asks whether to get it: on Yes an installer URL
// (".exe") becomes a download, never run, any other http or https URL opens in the
// browser, and anything else is refused. Several checks may be in flight.
class TVersionChecker {
public:
    explicit TVersionChecker(TDownloadSystem& system,
                             std::unique_ptr<IUrlOpener> opener = std::make_unique<TDesktopOpener>());
    ~TVersionChecker();

    // Starts one check and returns at once; its result comes through the events.
    void CheckNewVersions();
    // At start-up: checks when CheckForUpdates is on and the last check is 7 or more
    // days old, and records today as the day of the last check at once.
    void CheckAtStartUp();

    // The running version is the newest: the text for the main window's ready text.
    std::function<void(const QString& readyText)> OnLatestVersion;
    // Each check's end, after any question.
    std::function<void(TVersionCheckResult result)> OnCheckDone;

    static constexpr const char* RunningVersion = "1.3";
    static constexpr qint64 MaxBodySize = 4096;

private:
    struct TReply {
        bool Usable = false;
        QByteArray Body;
    };
    void Fetch(const QString& address);
    void Evaluate(const TReply& reply);
    void GetNewVersion(const TVersionFile& file);
    void Done(TVersionCheckResult result);

    TDownloadSystem& System;
    std::unique_ptr<IUrlOpener> Opener;
    // Parent of the running clients and of the queued evaluations: they go with it.
    std::unique_ptr<QObject> Context;
};
