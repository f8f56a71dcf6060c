#pragma once
#include <QDialog>

// The about box: the program's name and version, a line about what it does, its web
// site (a click opens it in the browser) and a word of thanks.
class TForm_AboutBox : public QDialog {
public:
    explicit TForm_AboutBox(QWidget* parent);
};
