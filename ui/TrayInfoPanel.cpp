/*
 * A frameless, always-on-top tool window that paints a download's name, its progress bars and two
 * text lines from a TTrayInfo that it pulls from Source. Popup fills it once, sizes and centres
 * it, then starts a 100 ms timer. Each tick of that timer calls Refresh, which asks Source again
 * and repaints. When Source reports false, Shown keeps its last values. Every measure comes from
 * the font's height and average character width.
 */
#include "ui/TrayInfoPanel.h"

#include "platform/base/Guard.h"
#include "ui/DownloadListDelegate.h"
#include "ui/MakeTextFit.h"
#include "ui/ThemeColor.h"
#include "ui/translation/Translator.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>

namespace {
constexpr int RefreshMs = 100;
// Navy; the paint passes it through Readable against the base colour, so it stays legible on a
// dark base.
const QColor NameColor(0, 0, 128);

// The panel's measures in the font it shows: the margin round everything, and the
// height of the two bars.
int Margin(const QFontMetrics& metrics)
{
    // With a font 16 pixels high the margin is 12 and the bars are 40 high.
    return metrics.height() * 3 / 4;
}
int BarsHeight(const QFontMetrics& metrics)
{
    return metrics.height() * 5 / 2;
}
}

TTrayInfoPanel::TTrayInfoPanel(std::function<bool(TTrayInfo& info)> source)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , Source(std::move(source))
{
    setObjectName(QStringLiteral("TrayInfoPanel"));
    // Closing frees the widget, and that is when the owning item's QPointer becomes null.
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);
    RefreshTimer.setInterval(RefreshMs);
    connect(&RefreshTimer, &QTimer::timeout, this, [this] {
        Guarded("procedure TTrayIconListItem.OnInfoFormTimer(Sender: TObject);", [&] { Refresh(); });
    });
}

QSize TTrayInfoPanel::sizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    const int margin = Margin(metrics);
    // Three text lines plus half a line of gaps. With a height of 16 this gives 48 + 8 = 56, so
    // the panel is 2×12 + 56 + 40 + 8 = 128 pixels high and 60 average characters wide.
    const int lines = 3 * metrics.height() + metrics.height() / 2;
    return {metrics.averageCharWidth() * 60, 2 * margin + lines + BarsHeight(metrics) + metrics.height() / 2};
}

void TTrayInfoPanel::Refresh()
{
    // The title follows only a successful fill; the repaint happens either way.
    if (Source && Source(Shown))
        setWindowTitle(Shown.Name);
    update();
}

void TTrayInfoPanel::Popup()
{
    Guarded("procedure TTrayIconListItem.ShowInfoForm;", [&] {
        Refresh();
        resize(sizeHint());
        // Takes the screen under the pointer, else the primary screen. With neither, the panel
        // shows wherever the window system puts it.
        const QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        if (screen) {
            QRect area(QPoint(), size());
            area.moveCenter(screen->availableGeometry().center());
            move(area.topLeft());
        }
        show();
        raise();
        activateWindow();
        // The timer starts only once the panel is shown; as a member it goes away with the widget.
        RefreshTimer.start();
    });
}

void TTrayInfoPanel::paintEvent(QPaintEvent*)
{
    Guarded("procedure TTrayIconListItem.OnInfoFormTimer(Sender: TObject);", [&] {
        QPainter painter(this);
        const QPalette& colors = palette();
        const QColor base = colors.color(QPalette::Base);
        const QRect all = rect();
        painter.fillRect(all, base);
        painter.setPen(colors.color(QPalette::Text));
        // Two nested one-pixel outlines make a two-pixel border. drawRect's outline reaches one
        // pixel past the rect's width and height, hence the -1 and -2.
        painter.drawRect(all.adjusted(0, 0, -1, -1));
        painter.drawRect(all.adjusted(1, 1, -2, -2));

        const QFontMetrics metrics = fontMetrics();
        const int margin = Margin(metrics);
        const int width = all.width() - 2 * margin;
        int y = margin;

        QFont bold = font();
        bold.setBold(true);
        const QFontMetrics boldMetrics(bold);
        painter.setFont(bold);
        painter.setPen(Readable(NameColor, base));
        painter.drawText(QRect(margin, y, width, boldMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         MakeTextFit(Shown.Name, width, boldMetrics));
        // A quarter-line gap below the name.
        y += boldMetrics.height() + metrics.height() / 4;

        const QRect bars(margin, y, width, BarsHeight(metrics));
        TDownloadListDelegate::PaintProgress(painter, bars, Shown.Progress, colors);
        y = bars.bottom() + 1 + metrics.height() / 4;

        painter.setFont(font());
        painter.setPen(colors.color(QPalette::Text));
        // mid(1) skips the name, already painted in bold above, leaving the rate and time-left
        // lines.
        for (const QString& line : TextLines().mid(1)) {
            painter.drawText(QRect(margin, y, width, metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                             MakeTextFit(line, width, metrics));
            y += metrics.height();
        }
    });
}

QStringList TTrayInfoPanel::TextLines() const
{
    return {Shown.Name,
            Translate(QStringLiteral("Transfer Rate:")) + QLatin1Char(' ') + Shown.Rate + QLatin1Char(' ')
                + Translate(QStringLiteral("kB/s")),
            Translate(QStringLiteral("Time Left:")) + QLatin1Char(' ') + Shown.TimeLeft};
}

// Any mouse button closes the panel.
void TTrayInfoPanel::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    close();
}

void TTrayInfoPanel::keyPressEvent(QKeyEvent* event)
{
    // Keys other than Escape go to QWidget's own handling.
    if (event->key() != Qt::Key_Escape) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    close();
}
