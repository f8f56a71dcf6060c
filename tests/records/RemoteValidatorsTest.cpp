#include "records/RemoteValidators.h"

#include "records/Url.h"

#include <gtest/gtest.h>

namespace {
const QString Old1 = QStringLiteral("Tue, 15 Nov 1994 12:45:26 GMT");
const QString Old2 = QStringLiteral("Wed, 16 Nov 1994 08:00:00 GMT");
// Answers' dates.
const QString Now = QStringLiteral("Sun, 13 Dec 2026 09:00:00 GMT");
const QString Later = QStringLiteral("Sun, 13 Dec 2026 09:00:05 GMT");
}

TEST(RemoteValidatorsTest, ATrustedLastModifiedDecidesElseStrongETags)
{
    struct Case {
        const char* name;
        TRemoteValidators stored, seen;
        bool changed;
    } cases[] = {
        {"same ETag and Last-Modified", {"\"a1\"", Old1, Now}, {"\"a1\"", Old1, Later}, false},
        {"other Last-Modified", {"", Old1, Now}, {"", Old2, Later}, true},
        {"one time in two forms", {"", Old1, Now}, {"", "Tuesday, 15-Nov-94 12:45:26 GMT", Later}, false},
        {"asctime's form", {"", Old1, Now}, {"", "Tue Nov 15 12:45:26 1994", Later}, false},
        {"ETags of two backends under one Last-Modified", {"\"a1\"", Old1, Now}, {"\"b2\"", Old1, Later}, false},
        {"Last-Modified stamped with each answer's time", {"", Now, Now}, {"", Later, Later}, false},
        {"one Last-Modified trusted, the other not", {"", Old1, Now}, {"", Later, Later}, false},
        {"untrusted Last-Modified: strong ETags decide", {"\"a1\"", Now, Now}, {"\"b2\"", Later, Later}, true},
        {"unreadable Last-Modified: strong ETags decide", {"\"a1\"", "yesterday", Now}, {"\"b2\"", "yesterday", Later},
         true},
        {"other strong ETag", {"\"a1\"", "", Now}, {"\"b2\"", "", Later}, true},
        {"ETags are compared exactly", {"\"a1\"", "", Now}, {"\"A1\"", "", Later}, true},
        {"weak ETags promise nothing", {"W/\"a1\"", "", Now}, {"W/\"b2\"", "", Later}, false},
        {"weak and strong", {"W/\"a1\"", "", Now}, {"\"b2\"", "", Later}, false},
        {"a stored tag that lost its quotes", {"a1", "", Now}, {"\"a1\"", "", Later}, false},
        {"nothing stored", {"", "", ""}, {"\"b2\"", Old2, Later}, false},
        {"nothing seen", {"\"a1\"", Old1, Now}, {"", "", Later}, false},
        {"stored before dates were kept, the same", {"", Old1, ""}, {"", Old1, Later}, false},
        {"stored before dates were kept, another", {"", Old1, ""}, {"", Old2, Later}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RemoteFileChanged(c.stored, c.seen), c.changed);
    }
}

TEST(RemoteValidatorsTest, HttpDatesReadInEveryFormAndWriteAsImfFixdate)
{
    const QDateTime expected(QDate(1994, 11, 6), QTime(8, 49, 37), Qt::UTC);
    for (const char* text : {"Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994"})
        EXPECT_EQ(ParseHttpDate(QString::fromLatin1(text)), expected) << text;
    EXPECT_EQ(HttpDateText(expected), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_FALSE(ParseHttpDate("06 Nov 1994").isValid());
    EXPECT_FALSE(ParseHttpDate("").isValid());
}

TEST(RemoteValidatorsTest, HeaderValuesThatCannotBeStoredAreDropped)
{
    struct Case {
        QByteArray header;
        QString kept;
    } cases[] = {
        {"  \"a1\"\t", "\"a1\""},
        {"W/\"5f3a-1234\"", "W/\"5f3a-1234\""},
        {"\"a\r\nSet-Cookie: x\"", ""},
        {QByteArray("\"a\0b\"", 5), ""},
        {"\"a\x1b[2Jb\"", ""},
        {"\"a\x7f\"", ""},
        {"\"caf\xe9\"", QString::fromLatin1("\"caf\xe9\"")},
        {QByteArray(MaxValidatorLength, 'x'), QString(MaxValidatorLength, 'x')},
        {QByteArray(MaxValidatorLength + 1, 'x'), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header.toStdString());
        const TRemoteValidators validators = ValidatorsOf(c.header, c.header, c.header);
        EXPECT_EQ(validators.ETag, c.kept);
        EXPECT_EQ(validators.LastModified, c.kept);
        EXPECT_EQ(validators.Date, c.kept);
    }
}

TEST(RemoteValidatorsTest, ValidatorsBelongToHostAndPort)
{
    EXPECT_EQ(ValidatorHost(TUrl("http://Mirror.Example.org/pub/a.iso")), "mirror.example.org:80");
    EXPECT_EQ(ValidatorHost(TUrl("https://mirror.example.org/pub/a.iso")), "mirror.example.org:443");
    EXPECT_EQ(ValidatorHost(TUrl("http://mirror.example.org:8080/a.iso")), "mirror.example.org:8080");

    const THostValidatorList list = {{"a.example:80", {"\"a\"", "", ""}}, {"a.example:8080", {"\"b\"", "", ""}}};
    ASSERT_NE(FindValidators(list, "a.example:8080"), nullptr);
    EXPECT_EQ(FindValidators(list, "a.example:8080")->ETag, "\"b\"");
    EXPECT_EQ(FindValidators(list, "b.example:80"), nullptr);
}
