// Shortening captions to a fixed width, and the places that have one.
#include "ui/MainStatusBar.h"
#include "ui/MakeTextFit.h"
#include "ui/ToolButtonBar.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

TEST(MakeTextFit, KeepsRoomForTheDots)
{
    const QFontMetrics m(QApplication::font());
    const auto w = [&](const QString& text) { return m.horizontalAdvance(text); };
    const QString dots = "...";
    // Widths from the texts' own measures, so the cases hold in any font.
    const struct {
        const char* text;
        int width;
        const char* fitted;
    } cases[] = {
        {"Scheduler", w("Scheduler") + w(dots) + 1, "Scheduler"}, // fits with room to spare
        {"Scheduler", w("Sched") + w(dots) + 1, "Sched..."},
        {"Scheduler", w("S") + w(dots) + 1, "S..."},
        {"Scheduler", w(dots), "..."},                            // very narrow: the dots alone
        {"Scheduler", 0, "..."},
        {"Scheduler", -5, "..."},
        {"", 0, ""},                                              // nothing stays nothing
        {"", 100, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MakeTextFit(c.text, c.width, m), c.fitted) << c.text << " in " << c.width;
    // The room for the dots is kept even where the whole text would fit without them.
    for (const int width : {w("Scheduler") + w(dots), w("Scheduler") + 1, w("Scheduler")}) {
        const QString fitted = MakeTextFit("Scheduler", width, m);
        EXPECT_TRUE(fitted.endsWith(dots) && QString("Scheduler").startsWith(fitted.chopped(3))) << fitted.toStdString();
        EXPECT_LT(w(fitted.chopped(3)), width - w(dots)) << width;
    }
}

// A pair of UTF-16 halves is never cut apart.
TEST(MakeTextFit, NeverSplitsACharacter)
{
    const QFontMetrics m(QApplication::font());
    const QString text = QString::fromUtf8("a\U0001F600\U0001F600\U0001F600b");
    for (int width = 0; width < m.horizontalAdvance(text) + 40; ++width) {
        const QString fitted = MakeTextFit(text, width, m);
        ASSERT_FALSE(fitted.isEmpty());
        const QString kept = fitted.endsWith("...") && fitted != text ? fitted.chopped(3) : fitted;
        EXPECT_FALSE(!kept.isEmpty() && kept.back().isHighSurrogate()) << width;
    }
}

// The hint panel takes the room left and shortens what does not fit; the whole text
// stays at hand, and shows again once the window is wide enough.
TEST(MakeTextFit, StatusPanelsShortenToTheirWidth)
{
    QWidget window;
    auto* bar = new TMainStatusBar(&window);
    bar->MakeStatusBarCaptionsFit();
    const QString hint = "Delete all selected files from list (not from disk!) and a good deal more text besides";
    bar->SetReadyText(hint);
    bar->SetHangUp(false);
    bar->SetScheduler(false);
    window.resize(700, 40);
    bar->setGeometry(0, 0, 700, 30);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QLabel* panel = bar->Panel(0);
    EXPECT_TRUE(panel->text().endsWith("...")) << panel->text().toStdString();
    EXPECT_TRUE(hint.startsWith(panel->text().chopped(3)));
    EXPECT_LE(panel->fontMetrics().horizontalAdvance(panel->text()), panel->contentsRect().width());
    EXPECT_EQ(bar->PanelText(0), hint);
    EXPECT_EQ(bar->Panel(1)->text(), "Hang Up Disabled") << "the state panels are as wide as their texts";

    window.resize(2000, 40);
    bar->setGeometry(0, 0, 2000, 30);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->text() == hint; }));
}

// Large tool buttons shorten a caption longer than their room; small ones show none.
TEST(MakeTextFit, LargeToolButtonCaptions)
{
    TToolButtonBar bar(nullptr);
    const QString longCaption = "Herunterladeneinstellungenverwaltung";
    QToolButton* shortButton = bar.AddButton("Pause", "hint", QIcon(), [] {});
    QToolButton* longButton = bar.AddButton(longCaption, "hint", QIcon(), [] {});
    bar.DrawButtons(true);
    EXPECT_EQ(shortButton->text(), "Pause");
    EXPECT_TRUE(longButton->text().endsWith("...")) << longButton->text().toStdString();
    EXPECT_LT(longButton->fontMetrics().horizontalAdvance(longButton->text()), bar.CaptionRoom());
    EXPECT_EQ(longButton->accessibleName(), longCaption);
}
