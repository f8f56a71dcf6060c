/*
 * Answers prompts from a queue of scripted steps, checking each question's text against the step
 * and failing the test on unexpected or unanswered questions; every text shown is kept in order.
 */
#include "tests/support/ScriptedPrompter.h"

#include <gtest/gtest.h>

TScriptedPrompter::TScriptedPrompter()
{
    SetPrompter(this);
}

TScriptedPrompter::~TScriptedPrompter()
{
    SetPrompter(nullptr);
    // The message, including Steps.front(), is only built when the expectation fails, so it never
    // reads an empty queue.
    EXPECT_TRUE(Steps.empty()) << Steps.size() << " scripted answers were never asked for, the first: "
                               << Steps.front().textContains.toStdString();
}

bool TScriptedPrompter::TakeStep(const QString& text, TStep& step)
{
    ShownTexts << text;
    if (Steps.empty()) {
        ADD_FAILURE() << "unexpected question: " << text.toStdString();
        return false;
    }
    step = std::move(Steps.front());
    Steps.pop_front();
    // The step is consumed even when the text does not match, so one mismatch does not shift every
    // later answer.
    EXPECT_TRUE(text.contains(step.textContains))
        << "asked \"" << text.toStdString() << "\", expected one containing \"" << step.textContains.toStdString() << "\"";
    if (step.during)
        step.during();
    return true;
}

TPromptAnswer TScriptedPrompter::Ask(const QString& text, TPromptButtons buttons, TPromptIcon)
{
    TStep step;
    if (!TakeStep(text, step))
        return buttons == TPromptButtons::Ok ? TPromptAnswer::Ok : buttons == TPromptButtons::YesNo ? TPromptAnswer::No : TPromptAnswer::Cancel;
    return step.answer;
}

QString TScriptedPrompter::ChooseFolder(const QString& caption, const QString&)
{
    TStep step;
    return TakeStep(caption, step) ? step.path : QString();
}

QString TScriptedPrompter::ChooseSaveFile(const QString& caption, const QString& startPath, const QString&,
                                         const QString&)
{
    TStep step;
    const bool taken = TakeStep(caption, step);
    ShownTexts << startPath;
    return taken ? step.path : QString();
}

QString TScriptedPrompter::ChooseFile(const QString& caption, const QString&, const QString&)
{
    TStep step;
    return TakeStep(caption, step) ? step.path : QString();
}
