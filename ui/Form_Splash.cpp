/*
 * Creates the main window with quit-on-last-window-closed turned off, so closing windows never
 * ends the program. Quitting happens only through the main window's OnTerminate, which Close
 * reaches via Terminate.
 */
#include "ui/Form_Splash.h"

#include "platform/base/Guard.h"
#include "ui/Form_Main.h"

#include <QApplication>

TForm_Splash::TForm_Splash(const QDateTime& lockTakenAt, IDialUp* dialUp)
{
    Guarded("procedure TForm_Splash.FormCreate(Sender: TObject)",
            [&] { QApplication::setQuitOnLastWindowClosed(false); });
    Main = std::make_unique<TForm_Main>(lockTakenAt, dialUp);
    Main->OnTerminate = [this] {
        IsClosed = true;
        // Queued: a quit before the event loop runs would be lost.
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    };
}

TForm_Splash::~TForm_Splash() = default;

void TForm_Splash::Close()
{
    Main->Terminate();
}
