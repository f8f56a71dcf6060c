#pragma once
#include "coordination/DownloadWindows.h"

#include <QDialog>

class QLabel;
class QLineEdit;

// "Authorization Required": a server (scheme, host and port) wants a user name and
// password for a realm. OK gives them to every slot waiting for that server and realm;
// Cancel, Escape and closing the window fail those slots with "Couldn't login". The
// password is never shown. A window of its own on the taskbar; it answers once and
// then goes (later, not inside its own event). It also goes, unanswered, once no slot
// waits for it any more.
class TForm_Auth : public QDialog {
public:
    explicit TForm_Auth(const TAuthRequest& request);

    const TAuthRequest& Request() const { return AuthRequest; }
    // OK or Cancel was given: the window is on its way out.
    bool Answered() const { return Done; }
    void Ok();
    void Cancel();
    // Escape and closing the window.
    void reject() override;
    // Goes without an answer when no slot waits for this server and realm any more.
    void CloseIfUnwanted();

    QLabel* ServerLabel() const { return lblHost; }
    QLabel* RealmLabel() const { return lblRealm; }
    QLineEdit* UserEdit() const { return Edit_User; }
    QLineEdit* PassEdit() const { return Edit_Pass; }

private:
    void Finish();

    TAuthRequest AuthRequest;
    bool Done = false;
    QLabel* lblRealm;
    QLabel* lblHost;
    QLineEdit* Edit_User;
    QLineEdit* Edit_Pass;
};
