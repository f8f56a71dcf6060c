#pragma once
#include <QWidget>
#include <functional>

class QAction;
class QBoxLayout;
class QToolButton;

// The tool-button bar: each button runs a menu command under a short caption of its
// own, large (picture above caption) or small (picture only); beside them the four
// arrows that switch between the two sizes and hide or show the categories panel.
class TToolButtonBar : public QWidget {
public:
    explicit TToolButtonBar(QWidget* parent);

    // A button that runs command; hint shows in the status bar while the mouse is over
    // it. With an action it triggers that and follows its enabled state.
    QToolButton* AddButton(const QString& caption, const QString& hint, const QIcon& icon, std::function<void()> command);
    QToolButton* AddButton(const QString& caption, const QString& hint, QAction* action);
    // Large or small buttons; the up arrow is there exactly when they are large. A
    // large button's caption longer than CaptionRoom is shortened with "...".
    void DrawButtons(bool large);
    // The left arrow (hide) while the categories show, the right one (show) while not.
    void SetCategoriesShown(bool shown);
    bool LargeButtons() const { return Large; }
    int CaptionRoom() const;

    QToolButton* UpButton() const { return Up; }
    QToolButton* DownButton() const { return Down; }
    QToolButton* LeftButton() const { return Left; }
    QToolButton* RightButton() const { return Right; }

    std::function<void(bool large)> OnLargeButtons;
    std::function<void(bool shown)> OnShowCategories;

private:
    QToolButton* Arrow(const char* icon, Qt::ArrowType arrow, const QString& hint);

    QBoxLayout* ArrowLayout = nullptr;
    QBoxLayout* ButtonLayout = nullptr;
    QToolButton *Up = nullptr, *Down = nullptr, *Left = nullptr, *Right = nullptr;
    QList<QToolButton*> Buttons;
    QStringList Captions; // each button's whole caption
    bool Large = true;
};
