// Every window of the program under a test language that marks each text it is asked
// for: a caption, title, menu item, tooltip or header shown without the mark never
// went through Translate. The texts collected on the way must be in every shipped
// language file. The start-up form is no window (it is never shown), so it has
// nothing to walk; the desktop tray's own menu shares the main window's actions,
// walked as such, as the offscreen platform has no tray.
#include "coordination/DownloadSystem.h"
#include "engine/Downloader.h"
#include "records/LocalDownloadinfo.h"
#include "records/Settings.h"
#include "records/StatusTexts.h"
#include "tests/support/EventLoop.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/ui/mainwindow/MainWindowHarness.h"
#include "ui/CategoriesTree.h"
#include "ui/DownloadCommands.h"
#include "ui/DownloadListView.h"
#include "ui/Form_AddCategory.h"
#include "ui/Form_Download.h"
#include "ui/Form_Auth.h"
#include "ui/Form_DownloadFileInfo.h"
#include "ui/Form_Main.h"
#include "ui/Form_Viewer.h"
#include "ui/GuiDownloadWindows.h"
#include "ui/MainStatusBar.h"
#include "ui/PowerOffNotice.h"
#include "ui/SystemTrayProgress.h"
#include "ui/ToolButtonBar.h"
#include "ui/TrayInfoPanel.h"
#include "ui/translation/Translator.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTextDocumentFragment>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <set>

namespace {
const QString MarkOpen = QStringLiteral("\u27e6"), MarkClose = QStringLiteral("\u27e7");

// The test language: every text comes back marked, and every text asked for is kept.
class TPseudoTranslation final : public TTranslation {
public:
    QString Translate(const QString& text) const override
    {
        if (text.isEmpty())
            return text;
        Asked.insert(text);
        return MarkOpen + text + MarkClose;
    }
    mutable std::set<QString> Asked;
};

// Names shown as they are in every language.
const QStringList ProperNames{"Corvane", "Chromium", "Chrome", "Firefox", "Internet Explorer", "Netscape", "Opera"};

// Texts shown as they are in every language, each with its reason.
// Longest first, as one may hold another.
const std::vector<std::pair<QString, QString>> DataTexts{
    {"https://corvane.example.org/", "the program's web address"},
    {"https://", "the add-URL field's hint: the beginning of a URL"},
    {"v.1.3", "the program's version"},
    {"N/A", "the engine's mark for a rate or time left not known yet; the list sorts by it"},
};
// File sizes: a number and a unit symbol ("1.43 MB", "384 kB"), the same in every language.
const QRegularExpression Size(QStringLiteral("\\d+([.,]\\d+)? (GB|MB|kB|B)\\b"));

// Widgets whose text is data, not a caption of the program: what the user typed or
// chose, or what a download, the file system or a language file says.
const std::map<QString, QString> DataWidgets{
    {"ComboBox_URL", "the URL the user types"},
    {"ComboBox_Category", "category names the user gave"},
    {"ComboBox_Languages", "language names, each as its file names it"},
    {"ComboBox_StartTime", "times of day in the locale's format"},
    {"ComboBox_EndTime", "times of day in the locale's format"},
    {"ComboBox_ConnectionType", "line speeds (\"ISDN 64k\", \"T1\"); \"Other\" is translated"},
    {"ComboBox_DateDivider1", "the characters between the parts of a date folder's name"},
    {"ComboBox_DateDivider2", "the characters between the parts of a date folder's name"},
    {"ListBox_Connections", "the pppd peers found on the system"},
    {"Label_Language_Date", "from the language file's header"},
    {"Label_Language_Author", "from the language file's header"},
    {"Label_Language_EMail", "from the language file's header"},
    {"Label_Language_Comment", "from the language file's header"},
    {"Label_Language_WebSite", "the program's web address"},
    {"Memo_Extensions", "file extensions the user lists"},
    {"Memo_Text", "the text of the file viewed"},
};

class TWalk {
public:
    // Texts of the data shown (file names, URLs, folders): they stand in captions as
    // they are.
    QStringList Data;
    QStringList Faults;

    // A text shown to the user: it must carry the mark wherever it has words.
    void Text(const QString& where, const QString& shown)
    {
        QString text = Qt::mightBeRichText(shown) ? QTextDocumentFragment::fromHtml(shown).toPlainText() : shown;
        if (text.contains(MarkOpen + MarkOpen))
            Faults.append(where + ": translated twice: " + text);
        for (qsizetype open; (open = text.indexOf(MarkOpen)) >= 0;) {
            const qsizetype close = text.indexOf(MarkClose, open);
            text.remove(open, close < 0 ? text.size() - open : close - open + 1);
        }
        for (const QString& data : Data)
            text.remove(data);
        for (const QString& name : ProperNames)
            text.remove(name);
        for (const auto& [data, reason] : DataTexts)
            text.remove(data);
        text.remove(Size);
        if (std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.isLetter(); }))
            Faults.append(where + ": \"" + shown + "\"");
    }

    void Menu(const QString& where, const QMenu* menu)
    {
        Text(where + " title", menu->title());
        for (const QAction* action : menu->actions())
            Action(where, action);
    }

    void Action(const QString& where, const QAction* action)
    {
        if (action->isSeparator())
            return;
        const QString name = where + " > " + action->text();
        Text(name, action->text());
        Text(name + " tooltip", action->toolTip());
        Text(name + " status tip", action->statusTip());
        if (action->menu())
            Menu(name, action->menu());
    }

    // The window and everything in it, shown or hidden.
    void Window(const QWidget* window)
    {
        QList<const QWidget*> widgets{window};
        for (const QWidget* child : window->findChildren<QWidget*>())
            widgets.append(child);
        for (const QWidget* widget : widgets)
            Widget(Name(window) + "/" + Name(widget), widget);
    }

private:
    static QString Name(const QWidget* widget)
    {
        return widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                              : widget->objectName();
    }

    void Widget(const QString& where, const QWidget* widget)
    {
        if (DataWidgets.count(widget->objectName()))
            return;
        if (widget->isWindow())
            Text(where + " title", widget->windowTitle());
        Text(where + " tooltip", widget->toolTip());
        Text(where + " status tip", widget->statusTip());
        for (const QAction* action : widget->actions())
            Action(where, action);
        if (const auto* menu = qobject_cast<const QMenu*>(widget))
            Menu(where, menu);
        else if (const auto* label = qobject_cast<const QLabel*>(widget))
            Text(where, label->text());
        else if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
            Text(where, button->text());
        else if (const auto* group = qobject_cast<const QGroupBox*>(widget))
            Text(where, group->title());
        else if (const auto* edit = qobject_cast<const QLineEdit*>(widget))
            Text(where + " placeholder", edit->placeholderText());
        else if (const auto* memo = qobject_cast<const QPlainTextEdit*>(widget))
            Text(where + " placeholder", memo->placeholderText());
        else if (const auto* combo = qobject_cast<const QComboBox*>(widget)) {
            for (int i = 0; i < combo->count(); ++i)
                Text(where + " item", combo->itemText(i));
        } else if (const auto* tabs = qobject_cast<const QTabBar*>(widget)) {
            for (int i = 0; i < tabs->count(); ++i)
                Text(where + " tab", tabs->tabText(i));
        } else if (const auto* list = qobject_cast<const QListWidget*>(widget)) {
            for (int i = 0; i < list->count(); ++i)
                Text(where + " item", list->item(i)->text());
        } else if (const auto* header = qobject_cast<const QHeaderView*>(widget)) {
            for (int i = 0; header->model() && i < header->count(); ++i) {
                const QString text = header->model()->headerData(i, header->orientation()).toString();
                Text(where + " header", text);
                Text(where + " header tooltip", header->model()->headerData(i, header->orientation(), Qt::ToolTipRole).toString());
            }
        }
    }
};

// Runs open, which shows a modal dialog; walks the dialog (after inside did its part
// in it) and closes it.
void WalkModal(TWalk& walk, const QString& name, const std::function<void()>& open,
               const std::function<void(QWidget*)>& inside = {})
{
    bool seen = false;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        timer.stop();
        seen = true;
        if (inside)
            inside(modal);
        walk.Window(modal);
        if (auto* dialog = qobject_cast<QDialog*>(modal); dialog && dialog->isVisible())
            dialog->reject();
        else
            modal->close();
    });
    timer.start();
    open();
    EXPECT_TRUE(seen) << name.toStdString() << " did not open";
}

QWidget* TopLevel(const QString& objectNamePrefix)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->objectName().startsWith(objectNamePrefix))
            return widget;
    }
    return nullptr;
}

// A tray that keeps what it is shown.
class TRecordingTrayIcon final : public ITrayIcon {
public:
    void SetIcon(const QIcon&) override {}
    void SetToolTip(const QString& text) override { Tip = text; }
    void SetMenu(QMenu* menu) override { Menu = menu; }
    QString Tip;
    QMenu* Menu = nullptr;
};

// The language has a line for text with a translation after it (blank: none).
bool HasTranslation(const TTranslation& language, const QString& text)
{
    const QStringList& lines = language.Lines();
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i].compare(text, Qt::CaseInsensitive) == 0)
            return !lines[i + 1].trimmed().isEmpty();
    }
    return false;
}

class TranslationWalkTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        CreateTranslator(Path("Translations"));
        Translator()->RestoreLanguage({Pseudo, QStringLiteral("Pseudo.cvt")});
        LoadStatusTexts();
        Write(Setting::ShowSaveDialog, true);
        Write(Setting::ShowDownloadWindow, true);
        Write(Setting::ShowCompletedDialog, true);
        Write(Setting::ShowSystemTrayIcons, false); // the walk's own recording tray shows them
    }
    void TearDown() override
    {
        DestroyTranslator();
        LoadStatusTexts();
        MainWindowTest::TearDown();
    }

    // Every text Translate was asked for, except those it was asked for twice over.
    QStringList AskedTexts() const
    {
        QStringList texts;
        for (const QString& text : Pseudo->Asked) {
            if (!text.contains(MarkOpen))
                texts.append(text);
        }
        return texts;
    }

    std::shared_ptr<TPseudoTranslation> Pseudo = std::make_shared<TPseudoTranslation>();
    TWalk walk;
};
}

TEST_F(TranslationWalkTest, EveryWindowShowsOnlyTranslatedTexts)
{
    TScriptedPrompter prompter;
    StartNginx(100'000);
    NginxFixture vault;
    ASSERT_TRUE(QDir().mkpath(Path("vault/auth")));
    ASSERT_TRUE(WriteWholeFile(Path("vault/auth/locked.bin"), QByteArray(1000, 'v')));
    ASSERT_TRUE(vault.Start(Path("vault"), {.authRealm = "vault", .authUser = "user", .authPassword = "secret"}));
    const QString url = Serve("walk.txt", 1'500'000);
    walk.Data = {url, "walk.txt", Path("dl/walk.txt"), Path("dl"), Home(), "vault", "Books",
                 QString("http://127.0.0.1:%1").arg(vault.Port()), "127.0.0.1"};

    auto window = Open();
    window->SetServices({.HangUp = [] {}, .ToggleSchedule = [] {}, .CheckForNewVersion = [] {},
                         .BrowserIntegrationChanged = [] {}, .Activated = [] {},
                         .DialUpEntries = [] { return QStringList{"provider"}; }, .SetDialUpEntry = [](const QString&) {},
                         .OptionsApplied = [] {}});
    window->ShowAtStart();
    TSystemTrayProgress tray(window->DownloadSystem(), [] { return std::make_unique<TRecordingTrayIcon>(); });

    {
        SCOPED_TRACE("main window");
        walk.Window(window.get());
        // The tray icon's menu shares these; the offscreen platform has no tray.
        for (const QAction* action : window->findChildren<QAction*>())
            walk.Action("main window action", action);
        // The tree's own nodes; the categories under "Categories" are the user's names.
        const QAbstractItemModel* nodes = window->CategoriesTree()->model();
        for (int row = 0; row < nodes->rowCount(); ++row) {
            const QModelIndex node = nodes->index(row, 0);
            walk.Text("categories tree", node.data().toString());
            if (node.data().toString() == StatusTexts().Categories)
                continue;
            for (int child = 0; child < nodes->rowCount(node); ++child)
                walk.Text("categories tree", nodes->index(child, 0, node).data().toString());
        }
        walk.Menu("column chooser", window->DownloadList()->ColumnsMenu());
        walk.Menu("list popup", window->Commands()->PopupMenu());
        for (int i = 0; i < 6; ++i)
            walk.Text(QString("status panel %1").arg(i), window->StatusPanels()->PanelText(i));
        window->ToolButtons()->DrawButtons(false);
        walk.Window(window->ToolButtons());
    }

    {
        SCOPED_TRACE("a download: Save As, progress window, tray icon, completion");
        ASSERT_TRUE(window->AddDroppedUrl(url));
        QWidget* saveAs = nullptr;
        ASSERT_TRUE(ProcessEventsUntil([&] { return (saveAs = TopLevel("Form_DownloadFileInfo")) != nullptr; }));
        QTest::qWait(300); // the size arrives
        walk.Window(saveAs);
        static_cast<TForm_DownloadFileInfo*>(saveAs)->StartButton()->click();
        QWidget* progress = nullptr;
        ASSERT_TRUE(ProcessEventsUntil([&] { return (progress = TopLevel("Form_Download_")) != nullptr; }));
        QTest::qWait(1500); // a rate and a time left to show
        walk.Window(progress);
        // The questions asked while a download runs: both answered No, so it goes on.
        prompter.ExpectAnswer({}, TPromptAnswer::No);
        static_cast<TForm_Download*>(progress)->AbortButton()->click();
        prompter.ExpectAnswer({}, TPromptAnswer::No);
        window->ExitCommand();
        // The progress window asks once its click has returned.
        ASSERT_TRUE(ProcessEventsUntil([&] { return prompter.AllAnswered(); })) << prompter.Shown().join("|").toStdString();

        tray.OnUpdateTimer();
        ASSERT_EQ(tray.Items().size(), 1u);
        TTrayIconListItem& item = *tray.Items().front();
        walk.Text("tray icon tooltip", static_cast<TRecordingTrayIcon&>(item.Icon()).Tip);
        walk.Menu("tray icon menu", item.Menu());
        item.ShowInfoPanel();
        ASSERT_NE(item.InfoPanel(), nullptr);
        for (const QString& line : item.InfoPanel()->TextLines())
            walk.Text("tray information panel", line);
        walk.Window(item.InfoPanel());
        item.HideInfoPanel();

        QWidget* complete = nullptr;
        ASSERT_TRUE(ProcessEventsUntil([&] { return (complete = TopLevel("Form_DownloadComplete")) != nullptr; }, 20000));
        walk.Window(complete);
        complete->close();
    }

    TLocalDownloadinfo* record = window->DownloadSystem().Records().Get(0);
    ASSERT_NE(record, nullptr);
    {
        SCOPED_TRACE("the main window's dialogs");
        WalkModal(walk, "Properties", [&] { window->Commands()->ShowProperties(record); });
        WalkModal(walk, "Add URL", [&] { window->AddURLCommand(); });
        window->CategoriesTree()->SelectNode(1);
        WalkModal(walk, "Add Category", [&] { window->CategoriesTree()->AddCategoryAction()->trigger(); });
        // A category of the user's, for the question of its deletion below.
        WalkModal(walk, "Add Category", [&] { window->CategoriesTree()->AddCategoryAction()->trigger(); },
                  [](QWidget* dialog) {
                      auto* editor = static_cast<TForm_AddCategory*>(dialog);
                      editor->NameEdit()->setText("Books");
                      editor->FolderEdit()->setText(".");
                      editor->TryAccept();
                  });
        WalkModal(walk, "About", [&] {
            for (QAction* action : window->findChildren<QAction*>()) {
                if (action->text().contains("&About..."))
                    action->trigger();
            }
        });
        WalkModal(walk, "Options", [&] { window->OptionsCommand(0); }, [&](QWidget* dialog) {
            auto* pages = dialog->findChild<QListWidget*>("TreeView1");
            for (int page = 0; page < pages->count(); ++page) {
                pages->setCurrentRow(page);
                walk.Text("options headline", dialog->findChild<QLabel*>("Label_HeadLine")->text());
            }
        });
        TForm_Viewer viewer(window.get());
        ASSERT_TRUE(viewer.LoadFile(record->LocalFileName));
        walk.Window(&viewer);
        window->DownloadSystem().PowerOffCountdown().OnCountdown(30);
        ASSERT_NE(window->PowerOffNotice(), nullptr);
        walk.Window(window->PowerOffNotice());
        window->PowerOffNotice()->hide();
    }

    {
        SCOPED_TRACE("credentials");
        Write(Setting::ShowSaveDialog, false);
        ASSERT_TRUE(window->AddDroppedUrl(vault.Url("auth/locked.bin")));
        ASSERT_TRUE(ProcessEventsUntil([&] { return !window->DownloadWindows().AuthWindows().isEmpty(); }));
        walk.Window(window->DownloadWindows().AuthWindows().first());
        window->DownloadWindows().AuthWindows().first()->reject();
    }

    {
        SCOPED_TRACE("questions");
        for (int i = 0; i < 3; ++i)
            prompter.ExpectAnswer({}, TPromptAnswer::No);
        for (QAction* action : window->findChildren<QAction*>()) {
            if (action->text().contains("&Clear Statistics"))
                action->trigger();
        }
        window->CategoriesTree()->SelectNode(2);
        ASSERT_EQ(window->CategoriesTree()->currentIndex().data().toString(), "Books");
        window->CategoriesTree()->DeleteCategoryAction()->trigger();
        window->CategoriesTree()->SelectNode(0);
        window->Commands()->DeleteAllListed();
        EXPECT_TRUE(prompter.AllAnswered()) << prompter.Shown().join("|").toStdString();
        for (const QString& text : prompter.Shown())
            walk.Text("question", text);
    }

    EXPECT_TRUE(walk.Faults.isEmpty()) << "texts shown without a translation:\n"
                                       << walk.Faults.join('\n').toStdString();

    // Every shipped language has a translation of every text the windows asked for.
    const QDir shipped(QStringLiteral(CORVANE_BIN_DIR "/Translations"));
    const QStringList files = shipped.entryList({"*.cvt"}, QDir::Files, QDir::Name);
    ASSERT_FALSE(files.isEmpty()) << shipped.path().toStdString();
    const QStringList asked = AskedTexts();
    for (const QString& file : files) {
        const TTranslation language(shipped.filePath(file));
        QStringList missing;
        for (const QString& text : asked) {
            if (!HasTranslation(language, text))
                missing.append(text);
        }
        EXPECT_TRUE(missing.isEmpty()) << file.toStdString() << " lacks " << missing.size()
                                       << " texts; English lines to translate:\n"
                                       << missing.join("\n\n").toStdString() << "\n";
    }
    // The whole list, for those who complete a language file.
    if (const QString list = qEnvironmentVariable("CORVANE_TRANSLATED_TEXTS"); !list.isEmpty())
        WriteWholeFile(list, asked.join('\n').toUtf8() + '\n');
}
