#pragma once
#include "records/Checksum.h"

#include <QString>
#include <QStringList>
#include <optional>

// What `corvane get` was asked to do.
struct TGetOptions {
    // The folder the downloads are saved in (absolute): -d, the folder of -o, or the
    // default download folder.
    QString Folder;
    // -o: the one download's target, absolute; empty without -o.
    QString OutputFile;
    // -n: the parts each new download is split into; none: the SplitParts setting.
    std::optional<int> Parts;
    // --checksum: what the one download must hash to; none: no check.
    std::optional<TChecksum> Checksum;
    bool NoMirrors = false; // --no-mirrors
    bool Quiet = false;     // -q
    bool Help = false;      // -h, --help
    // The URLs of the command line and of the -i lists, in the order given.
    QStringList Urls;
    // The options given that only apply to this process (for a hand-over's notice).
    QStringList LocalOnly;
};

inline constexpr int MaxGetParts = 20;

struct TParsedGet {
    std::optional<TGetOptions> Options;
    QString Error; // why the arguments were refused; one reason a line
};

// Reads get's arguments (those after "get"), and the URL lists -i names (a file, or
// "-" for standard input). defaultFolder is used without -d and -o. Refused: an
// unknown option, a missing value, -d with -o, -o or --checksum with several URLs, -n
// outside 1..MaxGetParts, a malformed --checksum, a list that cannot be read, no URL,
// and a URL (or a list's line) that is no http, https or ftp URL.
TParsedGet ParseGetArguments(const QStringList& arguments, const QString& defaultFolder);

// The URLs of a list read by -i: one a line, surrounding blanks ignored, blank lines
// and lines starting with "#" skipped. A line that is no http, https or ftp URL is
// refused as "SOURCE line N: ..." in errors.
QStringList ParseUrlList(const QString& text, const QString& source, QStringList& errors);

extern const char* const GetUsage;
