/*
 * Paints the download list's cells: the sort column gets a faint tint unless selected, and the
 * status cell of a running download gets two progress bars when bars are enabled. Every other cell
 * is drawn by the style, with the file icon before the name and the text in its status colour.
 * Grid lines may follow on any cell. paint reads the model's progress, icon-file and state-code
 * roles, while the tint column, grid lines, bars and theme come from flags the view sets on the
 * delegate.
 */
#include "ui/DownloadListDelegate.h"

#include "coordination/DownloadListModel.h"
#include "platform/base/Guard.h"
#include "records/StatusTexts.h"
#include "ui/ThemeColor.h"

#include <QApplication>
#include <QPainter>
#include <cmath>

namespace {
int Round(double value)
{
    return int(std::lround(value));
}

// The tint of the sort column: the base colour moved a little towards the text colour,
// so it shows in a light and a dark palette alike.
QColor SortTint(const QPalette& palette)
{
    // With a white base and black text every channel becomes 0.96, a faint grey; with a black base
    // and white text it becomes 0.04, so the tint always leans slightly towards the text.
    const QColor base = palette.color(QPalette::Base);
    const QColor text = palette.color(QPalette::Text);
    constexpr double share = 0.04;
    return QColor::fromRgbF(float(base.redF() * (1 - share) + text.redF() * share),
                            float(base.greenF() * (1 - share) + text.greenF() * share),
                            float(base.blueF() * (1 - share) + text.blueF() * share));
}
}

TDownloadListDelegate::TDownloadListDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

void TDownloadListDelegate::PaintProgress(QPainter& painter, const QRect& rect, const TDownloadProgress& progress,
                                          const QPalette& palette)
{
    const int left = rect.left();
    const int right = rect.left() + rect.width(); // one past the last pixel
    const int top = rect.top();
    const int bottom = rect.top() + rect.height();
    const int middle = top + rect.height() / 2;
    // The bars run from left+3 to right-3, so a 100 pixel wide cell gives inner 94; a cell that
    // narrow to nothing, or under 8 pixels tall, gets no bars at all.
    const int inner = rect.width() - 6;
    if (inner <= 0 || middle - top < 4)
        return;
    const QColor frame = palette.color(QPalette::Text);
    const QColor fill = palette.color(QPalette::Base);
    const QColor done = StoredColor(StatusColors().DoneColor, palette);
    const QColor downloading = StoredColor(StatusColors().DownloadingColor, palette);

    const auto frameRect = [&](int y0, int y1) {
        const QRect box(left + 1, y0, right - left - 2, y1 - y0);
        painter.fillRect(box, fill);
        painter.setPen(frame);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(box.adjusted(0, 0, -1, -1));
    };
    // Upper and lower boxes with a pixel gap around the middle line; the bars below are inset two
    // pixels inside each frame.
    frameRect(top + 1, middle - 1);
    frameRect(middle + 1, bottom - 1);

    // The whole-file fraction: 0.5 of 94 gives 47 pixels, clamped so values outside 0..1 stay
    // inside the box.
    const int whole = std::clamp(Round(progress.Whole * inner), 0, inner);
    painter.fillRect(QRect(left + 3, top + 3, whole, middle - 3 - (top + 3)), done);

    const int barTop = middle + 3;
    const int barHeight = bottom - 3 - barTop;
    if (progress.Slots.empty() || barHeight <= 0)
        return;
    int x = left + 3;
    const size_t last = progress.Slots.size() - 1;
    for (size_t index = 0; index < last; ++index) {
        const TSlotProgress& slot = progress.Slots[index];
        // Each slot's share is clamped to the room still left, so x never passes right-3, and Done
        // fills that fraction of it; three slots of 0.333 in 94 pixels take 31 and 31, leaving 32
        // for the last.
        const int share = std::clamp(Round(slot.Share * inner), 0, right - 3 - x);
        painter.fillRect(QRect(x, barTop, Round(slot.Done * share), barHeight), downloading);
        x += share;
    }
    // The last slot takes what is left, so rounding leaves no gap at the end; one done
    // beyond 99 % shows full.
    const int rest = right - 3 - x;
    const double lastDone = progress.Slots[last].Done;
    const int filled = lastDone > 0.99 ? rest : Round(lastDone * rest);
    painter.fillRect(QRect(x, barTop, filled, barHeight), downloading);
}

QSize TDownloadListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // PaintProgress draws nothing in cells under 8 pixels tall; the font height plus 8 keeps every
    // row above that with room for both bars.
    size.setHeight(std::max(size.height(), option.fontMetrics.height() + 8));
    return size;
}

void TDownloadListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const
{
    Guarded("procedure TForm_Main.VDT_DownloadsDrawNode", [&] {
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        const bool selected = item.state & QStyle::State_Selected;
        painter->save();
        if (!selected && index.column() == SortColumn)
            painter->fillRect(item.rect, SortTint(item.palette));

        const auto* progress = index.data(TDownloadListModel::ProgressRole).value<const TDownloadProgress*>();
        if (ProgressBars && progress && progress->Running && index.column() == TDownloadRow::Status) {
            // drawControl is not called for the bars, so the selection highlight has to be filled
            // here behind them.
            if (selected)
                painter->fillRect(item.rect, item.palette.color(QPalette::Highlight));
            PaintProgress(*painter, item.rect, *progress, item.palette);
        } else {
            if (index.column() == TDownloadRow::FileName)
                item.icon = Icons.IconFor(index.data(TDownloadListModel::IconFileRole).toString());
            const QVariant state = index.data(TDownloadListModel::StateCodeRole);
            // Selected cells keep the palette's highlighted text colour; only unselected ones take
            // the status colour.
            if (state.isValid() && !selected) {
                const QColor color =
                    StatusTextColor(GetStatusColor(uint8_t(state.toInt())), item.palette, StandardTheme);
                item.palette.setColor(QPalette::Text, color);
            }
            const QWidget* widget = option.widget;
            QStyle* style = widget ? widget->style() : QApplication::style();
            style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);
        }
        // Each cell draws only its bottom and right edges, so neighbouring cells share one line.
        if (GridLines) {
            painter->setPen(item.palette.color(QPalette::Mid));
            painter->drawLine(item.rect.bottomLeft(), item.rect.bottomRight());
            painter->drawLine(item.rect.topRight(), item.rect.bottomRight());
        }
        painter->restore();
    });
}
