/*
 * Finds the mirrors listed for a URL in the mirror list file of the data folder, and puts the
 * shipped copy of that file in place. The list is made only after the file's text has been read,
 * so an unreadable file throws inside the guard before any list exists. InstallShippedMirrorList
 * gives false when the shipped path is no regular file, or when the target's folder cannot be
 * created.
 */
#include "records/MirrorListFile.h"

#include "platform/base/Guard.h"
#include "platform/base/Paths.h"
#include "platform/base/ProgramLayout.h"
#include "records/GeneralFunctions.h"
#include "records/TextLines.h"

#include <QDir>
#include <QFileInfo>
#include <stdexcept>

namespace {
const QLatin1String MirrorListName("mirrors.lst");
}

std::unique_ptr<TMirrorList> GetMirrors(const QString& url)
{
    std::unique_ptr<TMirrorList> mirrors;
    Guarded("function GetMirrors(URL: string): TMirrorList", [&] {
        const std::optional<QString> text = ReadTextFile(MirrorListPath());
        if (!text)
            throw std::runtime_error("the mirror list file cannot be read");
        mirrors = std::make_unique<TMirrorList>();
        // One mirror is added for each URL that MirrorUrlsFor picks out of the file's text for
        // this download's URL.
        for (const QString& mirrorUrl : MirrorUrlsFor(*text, url))
            mirrors->Add(new TFileMirror(mirrorUrl));
    });
    return mirrors;
}

QString MirrorListPath()
{
    return QString::fromStdString(DataFolder()) + MirrorListName;
}

QString ShippedMirrorListPath()
{
    return QString::fromStdString(ProgramLayout().Shipped) + MirrorListName;
}

bool InstallShippedMirrorList(const QString& shipped, const QString& target)
{
    bool copied = false;
    Guarded("function InstallShippedMirrorList(Shipped, Target: string): boolean", [&] {
        if (!QFileInfo(shipped).isFile() || !QDir().mkpath(QFileInfo(target).absolutePath()))
            return;
        copied = CopyFileIfAbsent(shipped, target);
    });
    return copied;
}
