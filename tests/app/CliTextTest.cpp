/*
 * Checks the command-line text helpers. PrintableText drops control characters and whole terminal
 * escape sequences but keeps tabs and non-ASCII letters. PartCount and Duration turn counts and
 * milliseconds into the words the output prints.
 */
#include "app/CliText.h"

#include <gtest/gtest.h>

TEST(CliText, DropsControlCharactersAndEscapeSequences)
{
    // Each escape sequence goes with its parameters and terminator, whether it ends in BEL or ESC
    // backslash, and a lone escape at the end is dropped. The NUL case is built with an explicit
    // length of 10, so the NUL stays inside the string.
    struct Case { QString in, out; } cases[] = {
        {"plain text", "plain text"},
        {"tab\tkept", "tab\tkept"},
        {"line\r\nbreak", "linebreak"},
        {QString::fromUtf8("nul\0inside", 10), "nulinside"},
        {"bell\u0007 and del\u007f", "bell and del"},
        {"\u001b[31mred\u001b[0m", "red"},
        {"\u001b[2J\u001b[Hcleared", "cleared"},
        {"\u001b]0;evil title\u0007after", "after"},
        {"\u001b]8;;http://x\u001b\\link\u001b]8;;\u001b\\", "link"},
        {"\u009b31mc1 csi", "c1 csi"},
        {"\u001bcreset", "reset"},
        {"dangling\u001b", "dangling"},
        {"Grüße", "Grüße"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PrintableText(c.in), c.out) << c.in.toStdString();
}

TEST(CliText, CountsAndDurationsReadAsWords)
{
    EXPECT_EQ(PartCount(1), "1 part");
    EXPECT_EQ(PartCount(3), "3 parts");
    // Below 100 ms the text is whole milliseconds. Up to 10 s one decimal is kept, so 1549 gives
    // 1.5 s and 9999 rounds up to 10.0 s. From 10 000 ms on it is whole seconds, so 61 500 gives
    // 62 s.
    struct Case { uint32_t ms; QString text; } cases[] = {
        {1, "1 ms"}, {99, "99 ms"}, {100, "0.1 s"}, {1'549, "1.5 s"}, {9'999, "10.0 s"}, {10'000, "10 s"}, {61'500, "62 s"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Duration(c.ms), c.text) << c.ms;
}
