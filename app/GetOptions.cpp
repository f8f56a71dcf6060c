/*
 * Turns get's arguments and any -i URL lists into TGetOptions. One pass over the arguments
 * collects URLs, flags and option values, reads each -i list at once and gathers its errors. The
 * checks that need the whole command line, such as -d against -o or the number of URLs, run after
 * the loop in a fixed order, so only the first failing one is reported. Fetchable decides what
 * counts as a URL for both arguments and list lines. Folder and OutputFile are made absolute at
 * the end.
 */
#include "app/GetOptions.h"

#include "records/Url.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

const char* const GetUsage =
    "usage: corvane get [-d DIR | -o FILE] [-n PARTS] [-i FILE] [--checksum ALGORITHM=HEX] [--no-mirrors] [-q] URL...\n"
    "  -d DIR        save into DIR (created when missing; default: the download folder)\n"
    "  -o FILE       save the one URL as FILE\n"
    "  -n PARTS      split each new download into PARTS parts (1-20; default: SplitParts)\n"
    "  -i FILE       also download the URLs listed in FILE, one a line (- reads standard\n"
    "                input); blank lines and lines starting with # are skipped\n"
    "  --checksum ALGORITHM=HEX\n"
    "                check the joined file of the one URL: sha-256, sha-1 or md5 and the\n"
    "                digest in hex; a file that differs is kept as NAME.bad-checksum and\n"
    "                the download fails\n"
    "  --no-mirrors  fetch from the URL only, not from the local mirror list\n"
    "  -q            print only errors and the summary";

namespace {
// Only a URL that says its scheme: "www.example.org/f.zip" would be taken for http.
bool Fetchable(const QString& text)
{
    // A non-empty scheme must come before "://" and equal, ignoring case, the protocol TUrl
    // parses, so "://host/f" and text TUrl reads another way are refused.
    const qsizetype scheme = text.indexOf(QLatin1String("://"));
    if (scheme <= 0 || text.left(scheme).toLower() != TUrl(text).Protocol)
        return false;
    const TUrl url(text);
    // Of the recognised schemes, only these three pass, and only with a non-empty host.
    const bool known = url.Protocol == QLatin1String("http") || url.Protocol == QLatin1String("https")
                       || url.Protocol == QLatin1String("ftp");
    return known && !url.Host.isEmpty();
}

TParsedGet Refused(const QString& error)
{
    // The optional is empty, which tells callers the arguments were refused.
    return {std::nullopt, error};
}

// Past this, a list's bad lines are counted, not listed: a binary file is no list.
constexpr int ListedBadLines = 10;

// The URLs of the list in name ("-": standard input); false with errors filled when
// it cannot be read or holds a bad line.
bool ReadUrlList(const QString& name, QStringList& urls, QStringList& errors)
{
    // "-" means standard input rather than a file named "-".
    const bool standardInput = name == QLatin1String("-");
    QFile file(name);
    const auto cannot = [&](const QString& why) {
        errors.append(QStringLiteral("cannot read the URL list %1: %2").arg(name, why));
        return false;
    };
    // A folder gets its own reason before any attempt to open it.
    if (!standardInput && QFileInfo(name).isDir())
        return cannot(QStringLiteral("it is a folder"));
    // Standard input is wrapped through its FILE handle instead of being opened by name.
    if (!(standardInput ? file.open(stdin, QIODevice::ReadOnly) : file.open(QIODevice::ReadOnly)))
        return cannot(file.errorString());
    const QString source = standardInput ? QStringLiteral("standard input") : name;
    // Success is judged by this list's own errors, so errors from an earlier -i do not fail this
    // one.
    const qsizetype before = errors.size();
    // Read as UTF-8; good URLs are appended even when other lines are bad.
    urls += ParseUrlList(QString::fromUtf8(file.readAll()), source, errors);
    // A read error that shows only after reading turns the result into a failure.
    if (file.error() != QFileDevice::NoError)
        return cannot(file.errorString());
    return errors.size() == before;
}
}

QStringList ParseUrlList(const QString& text, const QString& source, QStringList& errors)
{
    QStringList urls;
    int lineNumber = 0, bad = 0;
    // Only the newline splits; trimming then removes a trailing carriage return, so lists with
    // CRLF line ends work.
    for (QStringView line : QStringView(text).split(u'\n')) {
        // Counted before skipping, so blank and comment lines keep the reported numbers equal to
        // the file's own.
        ++lineNumber;
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const QString url = line.toString();
        if (Fetchable(url)) {
            urls.append(url);
        } else if (++bad <= ListedBadLines) {
            errors.append(QStringLiteral("%1 line %2: not an http, https or ftp URL: %3").arg(source).arg(lineNumber).arg(url));
        }
    }
    // For example, 25 bad lines give ten line messages and then "15 more lines that are no URL".
    if (bad > ListedBadLines)
        errors.append(QStringLiteral("%1: %2 more lines that are no URL").arg(source).arg(bad - ListedBadLines));
    return urls;
}

TParsedGet ParseGetArguments(const QStringList& arguments, const QString& defaultFolder)
{
    TGetOptions options;
    QString folder, partsText;
    QStringList listErrors;
    bool optionsEnd = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // A lone "-" and every argument after "--" are taken as URLs here and checked with the
        // rest after the loop.
        if (optionsEnd || !argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("-")) {
            options.Urls.append(argument);
            continue;
        }
        if (argument == QLatin1String("--")) {
            optionsEnd = true;
        } else if (argument == QLatin1String("-q")) {
            options.Quiet = true;
        } else if (argument == QLatin1String("--no-mirrors")) {
            options.NoMirrors = true;
            // LocalOnly names options a hand-over cannot pass on; HandOver reports them.
            options.LocalOnly.append(argument);
        } else if (argument == QLatin1String("-h") || argument == QLatin1String("--help")) {
            options.Help = true;
        } else if (argument == QLatin1String("-d") || argument == QLatin1String("-o")
                   || argument == QLatin1String("-n") || argument == QLatin1String("-i")
                   || argument == QLatin1String("--checksum")) {
            // The next argument is the value even if it starts with a dash, so "-o -x" saves as
            // "-x".
            if (i + 1 >= arguments.size())
                return Refused(argument + " needs a value");
            const QString value = arguments[++i];
            if (argument == QLatin1String("-i")) {
                // Errors are gathered and the loop goes on, so -h after a bad list still prints
                // help.
                ReadUrlList(value, options.Urls, listErrors);
                continue; // its URLs are handed over like those of the command line
            }
            // A repeated -d, -o or -n keeps the last value.
            if (argument == QLatin1String("-d"))
                folder = value;
            else if (argument == QLatin1String("-o"))
                options.OutputFile = value;
            else if (argument == QLatin1String("-n"))
                partsText = value;
            else if (!(options.Checksum = ParseChecksum(value)))
                return Refused("--checksum takes sha-256=HEX, sha-1=HEX or md5=HEX with the whole digest in hex, not "
                               + value);
            // -i never reaches here, so only the other value options are noted as local-only.
            options.LocalOnly.append(argument);
        } else {
            return Refused("unknown option " + argument);
        }
    }
    // Help is returned before every later check, even with no URL.
    if (options.Help)
        return {options, {}};
    // List errors come before all other checks and are reported together.
    if (!listErrors.isEmpty())
        return Refused(listErrors.join(u'\n'));
    if (!folder.isEmpty() && !options.OutputFile.isEmpty())
        return Refused("-d and -o cannot be used together");
    if (options.Urls.isEmpty())
        return Refused("no URL given");
    if (!options.OutputFile.isEmpty() && options.Urls.size() > 1)
        return Refused("-o saves one URL; use -d for several");
    if (options.Checksum && options.Urls.size() > 1)
        return Refused("--checksum checks one download; give one URL");
    // For example, "-n 25" is refused as "-n takes a number of parts from 1 to 20, not 25".
    if (!partsText.isEmpty()) {
        bool ok = false;
        const int parts = partsText.toInt(&ok);
        if (!ok || parts < 1 || parts > MaxGetParts)
            return Refused(QStringLiteral("-n takes a number of parts from 1 to %1, not %2").arg(MaxGetParts).arg(partsText));
        options.Parts = parts;
    }
    // List lines were already filtered by Fetchable, so in practice this catches command-line
    // URLs.
    for (const QString& url : options.Urls) {
        if (!Fetchable(url))
            return Refused("not an http, https or ftp URL: " + url);
    }
    if (!options.OutputFile.isEmpty()) {
        const QFileInfo output(options.OutputFile);
        // A trailing slash is refused even if no such folder exists yet.
        if (options.OutputFile.endsWith(QLatin1Char('/')) || output.isDir())
            return Refused("-o names a file, not a folder: " + options.OutputFile + " (use -d)");
        // The folder of -o becomes Folder, which the session creates and checks before fetching.
        options.OutputFile = output.absoluteFilePath();
        options.Folder = output.absolutePath();
    } else {
        // cleanPath drops "." and ".." and a trailing slash, so "dl/" and "dl" give the same
        // Folder, which SameTarget compares as text.
        options.Folder = QDir::cleanPath(QFileInfo(folder.isEmpty() ? defaultFolder : folder).absoluteFilePath());
    }
    return {options, {}};
}
