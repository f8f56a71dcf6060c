/*
 * Shows one file's text in a top-level window holding only a read-only, unwrapped editor; the
 * window deletes itself when closed. LoadFile reads at most MaxBytes, decodes them as UTF-8, adds
 * a translated note when the file is longer, and titles the window with the file's name.
 */
#include "ui/Form_Viewer.h"

#include "ui/translation/Translator.h"

#include <QFile>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QStringDecoder>
#include <QVBoxLayout>

TForm_Viewer::TForm_Viewer(QWidget* parent)
    : QWidget(parent, Qt::Window)
    , Editor(new QPlainTextEdit(this))
{
    setObjectName(QStringLiteral("Form_Viewer"));
    setAttribute(Qt::WA_DeleteOnClose);
    Editor->setReadOnly(true);
    Editor->setFrameShape(QFrame::NoFrame);
    Editor->setLineWrapMode(QPlainTextEdit::NoWrap);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Editor);
    resize(sizeHint().expandedTo(QSize(640, 480)));
}

bool TForm_Viewer::LoadFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // A null array with an error set is a failed read; an empty file gives no error and still
    // loads.
    const QByteArray bytes = file.read(MaxBytes);
    if (bytes.isNull() && file.error() != QFileDevice::NoError)
        return false;
    // Bytes left after the read mean the file was cut: a 3 MiB file shows its first 2 MiB and the
    // note.
    const bool cut = !file.atEnd();
    // Text in any encoding shows; what is no UTF-8 becomes replacement characters.
    QString text = QString::fromUtf8(bytes);
    if (cut)
        text += QLatin1Char('\n') + Translate(QStringLiteral("(Only the first 2 MiB of the file are shown.)"));
    Editor->setPlainText(text);
    // The title is what follows the last '/'; with none, lastIndexOf gives -1 and the whole path
    // stays.
    setWindowTitle(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1));
    return true;
}

QString TForm_Viewer::Text() const
{
    return Editor->toPlainText();
}

void TForm_Viewer::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}
