#pragma once
#include "coordination/Prompter.h"

#include <QStringList>
#include <deque>
#include <functional>

// A prompter that tests script: each question takes the next expected answer, after
// running the step's `during` (which plays what happens while a modal question is
// open, for example letting a download finish in the nested event loop). A question
// with no scripted answer fails the test and gets the cautious answer. Installs
// itself for its lifetime.
class TScriptedPrompter final : public IPrompter {
public:
    struct TStep {
        QString textContains; // empty matches any question
        TPromptAnswer answer = TPromptAnswer::Yes;
        QString path;         // the answer of a folder or file picker
        std::function<void()> during;
    };

    TScriptedPrompter();
    ~TScriptedPrompter() override;

    void Expect(TStep step) { Steps.push_back(std::move(step)); }
    void ExpectAnswer(const QString& textContains, TPromptAnswer answer) { Expect({textContains, answer, {}, {}}); }
    void ExpectPath(const QString& path) { Expect({{}, TPromptAnswer::Ok, path, {}}); }

    // Every text shown so far, questions and pickers' captions alike.
    const QStringList& Shown() const { return ShownTexts; }
    bool AllAnswered() const { return Steps.empty(); }

    TPromptAnswer Ask(const QString& text, TPromptButtons buttons, TPromptIcon icon) override;
    QString ChooseFolder(const QString& caption, const QString& startFolder) override;
    QString ChooseFile(const QString& caption, const QString& startFolder, const QString& filter) override;
    // Keeps where the picker started (startPath) in Shown(), after its caption.
    QString ChooseSaveFile(const QString& caption, const QString& startPath, const QString& filter,
                           const QString& defaultSuffix) override;

private:
    bool TakeStep(const QString& text, TStep& step);

    std::deque<TStep> Steps;
    QStringList ShownTexts;
};
