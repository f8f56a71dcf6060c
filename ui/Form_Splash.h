#pragma once
#include <QDateTime>
#include <memory>

class IDialUp;
class TForm_Main;

// The program's life, apart from the main window's: the window may hide (in the tray,
// or closed with MinimizeToTray) while the program runs on; the program ends when
// this closes, after every download paused and the main window saved its state.
class TForm_Splash {
public:
    // dialUp: handed to the main window's download system (none: no hang-up).
    explicit TForm_Splash(const QDateTime& lockTakenAt, IDialUp* dialUp = nullptr);
    ~TForm_Splash();
    TForm_Splash(const TForm_Splash&) = delete;
    TForm_Splash& operator=(const TForm_Splash&) = delete;

    TForm_Main& MainWindow() { return *Main; }
    // Ends the program without asking (also for a signal or the session's end); the
    // event loop returns once it runs, also when this comes before it started.
    void Close();
    bool Closed() const { return IsClosed; }

private:
    std::unique_ptr<TForm_Main> Main;
    bool IsClosed = false;
};
