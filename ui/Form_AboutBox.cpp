/*
 * Builds the about dialog entirely in its constructor. The program icon sits beside a column
 * holding the name, version, a line of description, a clickable web-site link and the closing
 * greeting, with one OK button below.
 */
#include "ui/Form_AboutBox.h"

#include "platform/base/Guard.h"
#include "platform/process/Launch.h"
#include "records/StatusTexts.h"
#include "ui/ThemeIcon.h"
#include "ui/translation/Translator.h"

#include <QBoxLayout>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>

TForm_AboutBox::TForm_AboutBox(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form_AboutBox"));
    setWindowTitle(Translate("About") + QStringLiteral(" Corvane"));
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* icon = new QLabel(this);
    // Twice the style's large-icon metric, so the icon's size follows the style in use.
    const int size = style()->pixelMetric(QStyle::PM_LargeIconSize) * 2;
    icon->setPixmap(ProgramIcon().pixmap(size, size));
    top->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    auto* name = new QLabel(QStringLiteral("Corvane"), this);
    QFont big = name->font();
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    name->setFont(big);
    texts->addWidget(name);
    texts->addWidget(new QLabel(QStringLiteral("v.1.3"), this));
    texts->addWidget(new QLabel(Translate("Downloads files in several parts at once, from mirrors too, and resumes them."), this));
    // The address is both the link target and its visible text. Links are not opened by the label
    // itself; linkActivated hands the link to Callbrowser.
    auto* site = new QLabel(QStringLiteral("<a href=\"%1\">%1</a>").arg(QString::fromLatin1(WebSiteAddress)), this);
    site->setTextInteractionFlags(Qt::TextBrowserInteraction);
    connect(site, &QLabel::linkActivated, this, [](const QString& link) {
        Guarded("procedure TForm_AboutBox.Label_WebsiteClick(Sender: TObject)", [&] { Callbrowser(link); });
    });
    texts->addWidget(site);
    texts->addWidget(new QLabel(StatusTexts().ClosingGreeting, this));
    top->addLayout(texts, 1);
    layout->addLayout(top);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    // The OK button's text is set through Translate so it follows the program's language rather
    // than Qt's.
    buttons->button(QDialogButtonBox::Ok)->setText(Translate("OK"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
    // SetFixedSize makes the dialog take its layout's size and keeps the user from resizing it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}
