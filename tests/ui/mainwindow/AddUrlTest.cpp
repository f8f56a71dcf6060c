// The add-URL dialog: its history file and what a typed text becomes.
#include "coordination/DownloadSystem.h"
#include "tests/ui/mainwindow/MainWindowHarness.h"
#include "ui/Form_AddURL.h"
#include "ui/Form_Main.h"

#include <QComboBox>
#include <QTimer>
#include <gtest/gtest.h>

TEST(AddUrl, WhatATypedTextBecomes)
{
    const std::pair<const char*, const char*> cases[] = {
        {"example.org/file.zip", "http://example.org/file.zip"},
        {"  https://example.org/a.iso ", "https://example.org/a.iso"},
        {"ftp://ftp.example.org/pub/x.tar", "ftp://ftp.example.org/pub/x.tar"},
        {"mailto:someone@example.org", ""},
        {"localhost:8080/f.zip", "http://localhost:8080/f.zip"},
        {"file:///etc/passwd", ""},
        {"", ""},
    };
    for (const auto& [typed, url] : cases)
        EXPECT_EQ(UrlToDownload(typed), url) << typed;
}

// The nine most recent distinct URLs, oldest first; a URL given again (in any letter
// case) keeps its place.
TEST_F(MainWindowTest, UrlHistoryKeepsTheNineMostRecent)
{
    const QString file = Path("LastURLs");
    for (int i = 1; i <= 10; ++i)
        AddToUrlHistory(file, QString("http://example.org/%1.zip").arg(i));
    AddToUrlHistory(file, "HTTP://EXAMPLE.ORG/5.ZIP");
    const QStringList history = LoadUrlHistory(file);
    ASSERT_EQ(history.size(), 9);
    EXPECT_EQ(history.first(), "http://example.org/2.zip");
    EXPECT_EQ(history.last(), "http://example.org/10.zip");
    EXPECT_TRUE(ReadWholeFile(file).endsWith("10.zip\r\n"));
}

// OK with a text adds the download and remembers the text; the next opening offers it.
TEST_F(MainWindowTest, AddUrlCommandAddsAndRemembers)
{
    auto window = Open();
    const auto answer = [&](const QString& text) {
        QTimer::singleShot(0, window.get(), [&window, text] {
            auto* dialog = window->findChild<TForm_AddURL*>();
            ASSERT_NE(dialog, nullptr);
            ASSERT_TRUE(dialog->isVisible());
            dialog->UrlBox()->setEditText(text);
            dialog->accept();
        });
        window->AddURLCommand();
    };
    answer("127.0.0.1:9/typed.bin");
    ASSERT_EQ(window->DownloadSystem().Records().Count(), 1);
    EXPECT_EQ(window->DownloadSystem().Records().Get(0)->URL->Url, "http://127.0.0.1:9/typed.bin");
    answer("mailto:someone@example.org");
    EXPECT_EQ(window->DownloadSystem().Records().Count(), 1);
    EXPECT_EQ(LoadUrlHistory(UrlHistoryFile()), QStringList({"127.0.0.1:9/typed.bin", "mailto:someone@example.org"}));
}
