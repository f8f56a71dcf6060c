/*
 * Runs zip extractions in the background for the UI: one path asks for a folder and extracts
 * there, the other extracts into a fresh private cache folder and opens the named setup file
 * inside it. TExtractions owns each running TZipExtraction until its OnExtracted callback fires,
 * then drops the job before calling the caller's handler. That handler shows a failure, opens the
 * extracted folder, reports where the files went, or opens the setup file. RunningExtractions
 * counts jobs still owned, and WaitForExtractions waits on the extraction threads.
 */
#include "ui/ArchiveExtraction.h"

#include "coordination/Prompter.h"
#include "engine/ZipExtraction.h"
#include "platform/base/Guard.h"
#include "ui/FileOpener.h"
#include "ui/translation/Translator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {
// The running extractions, a child of the application so they stop (and take back
// their partial files) when it goes.
class TExtractions : public QObject {
public:
    using QObject::QObject;

    static TExtractions& Instance()
    {
        // QPointer goes null if the application deletes the object, so a later call creates a
        // fresh one instead of using a freed one.
        static QPointer<TExtractions> instance;
        if (!instance)
            instance = new TExtractions(QCoreApplication::instance());
        return *instance;
    }

    void Start(const QString& archive, const QString& folder, std::function<void(const TExtractResult&)> done)
    {
        Jobs.push_back(std::make_unique<TZipExtraction>(archive, folder, nullptr));
        TZipExtraction* job = Jobs.back().get();
        // Erasing the job destroys this lambda and its captured done, so the handler is copied to
        // a local before the erase and called only after it.
        job->OnExtracted = [this, job, done = std::move(done)](const TExtractResult& result) {
            const auto handler = done; // the job and its handler go first
            std::erase_if(Jobs, [job](const auto& owned) { return owned.get() == job; });
            handler(result);
        };
    }

    // Counts jobs whose completion callback has not yet run.
    int Running() const { return int(Jobs.size()); }

private:
    std::vector<std::unique_ptr<TZipExtraction>> Jobs;
};

void ShowFailure(const QString& archive, const TExtractResult& result)
{
    ShowMessage(Translate(QStringLiteral("Couldn't extract")) + QLatin1Char(' ') + archive + QStringLiteral(":\n")
                    + ExtractFailureText(result),
                TPromptIcon::Error);
}

QString PrivateCacheFolder()
{
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/corvane";
    if (!QDir().mkpath(cache))
        return {};
    QByteArray pattern = QFile::encodeName(cache + "/extract-XXXXXX");
    // mkdtemp replaces the XXXXXX in place; an empty result means either the cache folder or the
    // temporary one could not be made.
    if (!::mkdtemp(pattern.data())) // made 0700
        return {};
    return QFile::decodeName(pattern);
}
}

bool ChooseFolderAndExtract(const QString& archive, TAfterExtract after)
{
    // Stays false when no folder is chosen or Guarded stops the body before the choice.
    bool chosen = false;
    Guarded("procedure TForm_Main.Extract1Click(Sender: TObject)", [&] {
        const QString folder =
            Prompter().ChooseFolder(Translate(QStringLiteral("Extract to")), QFileInfo(archive).absolutePath());
        if (folder.isEmpty())
            return;
        chosen = true;
        ExtractArchive(archive, folder, after);
    });
    return chosen;
}

void ExtractArchive(const QString& archive, const QString& folder, TAfterExtract after)
{
    Guarded("procedure ExtractAllFromZipFile(ZipFile, Directory: string)", [&] {
        // archive and after are copied into the handler, since it runs after this call has
        // returned.
        TExtractions::Instance().Start(archive, folder, [archive, after](const TExtractResult& result) {
            if (!result.Ok())
                return ShowFailure(archive, result);
            // The handler uses the folder the result names rather than the chosen one.
            const QString extracted = QFile::decodeName(QByteArray::fromStdString(result.Folder));
            if (after == TAfterExtract::OpenFolder)
                FileOpener().Open(extracted);
            else
                ShowMessage(Translate(QStringLiteral("File(s) extracted to:")) + QLatin1Char(' ') + extracted);
        });
    });
}

bool ExtractAndInstall(const QString& archive, const QString& setupName)
{
    bool started = false;
    Guarded("procedure ExtractAllAndRun(ZipFile, FileToRun: string)", [&] {
        const QString folder = PrivateCacheFolder();
        if (folder.isEmpty()) {
            ShowMessage(Translate(QStringLiteral("Couldn't create a folder to extract into")), TPromptIcon::Error);
            return;
        }
        started = true;
        // On failure rmdir removes the temporary folder only if it is empty.
        TExtractions::Instance().Start(archive, folder, [archive, folder, setupName](const TExtractResult& result) {
            if (!result.Ok()) {
                QDir().rmdir(folder);
                return ShowFailure(archive, result);
            }
            const QString extracted = QFile::decodeName(QByteArray::fromStdString(result.Folder));
            // A setup name with backslashes is turned into a relative path, so "bin\setup.exe"
            // becomes "<extracted>/bin/setup.exe".
            FileOpener().Open(extracted + QLatin1Char('/') + QString(setupName).replace(QLatin1Char('\\'), QLatin1Char('/')));
        });
    });
    // True means the extraction was started, not that it succeeded.
    return started;
}

int RunningExtractions()
{
    return TExtractions::Instance().Running();
}

bool WaitForExtractions(int timeoutMs)
{
    // Waits on the extraction threads, not on the job list.
    return TZipExtraction::WaitForThreads(timeoutMs);
}
