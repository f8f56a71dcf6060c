/*
 * Builds the main window's status bar from six labels that keep their whole text and show it
 * shortened to their width. Panel 0 is a stretching normal item, the other five permanent items to
 * its right; the setters write a panel's full text, and each label refits on resize and show.
 * Left-button releases on panels 1 and 2 are caught by an event filter and passed to the hang-up
 * and scheduler callbacks. MakeStatusBarCaptionsFit sets minimum widths from the font and
 * translations at the time it is called.
 */
#include "ui/MainStatusBar.h"

#include "platform/base/Guard.h"
#include "ui/MakeTextFit.h"
#include "ui/translation/Translator.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>

namespace {
// Room beside a panel's text, as the panels had it.
constexpr int PanelMargin = 16;

// A panel's text shortened with "..." to the panel's width, fitted again as the
// width changes.
class TPanelLabel : public QLabel {
public:
    using QLabel::QLabel;

    void SetFullText(const QString& text)
    {
        // An unchanged text is not fitted again, so repeated updates with the same value cost
        // nothing.
        if (text == FullText)
            return;
        FullText = text;
        Fit();
    }
    QString FullTextShown() const { return FullText; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        Fit();
    }
    void showEvent(QShowEvent* event) override
    {
        QLabel::showEvent(event);
        Fit();
    }

private:
    void Fit()
    {
        // Until the panel is laid out its width says nothing.
        const QString fitted = isVisible() ? MakeTextFit(FullText, contentsRect().width(), fontMetrics()) : FullText;
        if (fitted != text())
            setText(fitted);
    }

    QString FullText;
};

// The widest text plus PanelMargin: texts 90 and 110 pixels wide give 126.
int WidestText(const QFontMetrics& metrics, std::initializer_list<QString> texts)
{
    int width = 0;
    for (const QString& text : texts)
        width = std::max(width, metrics.horizontalAdvance(text));
    return width + PanelMargin;
}
}

TMainStatusBar::TMainStatusBar(QWidget* parent) : QStatusBar(parent)
{
    // One alignment per panel, in panel order.
    const Qt::Alignment alignments[6] = {Qt::AlignLeft, Qt::AlignCenter, Qt::AlignCenter,
                                         Qt::AlignRight, Qt::AlignRight, Qt::AlignLeft};
    for (int i = 0; i < 6; ++i) {
        Panels[i] = new TPanelLabel(this);
        Panels[i]->setAlignment(alignments[i] | Qt::AlignVCenter);
        Panels[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
    }
    // Panel 0 is an ordinary item, so a tool button's hint shows in its place; the
    // others stay.
    // The hint panel takes what room is left: a long hint is shortened, never widens
    // the window.
    Panels[0]->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    addWidget(Panels[0], 1);
    for (int i = 1; i < 6; ++i)
        addPermanentWidget(Panels[i]);
    // Panel 5 stays empty but keeps PanelMargin of room at the grip.
    Panels[5]->setMinimumWidth(PanelMargin);
    for (int i : {1, 2}) {
        // The filter sits on the panels themselves, so their mouse events come to eventFilter
        // before the labels see them.
        Panels[i]->installEventFilter(this);
        Panels[i]->setCursor(Qt::PointingHandCursor);
    }
    Panels[1]->setToolTip(Translate("Hang up on completion of downloads (modem users only)"));
    Panels[2]->setToolTip(Translate("Change scheduler settings"));
}

bool TMainStatusBar::eventFilter(QObject* watched, QEvent* event)
{
    // Only panels 1 and 2 are watched; a left release on either is consumed even when its callback
    // is unset.
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        Guarded("procedure TForm_Main.StatusBarClick(Sender: TObject)", [&] {
            // The handler is copied before the call, so the callback may reassign OnHangUpClick or
            // OnSchedulerClick while it runs.
            const std::function<void()> handler = watched == Panels[1] ? OnHangUpClick
                : watched == Panels[2]                                 ? OnSchedulerClick
                                                                       : nullptr;
            if (handler)
                handler();
        });
        return true;
    }
    return QStatusBar::eventFilter(watched, event);
}

void TMainStatusBar::SetReadyText(const QString& text)
{
    SetPanelText(0, text);
}

void TMainStatusBar::SetHangUp(bool enabled)
{
    SetPanelText(1, Translate(enabled ? "Hang Up Enabled" : "Hang Up Disabled"));
}

void TMainStatusBar::SetScheduler(bool enabled)
{
    SetPanelText(2, Translate(enabled ? "Scheduler Enabled" : "Scheduler Disabled"));
}

void TMainStatusBar::SetTransferRate(const QString& text)
{
    SetPanelText(3, text);
}

void TMainStatusBar::SetTimeLeft(const QString& text)
{
    SetPanelText(4, text);
}

void TMainStatusBar::MakeStatusBarCaptionsFit()
{
    const QFontMetrics metrics = fontMetrics();
    Panels[1]->setMinimumWidth(WidestText(metrics, {Translate("Hang Up Disabled"), Translate("Hang Up Enabled")}));
    Panels[2]->setMinimumWidth(WidestText(metrics, {Translate("Scheduler Disabled"), Translate("Scheduler Enabled")}));
    // Sized to the width of the sample rate "9999,9 " followed by the translated unit.
    Panels[3]->setMinimumWidth(WidestText(metrics, {QStringLiteral("9999,9 ") + Translate("kB/s")}));
    Panels[4]->setMinimumWidth(WidestText(metrics, {QStringLiteral("00:00:00")}));
}

void TMainStatusBar::SetPanelText(int index, const QString& text)
{
    // The cast holds because the constructor made all six panels TPanelLabel; index is not checked
    // and must be 0 to 5.
    static_cast<TPanelLabel*>(Panels[index])->SetFullText(text);
}

QString TMainStatusBar::PanelText(int index) const
{
    return static_cast<const TPanelLabel*>(Panels[index])->FullTextShown();
}
