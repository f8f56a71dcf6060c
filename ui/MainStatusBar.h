#pragma once
#include <QStatusBar>
#include <functional>

class QLabel;

// The main window's six panels: the ready text (where tool-button hints show), hang-up
// and scheduler states (a click on either toggles its setting), the total transfer
// rate, the longest time left, and an empty one at the grip.
class TMainStatusBar : public QStatusBar {
public:
    explicit TMainStatusBar(QWidget* parent);

    void SetReadyText(const QString& text);
    void SetHangUp(bool enabled);
    void SetScheduler(bool enabled);
    void SetTransferRate(const QString& text);
    void SetTimeLeft(const QString& text);
    // Widths for the longest text each panel can show.
    void MakeStatusBarCaptionsFit();

    // A panel shows its text shortened with "..." when it is too narrow for it.
    QLabel* Panel(int index) const { return Panels[index]; }
    // A panel's whole text, however much of it shows.
    QString PanelText(int index) const;

    std::function<void()> OnHangUpClick;
    std::function<void()> OnSchedulerClick;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SetPanelText(int index, const QString& text);

    QLabel* Panels[6] {};
};
