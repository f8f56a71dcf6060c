#pragma once
#include <QDialog>
#include <QStringList>

class QComboBox;

// The add-URL dialog: one editable box whose list is the history of URLs given
// before (the file LastURLs in the data folder, oldest first, at most 9).
class TForm_AddURL : public QDialog {
public:
    explicit TForm_AddURL(QWidget* parent);

    // Shows the dialog modally with the history loaded and the text empty; the URL
    // to download on OK (the text as typed, added to the history), else "".
    QString Ask();
    QComboBox* UrlBox() const { return ComboBox_URL; }

protected:
    void done(int result) override;

private:
    QComboBox* ComboBox_URL = nullptr;
};

// The history's file.
QString UrlHistoryFile();
QStringList LoadUrlHistory(const QString& path);
// Appends url unless the history holds it already (letter case ignored), then keeps
// the 9 most recent. A file that cannot be read or written leaves the history as it was.
void AddToUrlHistory(const QString& path, const QString& url);
// What the add-URL command makes of the text: "http://" is put before a text without
// "://" (unless it begins with a scheme of its own, as "mailto:" does); empty when the
// result is no http, https or ftp URL with a host.
QString UrlToDownload(const QString& text);
