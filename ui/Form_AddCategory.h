#pragma once
#include <QDialog>

class QCheckBox;
class QLineEdit;
class TCategory;
class TCategoryList;

// The category editor: name, extensions, default folder (typed or picked), auto-save
// and completion-dialog flags. OK checks the fields (a name, for a new category one not
// taken, a folder that exists or is created on request) and adds the extensions to the
// Extensions setting before it closes.
class TForm_AddCategory : public QDialog {
public:
    TForm_AddCategory(TCategoryList& categories, QWidget* parent);

    // Shows the category's fields; a category without a name makes this a new one.
    void UpdateForm(const TCategory& category);
    // Writes the fields into the category (the caller stores the list).
    void UpdateCategory(TCategory& category) const;

    // OK's checks; closes with Accepted when they pass.
    void TryAccept();
    QLineEdit* NameEdit() const { return Name; }
    QLineEdit* ExtensionsEdit() const { return Extensions; }
    QLineEdit* FolderEdit() const { return Folder; }
    QCheckBox* AutoSaveBox() const { return AutoSave; }
    QCheckBox* ShowCompleteBox() const { return ShowComplete; }

private:
    void Browse();

    TCategoryList& Categories;
    bool IsNewCategory = true;
    QLineEdit* Name;
    QLineEdit* Extensions;
    QLineEdit* Folder;
    QCheckBox* AutoSave;
    QCheckBox* ShowComplete;
};
