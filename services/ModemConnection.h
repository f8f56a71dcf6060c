#pragma once
#include "coordination/DownloadWindows.h"
#include "platform/ras/DialUp.h"

#include <QString>
#include <QStringList>
#include <memory>

// The dial-up connection: lists the phone-book entries for the options dialog and
// hangs up every active link when the download system asks (after the last download,
// with ConnectUsingDialUp and DisconnectAfterDownload on). Nothing here dials.
class TModemConnection : public IDialUp {
public:
    explicit TModemConnection(std::unique_ptr<TDialUp> dialUp = std::make_unique<TDialUp>());

    // Set by Disconnect, never cleared.
    bool Disconnecting = false;
    // The entry chosen in the options dialog.
    QString EntryName;
    // Every phone-book entry, read at creation.
    QStringList Entries;

    // Hangs up every active link, whatever its entry, one after the other: each is
    // asked to end and waited for (bounded, without an event loop) before the next.
    void Disconnect() override;

    TDialUp& DialUp() { return *Component; }

private:
    std::unique_ptr<TDialUp> Component;
};

// The status bar's hang-up panel: "Hang Up Enabled" when both ConnectUsingDialUp and
// DisconnectAfterDownload are on, else "Hang Up Disabled", translated.
QString HangUpPanelText();
// The Hang Up button: on a dial-up connection it inverts DisconnectAfterDownload (the
// caller refreshes the status bar); on a permanent one it tells the user, through the
// prompter, that the feature is for dial-up connections only.
void HangUpButtonClick();
