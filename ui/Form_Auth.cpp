/*
 * Implements the authorization window for one TAuthRequest. Ok and Cancel call Finish and then
 * answer the request, and reject sends Escape and window closing to Cancel. The Done flag lets
 * only one of these paths act. CloseIfUnwanted lets outside code dismiss the window once the site
 * manager has no slot waiting for the request's URL and realm.
 */
#include "ui/Form_Auth.h"

#include "platform/base/Guard.h"
#include "records/SiteManager.h"
#include "ui/ThemeIcon.h"
#include "ui/translation/Translator.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TForm_Auth::TForm_Auth(const TAuthRequest& request)
    // No parent: a window of its own on the taskbar.
    : QDialog(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
    , AuthRequest(request)
    , lblRealm(new QLabel(this))
    , lblHost(new QLabel(this))
    , Edit_User(new QLineEdit(this))
    , Edit_Pass(new QLineEdit(this))
{
    setObjectName(QStringLiteral("Form_Auth"));
    setWindowTitle(Translate(QStringLiteral("Authorization Required")));
    setWindowIcon(ProgramIcon());
    // Server and realm come from outside: shown as text, never as markup.
    for (QLabel* label : {lblRealm, lblHost}) {
        label->setTextFormat(Qt::PlainText);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    lblHost->setText(request.Server());
    lblRealm->setText(request.Realm());
    Edit_Pass->setEchoMode(QLineEdit::Password);
    // Wide enough for about 30 average characters of the dialog's font.
    Edit_User->setMinimumWidth(fontMetrics().averageCharWidth() * 30);

    auto* fields = new QFormLayout;
    const auto label = [](const char* text) { return Translate(QString::fromLatin1(text)); };
    fields->addRow(label("Realm:"), lblRealm);
    fields->addRow(label("Host:"), lblHost);
    fields->addRow(label("User:"), Edit_User);
    fields->addRow(label("Pass:"), Edit_Pass);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(Translate(QStringLiteral("OK")), QDialogButtonBox::AcceptRole);
    buttons->addButton(Translate(QStringLiteral("Cancel")), QDialogButtonBox::RejectRole);
    // As the default button, OK is pressed by Enter in either field.
    ok->setDefault(true);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addStretch(1);
    layout->addWidget(buttons);
    connect(ok, &QPushButton::clicked, this, [this] { Ok(); });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { Cancel(); });
    Edit_User->setFocus();
}

void TForm_Auth::Ok()
{
    // Done stops a second answer, for example a click after CloseIfUnwanted has already finished
    // the window.
    if (Done)
        return;
    Guarded("procedure TForm_Auth.SpeedButton_OKClick(Sender: TObject)", [&] {
        // The fields are read first, because Finish clears the password field.
        const QString user = Edit_User->text(), pass = Edit_Pass->text();
        Finish();
        AuthRequest.Answer(user, pass);
    });
}

void TForm_Auth::Cancel()
{
    if (Done)
        return;
    Guarded("procedure TForm_Auth.SpeedButton_CancelClick(Sender: TObject)", [&] {
        // Finish runs first, so Done is already set while the request is answered, and a
        // CloseIfUnwanted reached during that call does nothing.
        Finish();
        AuthRequest.Cancel();
    });
}

void TForm_Auth::reject()
{
    // Escape and closing the window: nobody will answer these slots.
    Cancel();
}

void TForm_Auth::CloseIfUnwanted()
{
    // Finishes the window without answering the request.
    if (!Done && !SiteManager().HasWaitingSlots(AuthRequest.Url(), AuthRequest.Realm()))
        Finish();
}

void TForm_Auth::Finish()
{
    Done = true;
    hide();
    Edit_Pass->clear();
    // deleteLater keeps the object alive until the slot or event that called Finish has returned.
    deleteLater();
}
