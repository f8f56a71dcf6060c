/*
 * Helpers for paths, byte counts, times and temporary names. GetTempFileName draws names until
 * NameTaken finds no bare file, record or first part of that name in the folder and no match in a
 * per-folder cache, then MarkTaken adds the drawn name to the cache. The cache is filled by one
 * directory listing per folder, on first use, under a mutex shared by all threads. The time
 * helpers convert between seconds and "H:MM:SS"; the byte helper picks a unit for display.
 */
#include "records/GeneralFunctions.h"

#include "platform/base/Guard.h"
#include "records/StatusTexts.h"
#include "records/core/UrlSplit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRandomGenerator>
#include <cstring>
#include <dirent.h>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>

namespace {
constexpr qint64 KiB = 1024;
constexpr qint64 MiB = 1024 * KiB;
constexpr qint64 GiB = 1024 * MiB;

bool IsDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Two decimal digits at position at, or -1.
int TwoDigits(const QString& text, qsizetype at)
{
    // Bounds are checked before indexing; "1:2x:00" gives -1 for the minutes.
    if (at + 2 > text.size() || !IsDigit(text[at]) || !IsDigit(text[at + 1]))
        return -1;
    return text[at].digitValue() * 10 + text[at + 1].digitValue();
}

bool StartsWithIgnoringCase(const char* entry, const QByteArray& prefix)
{
    for (const char c : prefix)
        if (static_cast<unsigned char>(c) >= 0x80)
            return QFile::decodeName(entry).startsWith(QFile::decodeName(prefix), Qt::CaseInsensitive);
    return qstrnicmp(entry, prefix.constData(), size_t(prefix.size())) == 0;
}

// The names (lower case, up to the first dot) of a folder's files when this process first
// drew a temp name there, and every name drawn since: an earlier run's leftovers are
// found without listing the folder, which holds every download's files, for each new one.
struct TTakenNames {
    // Guards ByFolder, which is keyed by the folder path with its trailing slash.
    std::mutex Lock;
    std::map<QString, std::set<QByteArray>> ByFolder;
};

TTakenNames& TakenNames()
{
    static TTakenNames* const names = new TTakenNames; // kept for threads still ending at exit
    return *names;
}

std::set<QByteArray> NamesIn(const QString& folder)
{
    std::set<QByteArray> names;
    // A folder that cannot be opened gives an empty set, treated as having no leftovers.
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        const char* dot = std::strchr(entry->d_name, '.');
        // "AB12.dat" is kept as "AB12"; a name starting with a dot, "." and ".." included, becomes
        // empty and is skipped.
        const QByteArray name(entry->d_name, dot ? dot - entry->d_name : qsizetype(std::strlen(entry->d_name)));
        if (!name.isEmpty())
            names.insert(QFile::encodeName(QFile::decodeName(name).toLower()));
    }
    ::closedir(dir);
    return names;
}

// A file "name" or "name.<anything>" in folder, letter case ignored: one listed when this
// process first looked, one it drew itself, or the file, record or first part of a download
// another instance began since.
bool NameTaken(const QString& folder, const QString& name)
{
    // These file checks run on every call, catching files created after the cache was filled.
    for (const QString& file : {name, name + QStringLiteral(".dat"), name + QStringLiteral(".0")})
        if (QFileInfo::exists(folder + file))
            return true;
    TTakenNames& taken = TakenNames();
    std::lock_guard lock(taken.Lock);
    // first is true only for a folder not seen before, so each folder is listed once, under the
    // lock.
    auto [names, first] = taken.ByFolder.try_emplace(folder);
    if (first)
        names->second = NamesIn(folder);
    return names->second.contains(QFile::encodeName(name.toLower()));
}

void MarkTaken(const QString& folder, const QString& name)
{
    TTakenNames& taken = TakenNames();
    std::lock_guard lock(taken.Lock);
    taken.ByFolder[folder].insert(QFile::encodeName(name.toLower()));
}

QString Decimals(double value)
{
    QLocale locale;
    // Without a group separator 1234.5 stays "1234.50"; the decimal mark follows the locale.
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(value, 'f', 2);
}
}

QString WithTrailingBackslash(const QString& path)
{
    // Only '/' is checked: "a/b" gives "a/b/", and an empty path gives "/".
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

bool CopyFileIfAbsent(const QString& source, const QString& destination)
{
    bool copied = false;
    Guarded("function CopyFileIfAbsent(Source, Destination: string): boolean", [&] {
        // An existing destination is left alone and the result is false.
        if (!QFileInfo::exists(destination))
            copied = QFile::copy(source, destination);
    });
    return copied;
}

QString SystemTempFolder()
{
    QString folder;
    Guarded("function SystemTempFolder: string", [&] { folder = WithTrailingBackslash(QDir::tempPath()); });
    return folder;
}

qint64 FileSizeOf(const QString& name)
{
    QFile file(name);
    // Throws instead of returning a sentinel, so callers must catch.
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot open " + name.toStdString() + ": " + file.errorString().toStdString());
    return file.size();
}

QString GenerateRandomAlphaNums(int count)
{
    QString result;
    Guarded("function GenerateRandomAlphaNums(NumberOfAlphaNums: integer): string", [&] {
        for (int i = 0; i < count; ++i) {
            // bounded(42) gives 0 to 41, so codes 48 to 89; codes 58 to 64 fall between '9' and
            // 'A' and move up by 7, so 60 becomes 67, 'C'.
            int code = 48 + int(QRandomGenerator::global()->bounded(42));
            if (code > '9' && code < 'A')
                code += 7;
            result += QChar(code);
        }
    });
    return result;
}

QString GetTempFileName(const QString& tempDir)
{
    return GetTempFileName(tempDir, [] { return GenerateRandomAlphaNums(8); });
}

QString GetTempFileName(const QString& tempDir, const std::function<QString()>& drawName)
{
    QString result;
    Guarded("function GetTempFileName(TempDir: string): string", [&] {
        const QString folder = WithTrailingBackslash(tempDir);
        // If the folder cannot be made, the result is empty.
        if (!QDir().mkpath(folder))
            return;
        QString name;
        do
            name = drawName();
        while (NameTaken(folder, name));
        // Marked at once, so a later draw in this process avoids it even before any file exists.
        MarkTaken(folder, name);
        result = folder + name;
    });
    return result;
}

QString SecondsToTimeString(qint64 seconds)
{
    // Negative seconds give this fixed text, not a time.
    if (seconds < 0)
        return QStringLiteral("Number out of range");
    const QLatin1Char zero('0');
    // Hours are not capped: 360000 seconds gives "100:00:00".
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, zero)
        .arg(seconds % 3600 / 60, 2, 10, zero)
        .arg(seconds % 60, 2, 10, zero);
}

// Hours are all the leading digits, so times of 100 hours and more read back whole.
qint64 TimeStringToSeconds(const QString& text)
{
    qint64 result = 0;
    Guarded("function TimeStringToSeconds(Text: string): integer", [&] {
        qsizetype hourDigits = 0;
        // Example "100:00:05": three hour digits, minutes at 4, seconds at 7, giving 360005; the
        // separator characters themselves are not checked.
        while (hourDigits < text.size() && hourDigits < 12 && IsDigit(text[hourDigits]))
            ++hourDigits;
        // No leading digit, like any other failure, gives 0, the same as "0:00:00".
        if (hourDigits < 1)
            return;
        const int minutes = TwoDigits(text, hourDigits + 1);
        const int seconds = TwoDigits(text, hourDigits + 4);
        if (minutes < 0 || seconds < 0)
            return;
        result = text.left(hourDigits).toLongLong() * 3600 + minutes * 60 + seconds;
    });
    return result;
}

QString BytesToPresentableString(qint64 bytes)
{
    QString result;
    Guarded("function BytesToPresentableString(n: integer): string", [&] {
        if (bytes == -1)
            result = StatusTexts().Unknown;
        else if (bytes > GiB)
            result = Decimals(double(bytes) / GiB) + QStringLiteral(" GB");
        else if (bytes > MiB)
            result = Decimals(double(bytes) / MiB) + QStringLiteral(" MB");
        else if (bytes > KiB)
            result = QString::number(qRound64(double(bytes) / KiB)) + QStringLiteral(" kB");
        else
            result = QString::number(bytes) + QStringLiteral(" B");
    });
    return result;
}

QString DecodeSpaces(const QString& text)
{
    QString result = text;
    // Only "%20" is decoded; other escapes stay as they are.
    return result.replace(QStringLiteral("%20"), QStringLiteral(" "));
}

QString GetUniqueFileName(const QString& path, const TFileNameInUse& inUse)
{
    QString result;
    Guarded("function GetUniqueFileName(Path: string): string", [&] {
        const auto taken = [&](const QString& name) { return QFileInfo::exists(name) || (inUse && inUse(name)); };
        const QString extension = QString::fromStdString(ExtractFileExt(path.toStdString()));
        // "a.txt" is tried as "a(1).txt", "a(2).txt" and so on until neither the disk nor the
        // optional inUse callback claims it.
        const QString base = path.left(path.size() - extension.size());
        QString candidate = path;
        for (int i = 1; taken(candidate); ++i)
            candidate = base + QLatin1Char('(') + QString::number(i) + QLatin1Char(')') + extension;
        result = candidate;
    });
    return result;
}

QString PadNumber(qint64 number, int width)
{
    // width is a minimum: 7 at width 3 gives "007", and longer numbers are not cut.
    return QStringLiteral("%1").arg(number, width, 10, QLatin1Char('0'));
}

bool IsPartFileName(const QString& name)
{
    // Everything after the first dot must be digits: "x.12" and "x." pass, "x.dat" and "x.1.2" do
    // not.
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot < 0)
        return false;
    for (qsizetype i = dot + 1; i < name.size(); ++i) {
        if (!IsDigit(name[i]))
            return false;
    }
    return true;
}
