/*
 * Puts the program's prompts on the desktop: message boxes and file dialogs, each
 * application-modal and parented to the active window when one is visible. The constructor
 * installs this object as the prompter and the destructor removes it only while it is still the
 * installed one. The helpers map the prompt's icon and button set to the message box's, and map
 * the button clicked back, with a box closed without a button counting as No or Cancel.
 */
#include "ui/GuiPrompter.h"

#include "ui/translation/Translator.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>

namespace {
QMessageBox::Icon BoxIcon(TPromptIcon icon)
{
    switch (icon) {
    case TPromptIcon::Information:
        return QMessageBox::Information;
    case TPromptIcon::Warning:
        return QMessageBox::Warning;
    case TPromptIcon::Error:
        return QMessageBox::Critical;
    case TPromptIcon::Question:
        return QMessageBox::Question;
    }
    // For a value none of the cases names: no icon.
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons BoxButtons(TPromptButtons buttons)
{
    switch (buttons) {
    case TPromptButtons::Ok:
        return QMessageBox::Ok;
    case TPromptButtons::OkCancel:
        return QMessageBox::Ok | QMessageBox::Cancel;
    case TPromptButtons::YesNo:
        return QMessageBox::Yes | QMessageBox::No;
    case TPromptButtons::YesNoCancel:
        return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    }
    return QMessageBox::Ok;
}

TPromptAnswer Answer(int button, TPromptButtons buttons)
{
    switch (button) {
    case QMessageBox::Ok:
        return TPromptAnswer::Ok;
    case QMessageBox::Yes:
        return TPromptAnswer::Yes;
    case QMessageBox::No:
        return TPromptAnswer::No;
    default:
        // Closed by the title bar or Escape: the cautious answer.
        return buttons == TPromptButtons::YesNo ? TPromptAnswer::No : TPromptAnswer::Cancel;
    }
}
}

TGuiPrompter::TGuiPrompter()
{
    SetPrompter(this);
}

TGuiPrompter::~TGuiPrompter()
{
    // A prompter installed after this one stays in place.
    if (&Prompter() == this)
        SetPrompter(nullptr);
}

QWidget* TGuiPrompter::Parent()
{
    QWidget* active = QApplication::activeWindow();
    // An invisible active window, such as a main window hidden in the tray, is not used; the
    // dialog then has no parent.
    return active && active->isVisible() ? active : nullptr;
}

TPromptAnswer TGuiPrompter::Ask(const QString& text, TPromptButtons buttons, TPromptIcon icon)
{
    // The box is deleted by its parent or here, whichever comes first: the parent
    // window may go while the box's own event loop runs.
    QPointer<QMessageBox> box = new QMessageBox(BoxIcon(icon), QStringLiteral("Corvane"), text, BoxButtons(buttons), Parent());
    box->setWindowModality(Qt::ApplicationModal);
    // Yes is the default of Yes/No sets, so Enter answers Yes.
    if (buttons == TPromptButtons::YesNo || buttons == TPromptButtons::YesNoCancel)
        box->setDefaultButton(QMessageBox::Yes);
    const int button = box->exec();
    // When the parent already deleted the box, data() is null and the delete does nothing; the
    // button exec returned is still used.
    delete box.data();
    return Answer(button, buttons);
}

QString TGuiPrompter::ChooseFolder(const QString& caption, const QString& startFolder)
{
    // An empty caption gets the translated default.
    return QFileDialog::getExistingDirectory(Parent(), caption.isEmpty() ? Translate("Choose folder") : caption, startFolder);
}

QString TGuiPrompter::ChooseSaveFile(const QString& caption, const QString& startPath, const QString& filter,
                                    const QString& defaultSuffix)
{
    // Deleted by its parent or here, as the message box in Ask.
    QPointer<QFileDialog> dialog = new QFileDialog(Parent(), caption, startPath, filter);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    // The dialog does not ask before an existing file is chosen.
    dialog->setOption(QFileDialog::DontConfirmOverwrite);
    dialog->setDefaultSuffix(defaultSuffix);
    dialog->setWindowModality(Qt::ApplicationModal);
    const bool accepted = dialog->exec() == QDialog::Accepted;
    // After exec the dialog may be gone with its parent; then no file is taken, and value(0) gives
    // an empty string even when it was accepted.
    const QStringList chosen = dialog ? dialog->selectedFiles() : QStringList();
    delete dialog.data();
    return accepted ? chosen.value(0) : QString();
}

QString TGuiPrompter::ChooseFile(const QString& caption, const QString& startFolder, const QString& filter)
{
    return QFileDialog::getOpenFileName(Parent(), caption, startFolder, filter);
}
