/*
 * Lays out a bar with a column of arrow buttons, the command buttons beside them and a stretch
 * taking the rest of the width. Clicks on the arrows reach the owner only through OnLargeButtons
 * and OnShowCategories. The bar itself changes nothing until the owner calls DrawButtons or
 * SetCategoriesShown. AddButton keeps each button and its whole caption in parallel lists at the
 * same index, so DrawButtons can shorten every caption afresh from its full text.
 */
#include "ui/ToolButtonBar.h"

#include "platform/base/Guard.h"
#include "ui/MakeTextFit.h"
#include "ui/ThemeIcon.h"
#include "ui/translation/Translator.h"

#include <QAction>
#include <QBoxLayout>
#include <QStyle>
#include <QToolButton>

TToolButtonBar::TToolButtonBar(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    // A plain QBoxLayout rather than a QVBoxLayout, so that DrawButtons can turn the arrow column
    // into a row for small buttons.
    ArrowLayout = new QBoxLayout(QBoxLayout::TopToBottom);
    ArrowLayout->setSpacing(0);
    layout->addLayout(ArrowLayout);
    ButtonLayout = new QHBoxLayout;
    ButtonLayout->setSpacing(1);
    layout->addLayout(ButtonLayout);
    layout->addStretch(1);

    Up = Arrow("go-up", Qt::UpArrow, Translate("Show small buttons"));
    Down = Arrow("go-down", Qt::DownArrow, Translate("Show large buttons with text"));
    Left = Arrow("go-previous", Qt::LeftArrow, Translate("Hide Categories List"));
    Right = Arrow("go-next", Qt::RightArrow, Translate("Show Categories List"));
    // The handler is copied before the call, so a handler that replaces OnLargeButtons or
    // OnShowCategories while it runs goes on running on its own copy. An empty handler is skipped.
    auto raise = [](const std::function<void(bool)>& handler, bool value) {
        Guarded("procedure TForm_Main.SpeedButton_ArrowClick(Sender: TObject)", [&] {
            if (const auto copy = handler)
                copy(value);
        });
    };
    // Up asks for small buttons and Down for large ones; Left hides the categories and Right shows
    // them.
    connect(Up, &QToolButton::clicked, this, [=, this] { raise(OnLargeButtons, false); });
    connect(Down, &QToolButton::clicked, this, [=, this] { raise(OnLargeButtons, true); });
    connect(Left, &QToolButton::clicked, this, [=, this] { raise(OnShowCategories, false); });
    connect(Right, &QToolButton::clicked, this, [=, this] { raise(OnShowCategories, true); });
    // All four arrows go into the layout; DrawButtons and SetCategoriesShown later pick which of
    // them are visible.
    for (QToolButton* arrow : {Up, Down, Left, Right})
        ArrowLayout->addWidget(arrow, 0, Qt::AlignCenter);
    ArrowLayout->addStretch(1);
}

QToolButton* TToolButtonBar::Arrow(const char* icon, Qt::ArrowType arrow, const QString& hint)
{
    auto* button = new QToolButton(this);
    button->setAutoRaise(true);
    // The symbolic glyph comes first, then the plain theme icon, and only with neither does the
    // style draw the given arrow type.
    QIcon picture = SymbolicThemeIcon(icon);
    if (picture.isNull() && QIcon::hasThemeIcon(QString::fromLatin1(icon)))
        picture = QIcon::fromTheme(QString::fromLatin1(icon));
    if (!picture.isNull())
        button->setIcon(picture);
    else
        button->setArrowType(arrow);
    // Arrows keep the small icon size whatever size the command buttons have.
    const int size = style()->pixelMetric(QStyle::PM_SmallIconSize);
    button->setIconSize(QSize(size, size));
    button->setStatusTip(hint);
    button->setToolTip(hint);
    return button;
}

QToolButton* TToolButtonBar::AddButton(const QString& caption, const QString& hint, const QIcon& icon,
                                       std::function<void()> command)
{
    auto* button = new QToolButton(this);
    button->setAutoRaise(true);
    button->setText(caption);
    button->setAccessibleName(caption);
    button->setIcon(icon);
    button->setStatusTip(hint);
    button->setToolTip(hint);
    // command is moved into the connection, which keeps it for as long as the button lives.
    connect(button, &QToolButton::clicked, this, [command = std::move(command)] {
        Guarded("procedure TForm_Main.SpeedButtonClick(Sender: TObject)", [&] { command(); });
    });
    ButtonLayout->addWidget(button);
    Buttons.append(button);
    Captions.append(caption);
    return button;
}

QToolButton* TToolButtonBar::AddButton(const QString& caption, const QString& hint, QAction* action)
{
    // The enabled state is copied now and again on every changed signal of the action.
    QToolButton* button = AddButton(caption, hint, action->icon(), [action] { action->trigger(); });
    button->setEnabled(action->isEnabled());
    connect(action, &QAction::changed, button, [button, action] { button->setEnabled(action->isEnabled()); });
    return button;
}

void TToolButtonBar::DrawButtons(bool large)
{
    Large = large;
    // Up shows while the buttons are large (pressing it makes them small), Down while they are
    // small.
    Up->setVisible(large);
    Down->setVisible(!large);
    ArrowLayout->setDirection(large ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    const int metric = style()->pixelMetric(large ? QStyle::PM_LargeIconSize : QStyle::PM_SmallIconSize);
    int widest = 0;
    for (qsizetype i = 0; i < Buttons.size(); ++i) {
        QToolButton* button = Buttons[i];
        // Always shortened from the stored whole caption, so going small and then large again
        // never shortens an already shortened text.
        button->setText(MakeTextFit(Captions[i], CaptionRoom(), button->fontMetrics()));
        button->setToolButtonStyle(large ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonIconOnly);
        button->setIconSize(QSize(metric, metric));
        button->setMinimumWidth(0);
        widest = std::max(widest, button->sizeHint().width());
    }
    // Large buttons share one width, as a row of captions reads best.
    for (QToolButton* button : Buttons)
        button->setMinimumWidth(large ? widest : 0);
}

// Room for a word of about a dozen letters and "...": a row of seven buttons stays
// narrower than the window in every language.
int TToolButtonBar::CaptionRoom() const
{
    // Sixteen average character widths of the bar's font; with an average width of 7 pixels that
    // is 112 pixels.
    return fontMetrics().averageCharWidth() * 16;
}

void TToolButtonBar::SetCategoriesShown(bool shown)
{
    // Exactly one of the two arrows is visible at any time.
    Left->setVisible(shown);
    Right->setVisible(!shown);
}
