#pragma once
#include <QDialog>
#include <functional>
#include <memory>

class IFileInfoWindow;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TCategory;
class TDownloadForms;
class TDownloadSystem;
class TDownloader;

// The new-download dialog ("Save As..."): the URL, the proposed path (a unique name in
// the folder of the category its extension belongs to), the category, a description
// and the size once the server told it. Start, Schedule, Abort and "Ignore this link in
// the future" decide what becomes of the download; closing the window aborts it. An
// ordinary window of its own (its own taskbar entry, never on top of the others), one
// per new download, several open at once.
//
// The download's window set owns the dialog through the handle Open returns; when the
// set goes, the dialog goes with it, but never while one of its own questions is open:
// it then closes once the question is answered.
class TForm_DownloadFileInfo : public QDialog {
public:
    // Makes and shows the dialog for the new download of forms. linkIgnored is called
    // with the URL after "Ignore this link in the future" stored it and aborted the
    // download.
    static std::unique_ptr<IFileInfoWindow> Open(TDownloadSystem& system, TDownloadForms& forms,
                                                 std::function<void(const QString& url)> linkIgnored);

    // The buttons' actions.
    void Start();
    void Schedule();
    void Abort();
    void Ignore();
    void ChooseFile();
    void NewCategory();
    // Escape and closing the window.
    void reject() override;

    // The download, none once it went (or was decided).
    TDownloader* Downloader() const;
    bool Handled() const { return Decided; }
    QLineEdit* UrlEdit() const { return Edit_URL; }
    QLineEdit* SaveAsEdit() const { return Edit_SaveAs; }
    QLineEdit* DescriptionEdit() const { return Edit_Description; }
    QComboBox* CategoryBox() const { return ComboBox_Category; }
    QLabel* SizeLabel() const { return Label_Size; }
    QPushButton* StartButton() const { return SpeedButton_Start; }

    // What the download system reports while the dialog waits.
    void ShowSize(const QString& text);
    void ShowError(const QString& text, uint32_t color);

    // The window set lets go of the dialog: it closes, and goes now or after the
    // question it is asking.
    void Release();

private:
    class TBusy;
    TForm_DownloadFileInfo(TDownloadSystem& system, TDownloadForms& forms,
                           std::function<void(const QString& url)> linkIgnored);

    void PopulateCategoryComboBox();
    void SelectCategory(const TCategory* category);
    TCategory* ChosenCategory() const;
    void CategoryChanged();
    QString FileNamePart() const;
    TDownloader* TakeFields();
    // Marks the download decided and closes the window.
    void Finish();

    TDownloadSystem& System;
    TDownloadForms* Forms;
    std::function<void(const QString& url)> LinkIgnored;
    bool Decided = false;
    int Busy = 0;
    bool Released = false;

    QLineEdit* Edit_URL;
    QLineEdit* Edit_SaveAs;
    QComboBox* ComboBox_Category;
    QLineEdit* Edit_Description;
    QLabel* Label_Size;
    QPushButton* SpeedButton_Start;
};
