#pragma once
#include "coordination/Prompter.h"

class QWidget;

// The prompter of the windowed program: message boxes captioned "Corvane" and the
// desktop's file dialogs, modal to the whole program, over the active window.
// Installs itself for its lifetime.
class TGuiPrompter final : public IPrompter {
public:
    TGuiPrompter();
    ~TGuiPrompter() override;
    TGuiPrompter(const TGuiPrompter&) = delete;
    TGuiPrompter& operator=(const TGuiPrompter&) = delete;

    TPromptAnswer Ask(const QString& text, TPromptButtons buttons, TPromptIcon icon) override;
    QString ChooseFolder(const QString& caption, const QString& startFolder) override;
    QString ChooseFile(const QString& caption, const QString& startFolder, const QString& filter) override;
    QString ChooseSaveFile(const QString& caption, const QString& startPath, const QString& filter,
                           const QString& defaultSuffix) override;

private:
    static QWidget* Parent();
};
