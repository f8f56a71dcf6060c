#pragma once
#include <QWidget>
#include <functional>

class QLabel;

// The small window that counts down to the power-off after the last download, with a
// Cancel button. It asks nothing and blocks nothing: downloads and the main window go
// on while it shows.
class TPowerOffNotice : public QWidget {
public:
    explicit TPowerOffNotice(QWidget* parent);

    // Shows the notice (once) and the seconds left.
    void ShowSecondsLeft(int secondsLeft);

    QLabel* Text() const { return Message; }

    std::function<void()> OnCancel;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QLabel* Message = nullptr;
};
