#pragma once
#include <QString>

// Every question, message box and file picker of the program goes through one
// prompter, so tests answer them. The GUI installs one that shows modal dialogs (a
// nested event loop in which downloads go on, finish and free their records: code
// that asked re-finds what it held after the answer). Without an installed prompter
// nothing is shown and every question gets its cautious answer (No, Cancel, no path).
enum class TPromptIcon { Information, Warning, Error, Question };
enum class TPromptButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class TPromptAnswer { Ok, Cancel, Yes, No };

class IPrompter {
public:
    virtual ~IPrompter() = default;
    // A message box with the caption "Corvane".
    virtual TPromptAnswer Ask(const QString& text, TPromptButtons buttons, TPromptIcon icon) = 0;
    // An existing folder, or "" when the user cancelled.
    virtual QString ChooseFolder(const QString& caption, const QString& startFolder) = 0;
    // A file to open, or "" when the user cancelled. filter as QFileDialog takes it.
    virtual QString ChooseFile(const QString& caption, const QString& startFolder, const QString& filter) = 0;
    // A file to save to, starting at startPath (a folder and a proposed name), or ""
    // when the user cancelled. An existing file is not questioned here: the caller asks.
    // defaultSuffix (no dot) is added to a name typed without one.
    virtual QString ChooseSaveFile(const QString& caption, const QString& startPath, const QString& filter,
                                   const QString& defaultSuffix);
};

IPrompter& Prompter();
// Installs the program's prompter (not owned); nullptr restores the cautious one.
void SetPrompter(IPrompter* prompter);

// Shorthands for the common cases.
bool AskYesNo(const QString& text, TPromptIcon icon = TPromptIcon::Question);
void ShowMessage(const QString& text, TPromptIcon icon = TPromptIcon::Information);
