/*
 * Wraps a TDialUp component. The phone-book entries are read once at construction, and Disconnect
 * hangs up each active link the component reports. Two free functions drive the hang-up status
 * panel and button from the ConnectUsingDialUp and DisconnectAfterDownload settings.
 */
#include "services/ModemConnection.h"

#include "coordination/Prompter.h"
#include "platform/base/Guard.h"
#include "records/Settings.h"
#include "ui/translation/Translator.h"

TModemConnection::TModemConnection(std::unique_ptr<TDialUp> dialUp)
    : Component(std::move(dialUp))
{
    // This is a snapshot, so later changes to the phone book are not seen by this object.
    Guarded("constructor TModemConnection.Create", [&] { Entries = Component->Entries(); });
}

void TModemConnection::Disconnect()
{
    Guarded("procedure TModemConnection.Disconnect", [&] {
        // Set before any hang-up and never cleared.
        Disconnecting = true;
        // The list is taken once, so a link that comes up during the loop is not hung up.
        for (const TRasConnection& connection : Component->ActiveConnections())
            Component->HangUp(connection);
    });
}

QString HangUpPanelText()
{
    const bool enabled = Read(Setting::ConnectUsingDialUp) && Read(Setting::DisconnectAfterDownload);
    return Translate(enabled ? "Hang Up Enabled" : "Hang Up Disabled");
}

void HangUpButtonClick()
{
    Guarded("procedure TForm_Main.SpeedButton_HangUpClick(Sender: TObject)", [&] {
        // On dial-up this only inverts the setting; the panel text is not refreshed here.
        if (Read(Setting::ConnectUsingDialUp)) {
            Write(Setting::DisconnectAfterDownload, !Read(Setting::DisconnectAfterDownload));
            return;
        }
        ShowMessage(Translate("This feature is only available for non permanent connections.") + "\n" +
                    Translate("You can change you connection in the options section."));
    });
}
