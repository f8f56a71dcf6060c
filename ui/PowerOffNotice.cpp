/*
 * Builds the small always-on-top tool window of the power-off countdown: a wrapping message and a
 * Cancel button. ShowSecondsLeft rewrites the message each call and shows the window only while
 * hidden; Cancel and closing the window both call OnCancel when it is set.
 */
#include "ui/PowerOffNotice.h"

#include "platform/base/Guard.h"
#include "ui/ThemeIcon.h"
#include "ui/translation/Translator.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>

TPowerOffNotice::TPowerOffNotice(QWidget* parent) : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("PowerOffNotice"));
    setWindowTitle(Translate("Shutdown After Downloading"));
    auto* layout = new QVBoxLayout(this);
    Message = new QLabel(this);
    Message->setWordWrap(true);
    layout->addWidget(Message);
    auto* cancel = new QPushButton(ThemeIcon("process-stop", QStyle::SP_DialogCancelButton), Translate("Cancel"), this);
    connect(cancel, &QPushButton::clicked, this, [this] {
        Guarded("procedure TForm_Main.PowerOffCancelClick(Sender: TObject)", [&] {
            // The handler is copied first, so the call goes on even if it resets OnCancel.
            if (const auto handler = OnCancel)
                handler();
        });
    });
    layout->addWidget(cancel, 0, Qt::AlignRight);
}

void TPowerOffNotice::ShowSecondsLeft(int secondsLeft)
{
    Message->setText(Translate("All downloads are complete. The computer will be turned off in %1 seconds.")
                         .arg(secondsLeft));
    // Raised only when first shown, so each countdown step does not pull it forward again.
    if (!isVisible()) {
        show();
        raise();
    }
}

// Closing the notice is cancelling the power-off: nothing may go ahead unseen.
void TPowerOffNotice::closeEvent(QCloseEvent* event)
{
    event->accept();
    if (const auto handler = OnCancel)
        handler();
}
