// corvane_options dialog [--languages N] [--lines L]
// corvane_options move [--downloads N] [--folder DIR] [--target DIR]
// "dialog": the time from creating the options dialog to its first paint done, with N
// language files (default 30) of L translated lines each (default 1500) in the
// Translations folder. "move": the time MoveDownloadFiles takes for N downloads
// (default 1000: a record file, four part files and a join journal each) from DIR to
// TARGET (default both under /tmp, one file system). Everything lives in a temporary
// CORVANE_HOME that is removed afterwards.
#include "coordination/DownloadSystem.h"
#include "coordination/PartialFolderMove.h"
#include "records/Settings.h"
#include "ui/Form_Configuration.h"
#include "ui/translation/Translator.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

namespace {
QString Option(const QStringList& arguments, const QString& name, const QString& fallback)
{
    const qsizetype at = arguments.indexOf(name);
    return at >= 0 && at + 1 < arguments.size() ? arguments[at + 1] : fallback;
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
}

int Dialog(int languages, int lines)
{
    const QString folder = TranslationsFolder();
    QDir().mkpath(folder);
    for (int language = 0; language < languages; ++language) {
        QByteArray text = "Language=Language " + QByteArray::number(language) + "\r\nAuthor=Bench\r\n# FILE INFO END\r\n";
        for (int line = 0; line < lines; ++line)
            text += "English text number " + QByteArray::number(line) + "\r\nTranslated text " + QByteArray::number(line) + "\r\n";
        WriteFile(folder + QStringLiteral("lang%1.cvt").arg(language), text);
    }
    CreateTranslator(folder);
    TDownloadSystem system;
    QElapsedTimer timer;
    timer.start();
    TForm_Configuration dialog(system, {});
    dialog.show();
    QApplication::processEvents();
    const qint64 ms = timer.elapsed();
    std::printf("options dialog shown in %lld ms with %d language files of %d lines\n", ms, languages, lines);
    return 0;
}

int Move(int downloads, const QString& from, const QString& to)
{
    QDir().mkpath(from);
    const QByteArray part(4096, 'p');
    for (int download = 0; download < downloads; ++download) {
        const QString base = from + QStringLiteral("/%1").arg(download, 8, 10, QLatin1Char('0'));
        WriteFile(base + ".dat", "[Options]\r\nURL=http://example.org/file\r\n");
        for (const char* suffix : {".0", ".1000", ".2000", ".3000", ".built"})
            WriteFile(base + suffix, part);
    }
    QElapsedTimer timer;
    timer.start();
    const TFolderMoveResult result = MoveDownloadFiles(from, to);
    const qint64 ms = timer.elapsed();
    if (!result.Moved) {
        std::fprintf(stderr, "move failed: %s\n", qPrintable(result.Error));
        return 1;
    }
    std::printf("moved %d files of %d downloads in %lld ms\n", result.Files, downloads, ms);
    return 0;
}
}

int main(int argc, char** argv)
{
    QTemporaryDir home(QDir::tempPath() + "/corvane-options-XXXXXX");
    qputenv("CORVANE_HOME", home.path().toLocal8Bit());
    QApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.value(1) == QStringLiteral("dialog"))
        return Dialog(Option(arguments, "--languages", "30").toInt(), Option(arguments, "--lines", "1500").toInt());
    if (arguments.value(1) == QStringLiteral("move"))
        return Move(Option(arguments, "--downloads", "1000").toInt(), Option(arguments, "--folder", home.path() + "/old"),
                    Option(arguments, "--target", home.path() + "/new"));
    std::fprintf(stderr, "usage: corvane_options dialog [--languages N] [--lines L] | move [--downloads N] [--folder DIR] [--target DIR]\n");
    return 2;
}
