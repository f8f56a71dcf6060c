/*
 * Asks the translated abort question; true means Yes.
 */
#include "ui/AbortQuestion.h"

#include "coordination/Prompter.h"
#include "ui/translation/Translator.h"

bool ConfirmAbortDownload()
{
    return AskYesNo(Translate(QStringLiteral("Are you sure you want to abort the download?")));
}
