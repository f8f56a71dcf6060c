/*
 * Keeps the program's single translator and its language folder, and copies shipped language files
 * into the user's folder. The translator holds the loaded TTranslation behind a shared pointer. A
 * TLanguage taken by CurrentLanguage therefore keeps an older translation alive and can be put
 * back after LoadLanguage replaced it. Translator, CreateTranslator and DestroyTranslator share
 * one function-local static pointer, and the free Translate returns the text untouched whenever it
 * is null.
 */
#include "ui/translation/Translator.h"

#include "platform/base/Guard.h"
#include "platform/base/Paths.h"
#include "platform/base/ProgramLayout.h"
#include "platform/ini/AtomicFile.h"
#include "ui/translation/Translation.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
const QStringList LanguageFiles{QStringLiteral("*.cvt")};

std::unique_ptr<TTranslator>& Instance()
{
    static std::unique_ptr<TTranslator> instance;
    return instance;
}

QString WithSlash(const QString& folder)
{
    // Folders are joined to file names by plain concatenation here, so each one must end in a
    // slash.
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

QStringList LanguageFilesIn(const QString& folder)
{
    // Regular files only, sorted by name, so listing and installing go in a fixed order.
    return QDir(folder).entryList(LanguageFiles, QDir::Files, QDir::Name);
}

QDate DateOf(const QString& path)
{
    // Reads only the header; a missing Date, or one not in ISO form, gives an invalid date.
    return QDate::fromString(TTranslation::HeaderOf(path).Date.trimmed(), Qt::ISODate);
}

// The user's copy is replaced only by a shipped file of a later date, so new texts of
// an update arrive while a copy the user edited (and dated) keeps the edits.
bool ShippedIsNewer(const QString& shipped, const QString& copy)
{
    const QDate shippedDate = DateOf(shipped), copyDate = DateOf(copy);
    // Equal dates, or an undated file on either side, leave the copy in place; only a strictly
    // later shipped date replaces it.
    return shippedDate.isValid() && copyDate.isValid() && shippedDate > copyDate;
}
}

TTranslator::TTranslator(const QString& folder)
    : FolderPath(WithSlash(folder))
{
    // A failed mkpath is not reported here; GetLanguages then returns no value.
    Guarded("constructor TTranslator.Create(Folder: string)", [&] { QDir().mkpath(FolderPath); });
}

std::optional<QStringList> TTranslator::GetLanguages() const
{
    std::optional<QStringList> languages;
    Guarded("function TTranslator.GetLanguages: TStringList", [&] {
        // No value means no folder, and an empty list means a folder without language files.
        if (!QFileInfo(FolderPath).isDir())
            return;
        languages.emplace();
        for (const QString& name : LanguageFilesIn(FolderPath))
            languages->append(TTranslation::HeaderOf(FolderPath + name).Language + QLatin1Char('\t') + name);
    });
    return languages;
}

bool TTranslator::LoadLanguage(const QString& fileName)
{
    bool loaded = false;
    Guarded("function TTranslator.LoadLanguage(FileName: string): boolean", [&] {
        const QString path = FolderPath + fileName;
        // An empty name would make path the folder itself, which is not a file.
        if (fileName.isEmpty() || !QFileInfo(path).isFile())
            return;
        // The file exists at this point, so true follows even when it cannot be read; the new
        // translation is then empty and every text shows in English.
        Translation = std::make_shared<const TTranslation>(path);
        TranslationFileName = fileName;
        loaded = true;
    });
    return loaded;
}

void TTranslator::RestoreLanguage(TLanguage language)
{
    Translation = std::move(language.Translation);
    TranslationFileName = std::move(language.FileName);
}

QString TTranslator::Translate(const QString& text) const
{
    return Translation ? Translation->Translate(text) : text;
}

TTranslator* Translator()
{
    return Instance().get();
}

TTranslator& CreateTranslator(const QString& folder)
{
    // Replacing an existing translator destroys it, so pointers taken earlier from Translator()
    // dangle.
    Instance() = std::make_unique<TTranslator>(folder);
    return *Instance();
}

void DestroyTranslator()
{
    Instance().reset();
}

QString Translate(const QString& text)
{
    const TTranslator* translator = Translator();
    return translator ? translator->Translate(text) : text;
}

QString TranslationsFolder()
{
    return QString::fromStdString(DataFolder()) + QStringLiteral("Translations/");
}

QString ShippedTranslationsFolder()
{
    return QString::fromStdString(ProgramLayout().Shipped) + QStringLiteral("Translations/");
}

int InstallShippedTranslations(const QString& shipped, const QString& target)
{
    int copied = 0;
    Guarded("procedure InstallShippedTranslations", [&] {
        const QString from = WithSlash(shipped), to = WithSlash(target);
        const QStringList names = LanguageFilesIn(from);
        // With nothing shipped, or a target that cannot be created, 0 is returned and nothing is
        // touched.
        if (names.isEmpty() || !QDir().mkpath(to))
            return;
        for (const QString& name : names) {
            const bool present = QFileInfo::exists(to + name);
            // A file missing from the target is always copied; a present one only when
            // ShippedIsNewer.
            if (present && !ShippedIsNewer(from + name, to + name))
                continue;
            QFile source(from + name);
            // A file counts only when it opened and the write reported success; a failure skips it
            // and the loop goes on.
            if (source.open(QIODevice::ReadOnly) && WriteFileAtomically(to + name, source.readAll(), 0644))
                ++copied;
        }
    });
    return copied;
}
