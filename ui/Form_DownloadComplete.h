#pragma once
#include "coordination/DownloadWindows.h"

#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// "Download Complete": the URL, the path and the size of a finished download, with
// Open / Run, Open Folder and, for a ZIP archive, UnZip and UnZip and Install. Nothing
// downloaded is run by the program: files and folders open with the desktop's handler.
// Closing it by any way lets the download system free the download's window set;
// "Do not show this dialog again" is saved by Close only. Its size and place are kept
// for the next one, also when the program ends with it open.
class TForm_DownloadComplete final : public QWidget, public ICompletionDialog {
public:
    TForm_DownloadComplete(TDownloadSystem& system, TDownloadForms& forms);
    ~TForm_DownloadComplete() override;

    // For tests and the screenshots.
    QPushButton* OpenRunButton() const { return SpeedButton_OpenRun; }
    QPushButton* OpenFolderButton() const { return SpeedButton_OpenFolder; }
    QPushButton* CloseButton() const { return SpeedButton_Close; }
    QPushButton* UnZipButton() const { return SpeedButton_UnZip; }
    QPushButton* UnZipAndInstallButton() const { return SpeedButton_UnZipAndInstall; }
    QCheckBox* DoNotShowAgain() const { return chkboxShowDialog; }
    QString SizeText() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void OpenRun();
    void OpenFolder();
    void UnZip();
    void UnZipAndInstall();
    void CloseClicked();

    TDownloadSystem& System;
    TDownloadForms& Forms;
    QString Path;
    bool Released = false;
    QLineEdit* Edit_URL;
    QLineEdit* Edit_Path;
    QLabel* Label_Size;
    QCheckBox* chkboxShowDialog;
    QPushButton* SpeedButton_OpenRun;
    QPushButton* SpeedButton_OpenFolder;
    QPushButton* SpeedButton_Close;
    QPushButton* SpeedButton_UnZip;
    QPushButton* SpeedButton_UnZipAndInstall;
};
