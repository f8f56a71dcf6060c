#pragma once
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class TDownloadSystem;
class TLocalDownloadinfo;

// A download's properties: its URL, where it is saved (changeable until it is done),
// description, category, status and size. It follows its record while it is shown
// (DownloadChanged) and lets go of it when the record leaves the program.
class TForm_Properties : public QDialog {
public:
    TForm_Properties(TDownloadSystem& system, QWidget* parent);

    void ShowDownloadInfo(TLocalDownloadinfo* record);
    // The record changed (its status, size or bytes): the fields follow.
    void DownloadChanged(TLocalDownloadinfo* record);
    // The record is about to go: nothing refers to it any more.
    void DownloadRemoved(TLocalDownloadinfo* record);
    // The record shown, none once it went.
    TLocalDownloadinfo* Record() const { return Shown; }

    // OK: a changed save path must pass CheckSavePath; closes with Accepted then.
    void TryAccept();
    QString SaveTo() const;
    QString Description() const;
    QLineEdit* SaveToEdit() const { return SaveToField; }
    QLineEdit* DescriptionEdit() const { return DescriptionField; }
    QPushButton* ChangeButton() const { return Change; }
    QLabel* StatusLabel() const { return Status; }
    QLabel* SizeLabel() const { return Size; }

private:
    void ShowState();
    void ChooseSaveTo();

    TDownloadSystem& System;
    TLocalDownloadinfo* Shown = nullptr;
    QString ShownPath;
    QLineEdit* Url;
    QLineEdit* SaveToField;
    QPushButton* Change;
    QLineEdit* DescriptionField;
    QLineEdit* Category;
    QLabel* Status;
    QLabel* Size;
};
