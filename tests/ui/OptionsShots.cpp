// options_shots OUTDIR [LANGUAGE SUFFIX]: renders each page of the options dialog,
// loaded from the settings of the CORVANE_HOME it runs in, into
// OUTDIR/options-<n>-<page><SUFFIX>.png, in the language of that language file when one
// is given (scripts/screenshots runs it under Xvfb with its fixture home).
#include "coordination/DownloadSystem.h"
#include "ui/Form_Configuration.h"
#include "ui/translation/Translator.h"

#include <QApplication>
#include <QListWidget>
#include <QPixmap>
#include <cstdio>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: options_shots OUTDIR\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    TTranslator& translator = CreateTranslator(TranslationsFolder());
    const QString suffix = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    if (argc > 2 && !translator.LoadLanguage(QString::fromLocal8Bit(argv[2]))) {
        std::fprintf(stderr, "options_shots: no language file %s in %s\n", argv[2], qPrintable(translator.Folder()));
        return 2;
    }
    TDownloadSystem system;
    TForm_Configuration dialog(system, {{"provider-dsl", "mobile-backup"}, {}});
    dialog.show();
    QApplication::processEvents();
    auto* pages = dialog.findChild<QListWidget*>(QStringLiteral("TreeView1"));
    for (int page = 0; page < pages->count(); ++page) {
        pages->setCurrentRow(page);
        QApplication::processEvents();
        QString name = TConfigurationPages::PageCaptions()[page].toLower();
        name.replace(QLatin1Char('/'), QLatin1Char('-')).replace(QLatin1Char(' '), QLatin1Char('-'));
        const QString file = out + QStringLiteral("/options-%1-%2%3.png").arg(page + 1, 2, 10, QLatin1Char('0')).arg(name, suffix);
        if (!dialog.grab().save(file))
            return 1;
        std::printf("wrote %s\n", qPrintable(file));
    }
    dialog.reject();
    return 0;
}
