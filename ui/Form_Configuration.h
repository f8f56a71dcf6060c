#pragma once
#include "ui/ConfigurationPages.h"

#include <QDialog>
#include <functional>
#include <memory>

class QLabel;
class QListWidget;
class QPushButton;
class QSplitter;
class QStackedWidget;
class TDownloadSystem;

// What the options dialog needs of the program's services.
struct TConfigurationServices {
    // The dial-up entries to choose from.
    QStringList DialUpEntries;
    // Takes the entry chosen at OK ("" for none).
    std::function<void(const QString&)> SetDialUpEntry;
};

// The options dialog: a list of eleven pages on the left, the chosen page under its
// headline on the right, OK and Cancel below. Every control is loaded from the settings
// when the dialog is shown. OK checks every field before it stores any, moves the
// partial downloads when their folder changed and the user wants them moved, then
// stores everything and closes; Cancel stores nothing. Either way the dialog's size,
// its page list's width and the page shown are kept. A language chosen here is in use
// at once (the caller undoes it on Cancel).
class TForm_Configuration : public QDialog {
public:
    TForm_Configuration(TDownloadSystem& system, TConfigurationServices services, QWidget* parent = nullptr);
    ~TForm_Configuration() override;

    // The page to show instead of the one shown last; call before showing.
    void SelectPage(int page);
    int CurrentPage() const;
    TConfigurationPages& Pages() { return *Controls; }

    // OK and Cancel, as their buttons.
    void OkClicked();

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    void ShowPage(int page);
    void PlaceWindow();
    bool MovePartialDownloads(const QString& folder);
    int PageOf(const QWidget* control) const;

    TDownloadSystem& System;
    TConfigurationServices Services;
    std::unique_ptr<TConfigurationPages> Controls;
    QListWidget* TreeView1;
    QSplitter* Splitter;
    QLabel* Label_HeadLine;
    QStackedWidget* PageControl_Configuration;
    QPushButton *SpeedButton_OK, *SpeedButton_Cancel;
    int RequestedPage = -1;
    bool Shown = false;
};
