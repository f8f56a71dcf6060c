/*
 * Tests the single-instance hand-over format. Its header carries a little-endian 64-bit data word
 * at offset 0 and a 32-bit count at offset 8. Count bytes of NUL-terminated text follow, and
 * browser fields can ride after that first NUL. DecodeHandOver answers Incomplete, Complete or
 * Rejected, and the reply is a fixed-size value that must arrive whole.
 */
#include "platform/instance/HandOverMessage.h"

#include <QRandomGenerator>
#include <QtEndian>
#include <gtest/gtest.h>

namespace {
QByteArray Header(quint64 data, quint32 count)
{
    // Any header bytes not written below stay zero.
    QByteArray bytes(HandOverHeaderSize, '\0');
    qToLittleEndian<quint64>(data, bytes.data());
    qToLittleEndian<quint32>(count, bytes.data() + 8);
    return bytes;
}
}

TEST(HandOverMessage, RoundTripsTextAndData)
{
    const QByteArray texts[] = {"", "http://a.example/f.zip", "/uninstall", QByteArray(MaxHandOverBytes - 1, 'x')};
    for (const QByteArray& text : texts) {
        const QByteArray bytes = EncodeHandOver(42, text);
        // The count covers the text plus its closing NUL, hence the + 1.
        ASSERT_EQ(bytes.size(), HandOverHeaderSize + text.size() + 1);
        THandOverMessage message;
        ASSERT_EQ(DecodeHandOver(bytes, message), THandOverDecode::Complete) << text.left(40).constData();
        EXPECT_EQ(message.Data, 42u);
        EXPECT_EQ(message.Text, text);
    }
    EXPECT_TRUE(FitsHandOver(QByteArray(MaxHandOverBytes - 1, 'x')));
    // Text plus its NUL may reach MaxHandOverBytes but not exceed it.
    EXPECT_FALSE(FitsHandOver(QByteArray(MaxHandOverBytes, 'x')));
}

TEST(HandOverMessage, EveryPrefixIsIncomplete)
{
    const QByteArray bytes = EncodeHandOver(0, "ftp://a.example/f");
    // This includes n = 0, so even an empty buffer is Incomplete rather than Rejected.
    for (qsizetype n = 0; n < bytes.size(); ++n) {
        THandOverMessage message;
        EXPECT_EQ(DecodeHandOver(bytes.first(n), message), THandOverDecode::Incomplete) << n;
    }
}

TEST(HandOverMessage, DecodesOrRejectsByTheRules)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        THandOverDecode expected;
        QByteArray text;
    };
    // The cap is inclusive: MaxHandOverBytes + 1 is refused from the header alone, while
    // MaxHandOverBytes still waits for its body.
    const Case cases[] = {
        {"empty text is one NUL", Header(0, 1) + QByteArray(1, '\0'), THandOverDecode::Complete, ""},
        {"text ends at its first NUL", Header(0, 6) + QByteArray("ab\0cd\0", 6), THandOverDecode::Complete, "ab"},
        {"control characters pass as they are", Header(0, 4) + QByteArray("a\r\n\0", 4), THandOverDecode::Complete, "a\r\n"},
        {"zero count", Header(0, 0), THandOverDecode::Rejected, {}},
        {"count above the cap, from the header alone", Header(0, MaxHandOverBytes + 1), THandOverDecode::Rejected, {}},
        {"largest count", Header(0, 0xFFFFFFFFu), THandOverDecode::Rejected, {}},
        {"bytes beyond the count", EncodeHandOver(0, "abc") + "x", THandOverDecode::Rejected, {}},
        {"no closing NUL", Header(0, 3) + "abc", THandOverDecode::Rejected, {}},
        {"count at the cap waits for its bytes", Header(0, MaxHandOverBytes) + "abc", THandOverDecode::Incomplete, {}},
    };
    for (const Case& c : cases) {
        THandOverMessage message;
        EXPECT_EQ(DecodeHandOver(c.bytes, message), c.expected) << c.name;
        if (c.expected == THandOverDecode::Complete) {
            EXPECT_EQ(message.Text, c.text) << c.name;
        }
    }
}

TEST(HandOverMessage, BinaryJunkNeverDecodesToMoreThanItHolds)
{
    // A fixed seed makes every run try the same junk.
    QRandomGenerator random(20240611);
    for (int round = 0; round < 20000; ++round) {
        QByteArray junk(random.bounded(64), '\0');
        for (char& c : junk)
            c = char(random.bounded(256));
        if (round % 2 && junk.size() >= HandOverHeaderSize) // small counts reach the body checks
            qToLittleEndian<quint32>(random.bounded(64), junk.data() + 8);
        THandOverMessage message;
        const THandOverDecode result = DecodeHandOver(junk, message);
        if (result != THandOverDecode::Complete)
            continue;
        EXPECT_EQ(junk.size(), HandOverHeaderSize + qFromLittleEndian<quint32>(junk.constData() + 8));
        EXPECT_EQ(junk.back(), '\0');
        EXPECT_FALSE(message.Text.contains('\0'));
    }
}

TEST(HandOverMessage, ReplyNeedsAllItsBytes)
{
    const QByteArray one = EncodeHandOverReply(1);
    EXPECT_EQ(DecodeHandOverReply(one), 1);
    EXPECT_EQ(DecodeHandOverReply(EncodeHandOverReply(-5)), -5);
    // One byte short gives nullopt, not a partly read value.
    EXPECT_EQ(DecodeHandOverReply(one.first(HandOverReplySize - 1)), std::nullopt);
}

TEST(HandOverMessage, BrowserFieldsRideBehindTheUrl)
{
    THandOverFields fields;
    fields.Url = "https://a.example/f.zip";
    fields.Referrer = "https://a.example/page";
    fields.Cookies = "sid=1; theme=dark=yes";
    fields.UserAgent = "Agent/1.0 (X11)";
    fields.FileName = "f (1).zip";
    // The body is the URL, then fields behind NUL separators, so a plain decode stops at the URL.
    const std::string body = EncodeHandOverFields(fields);
    THandOverMessage message;
    ASSERT_EQ(DecodeHandOver(EncodeHandOver(0, QByteArray::fromStdString(body)), message), THandOverDecode::Complete);
    EXPECT_EQ(message.Text, "https://a.example/f.zip") << "a receiver that knows no fields reads only the URL";
    EXPECT_EQ(message.Referrer, "https://a.example/page");
    EXPECT_EQ(message.Cookies, "sid=1; theme=dark=yes");
    EXPECT_EQ(message.UserAgent, "Agent/1.0 (X11)");
    EXPECT_EQ(message.FileName, "f (1).zip");
    // Encoding and decoding the fields round trip, including a value with = and ; inside and a
    // file name with spaces and parentheses.
    EXPECT_EQ(DecodeHandOverFields(body), fields);
}

TEST(HandOverMessage, FieldsThatCouldSmuggleAreLeftOut)
{
    struct Case {
        const char* name;
        std::string body;
        THandOverFields expected;
    };
    THandOverFields withLineBreak;
    withLineBreak.Url = "http://a/x";
    withLineBreak.Cookies = "a=1\r\nReferer=http://evil/";
    withLineBreak.Referrer = "http://a/";
    const Case cases[] = {
        {"the one-argument form", "http://a/x", {"http://a/x", "", "", "", ""}},
        {"unknown and malformed fields are skipped", std::string("http://a/x\0Colour=red\0junk\0Cookie=c=1", 38),
         {"http://a/x", "", "c=1", "", ""}},
        {"a field with a line break is not sent", EncodeHandOverFields(withLineBreak),
         {"http://a/x", "http://a/", "", "", ""}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecodeHandOverFields(c.body), c.expected) << c.name;
}
