/*
 * Keeps the installed prompter as a non-owning pointer and otherwise falls back to a built-in one
 * that shows nothing and gives the cautious answer. AskYesNo and ShowMessage go through whichever
 * prompter is current.
 */
#include "coordination/Prompter.h"

namespace {
class TCautiousPrompter final : public IPrompter {
public:
    TPromptAnswer Ask(const QString&, TPromptButtons buttons, TPromptIcon) override
    {
        // Ok-only boxes get Ok, yes/no questions get No and every other button set gets Cancel, so
        // AskYesNo is true only with an installed prompter.
        switch (buttons) {
        case TPromptButtons::Ok:
            return TPromptAnswer::Ok;
        case TPromptButtons::YesNo:
            return TPromptAnswer::No;
        default:
            return TPromptAnswer::Cancel;
        }
    }
    QString ChooseFolder(const QString&, const QString&) override { return {}; }
    QString ChooseFile(const QString&, const QString&, const QString&) override { return {}; }
};

TCautiousPrompter CautiousPrompter;
IPrompter* Installed = nullptr;
}

QString IPrompter::ChooseSaveFile(const QString&, const QString&, const QString&, const QString&)
{
    return {};
}

IPrompter& Prompter()
{
    return Installed ? *Installed : CautiousPrompter;
}

void SetPrompter(IPrompter* prompter)
{
    Installed = prompter;
}

bool AskYesNo(const QString& text, TPromptIcon icon)
{
    return Prompter().Ask(text, TPromptButtons::YesNo, icon) == TPromptAnswer::Yes;
}

void ShowMessage(const QString& text, TPromptIcon icon)
{
    Prompter().Ask(text, TPromptButtons::Ok, icon);
}
