#include "coordination/PathChecks.h"

#include "coordination/DownloadSystem.h"
#include "coordination/Prompter.h"
#include "records/GeneralFunctions.h"
#include "records/LocalDownloadinfo.h"
#include "records/Settings.h"
#include "records/StatusTexts.h"
#include "ui/translation/Translator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <unistd.h>

QString AbsoluteFolder(const QString& folder)
{
    if (folder.startsWith(QLatin1Char('/')))
        return QDir::cleanPath(folder);
    return QDir::cleanPath(WithTrailingBackslash(Read(Setting::DefaultDownloadDirectory)) + folder);
}

std::optional<QString> EnsureFolder(const QString& folder, QString* error)
{
    const QString path = AbsoluteFolder(folder);
    if (QFileInfo(path).isDir())
        return path;
    if (!AskYesNo(Translate(QStringLiteral("The directory")) + QLatin1Char(' ') + path + QLatin1Char(' ')
                  + Translate(QStringLiteral("doesn't exist. Do you want to create it?"))))
        return std::nullopt;
    if (QDir().mkpath(path) && QFileInfo(path).isDir())
        return path;
    if (error)
        *error = Translate(QStringLiteral("The directory couldn't be created."));
    return std::nullopt;
}

QString MergeExtensions(const QString& extensions, const QString& added)
{
    QString merged = extensions;
    for (const QString& word : added.trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // A word inside another (two letters of a three-letter extension) counts as there.
        if (!merged.contains(word))
            merged += QLatin1Char(' ') + word;
    }
    return merged.trimmed().toLower();
}

namespace {
// Another download that is not done already saves to this name. record is only
// compared, never read: it may have gone.
bool UsedByAnother(const TDownloadSystem& system, const TLocalDownloadinfo* record, const QString& path)
{
    for (const TLocalDownloadinfo* other : system.Records()) {
        if (other != record && other->LocalFileName == path && other->Status() != StatusTexts().Done)
            return true;
    }
    return false;
}

QString Quoted(const QString& path)
{
    return QLatin1Char('"') + path + QLatin1Char('"');
}

// The download can write the file: the folder takes new files (the finished download
// is renamed into it) and an existing file may be written. Nothing is created,
// opened or truncated to find out.
bool Writable(const QString& folder, const QString& path)
{
    if (::access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0)
        return false;
    return !QFileInfo::exists(path) || ::access(QFile::encodeName(path).constData(), W_OK) == 0;
}
}

std::optional<QString> CheckSavePath(const TDownloadSystem& system, const TLocalDownloadinfo& record,
                                     const QString& typed)
{
    // The questions below run nested event loops in which the record may go: what is
    // needed of it is read now.
    const QString present = record.LocalFileName;
    const QString text = typed.trimmed();
    const qsizetype slash = text.lastIndexOf(QLatin1Char('/'));
    const QString name = text.mid(slash + 1);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) {
        ShowMessage(Translate(QStringLiteral("Please enter a valid filepath.")), TPromptIcon::Warning);
        return std::nullopt;
    }
    const QString folder = slash < 0 ? QString() : text.left(slash + 1);
    if (folder.isEmpty()) {
        // A bare name stays in the download's present folder, or goes into the default one.
        const QString presentFolder = present.left(present.lastIndexOf(QLatin1Char('/')) + 1);
        if (!presentFolder.isEmpty())
            return CheckSavePath(system, record, presentFolder + name);
    }
    QString error;
    const std::optional<QString> where = EnsureFolder(folder, &error);
    if (!where) {
        if (!error.isEmpty())
            ShowMessage(error, TPromptIcon::Warning);
        return std::nullopt;
    }
    const QString path = WithTrailingBackslash(*where) + name;
    if (path == present)
        return path;
    if (QFileInfo(path).isDir()) {
        ShowMessage(path + QLatin1Char(' ') + Translate(QStringLiteral("is a folder.")), TPromptIcon::Warning);
        return std::nullopt;
    }
    if (UsedByAnother(system, &record, path)) {
        ShowMessage(Translate(QStringLiteral("This file name is in use by another downloading process. Please choose "
                                             "another file name.")),
                    TPromptIcon::Warning);
        return std::nullopt;
    }
    if (!Writable(*where, path)) {
        ShowMessage(Translate(QStringLiteral("The file")) + QLatin1Char(' ') + Quoted(path) + QLatin1Char(' ')
                        + Translate(QStringLiteral("couldn't be opened for writing.")),
                    TPromptIcon::Warning);
        return std::nullopt;
    }
    // A file replaced is replaced only by the finished download: until then, and when
    // the download fails, it stays as it is.
    if (QFileInfo::exists(path)
        && !AskYesNo(Translate(QStringLiteral("The file")) + QLatin1Char(' ') + Quoted(path) + QLatin1Char(' ')
                     + Translate(QStringLiteral("already exists. Do you want to overwrite it?"))))
        return std::nullopt;
    return path;
}
