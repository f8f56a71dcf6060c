// The main window's options command: the options dialog and the settings applied
// after it.
#include "ui/Form_Main.h"

#include "coordination/Prompter.h"
#include "platform/base/Guard.h"
#include "records/Settings.h"
#include "ui/CategoriesTree.h"
#include "ui/DownloadListView.h"
#include "ui/Form_Configuration.h"
#include "ui/MainStatusBar.h"
#include "ui/translation/Translator.h"

// Three things are snapshotted before the dialog opens: the language setting, the stored
// translation file name and the translator's loaded language. Cancel restores all three; OK
// applies the options instead.
void TForm_Main::OptionsCommand(int page)
{
    Guarded("procedure TForm_Main.Options1Click(Sender: TObject)", [&] {
        // A language tried in the dialog is in use at once; Cancel puts the old one back.
        const QString language = Read(Setting::CurrentLanguage);
        // Read raw from the Options group with an empty default, so Cancel writes back exactly
        // what was stored.
        const QString languageFile = ReadString(QStringLiteral("Options"), QString::fromLatin1(Setting::TranslationFile.Name), QString());
        TTranslator* translator = Translator();
        // With no translator, a default TLanguage is kept and nothing is restored to it on Cancel.
        const TTranslator::TLanguage translation = translator ? translator->CurrentLanguage() : TTranslator::TLanguage();

        TConfigurationServices services;
        // The dial-up entries are fetched once, before the dialog opens, and stay a fixed list
        // while it is shown.
        if (Services.DialUpEntries)
            services.DialUpEntries = Services.DialUpEntries();
        services.SetDialUpEntry = Services.SetDialUpEntry;
        TForm_Configuration dialog(*System, std::move(services), this);
        // With page -1 no page is selected, and the dialog shows its last page.
        if (page >= 0)
            dialog.SelectPage(page);
        if (dialog.exec() != QDialog::Accepted) {
            Write(Setting::CurrentLanguage, language);
            Write(Setting::TranslationFile, languageFile);
            if (translator)
                translator->RestoreLanguage(translation);
            return;
        }
        ApplyOptions();
        // Compared against the snapshot, so only a language that changed on this OK asks about a
        // restart. ExitCommand may still ask about running downloads.
        if (Read(Setting::CurrentLanguage) != language
            && AskYesNo(Translate(QStringLiteral("You have changed the language and")) + QStringLiteral(" Corvane ")
                            + Translate(QStringLiteral("needs to be restarted for the new settings to work. Exit now?"))))
            ExitCommand();
    });
}

// Everything the dialog changed that the window and the services hold applies now.
void TForm_Main::ApplyOptions()
{
    Guarded("procedure TForm_Main.ApplyOptions", [&] {
        // The services re-read their settings first, then the window's own parts are refreshed.
        if (Services.OptionsApplied)
            Services.OptionsApplied();
        UpdateTrayIcon();
        ApplyTrayProgressSetting();
        LoadColorSettingsFromRegistry();
        if (List) {
            List->DrawGridLines(Read(Setting::GridLines));
            List->ApplyColorTheme();
            // Repaints the visible rows so the new colours and grid lines show at once.
            List->viewport()->update();
        }
        if (Tree)
            Tree->ApplyColorTheme();
        UpdateStatusBar();
    });
}
