#pragma once
#include <QWidget>

class QPlainTextEdit;

// A window showing a file as plain text: at most MaxBytes of it, read-only. Each file
// viewed gets a window of its own, which goes when it is closed (Escape closes it).
class TForm_Viewer : public QWidget {
public:
    static constexpr qint64 MaxBytes = 2 * 1024 * 1024;

    explicit TForm_Viewer(QWidget* parent);
    // Loads the file; false, and nothing loaded, when it cannot be read.
    bool LoadFile(const QString& path);
    QString Text() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPlainTextEdit* Editor;
};
