/*
 * Tests the COM helper functions: braced GUID text parsing, UTF-8 to BSTR conversion and back with
 * U+FFFD for bad input, and VARIANT string lookup that follows VT_BYREF references without
 * looping.
 */
#include "platform/com/Interfaces.h"
#include "platform/com/Variant.h"

#include <gtest/gtest.h>

TEST(ComTypes, GuidTextRoundTripsAndRefusesMalformedText)
{
    const std::string text = "{5A1C0E7B-2D94-4F3A-9B61-C7E8D2F4A0B3}";
    const auto guid = GuidFromString(text);
    ASSERT_TRUE(guid);
    EXPECT_EQ(GuidToString(*guid), text);
    EXPECT_EQ(GuidFromString("{5a1c0e7b-2d94-4f3a-9b61-c7e8d2f4a0b3}"), guid) << "hex digits of either case";
    // Refused here: empty text, no braces, one digit short, a non-hyphen separator, and a non-hex
    // digit.
    for (const char* bad : {"", "5A1C0E7B-2D94-4F3A-9B61-C7E8D2F4A0B3", "{5A1C0E7B-2D94-4F3A-9B61-C7E8D2F4A0B}",
                            "{5A1C0E7B-2D94-4F3A-9B61xC7E8D2F4A0B3}", "{5A1C0E7B-2D94-4F3A-9B61-C7E8D2F4A0BG}"})
        EXPECT_FALSE(GuidFromString(bad)) << bad;
}

TEST(ComTypes, AutomationStringsCarryUtf8BothWays)
{
    // ASCII, two- and three-byte characters, a character beyond the basic plane.
    const std::string text = "http://h/\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80.zip";
    BSTR wide = BstrFromUtf8(text);
    // Nine ASCII units, one each for the two- and three-byte characters, two for the astral one
    // and four for the extension make 17.
    EXPECT_EQ(SysStringLen(wide), 17u) << "the astral character takes two units";
    EXPECT_EQ(Utf8FromBstr(wide), text);
    SysFreeString(wide);

    // Invalid UTF-8 and an unpaired surrogate become U+FFFD, never a code page's guess.
    wide = BstrFromUtf8("a\xFF" "b\xC0\xAF");
    // Each invalid byte gets its own replacement, so the two bytes after b give two.
    EXPECT_EQ(Utf8FromBstr(wide), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD");
    SysFreeString(wide);
    EXPECT_EQ(Utf8FromUtf16(u"x\xD800y"), "x\xEF\xBF\xBDy");
    EXPECT_EQ(Utf8FromBstr(nullptr), "");
}

TEST(ComTypes, StringArgumentsAreFoundThroughReferencesOnly)
{
    VARIANT text;
    text.vt = VT_BSTR;
    text.bstrVal = BstrFromUtf8("u");
    VARIANT byVariant;
    byVariant.vt = VT_VARIANT | VT_BYREF;
    byVariant.pvarVal = &text;
    VARIANT selfReference;
    selfReference.vt = VT_VARIANT | VT_BYREF;
    selfReference.pvarVal = &selfReference;
    VARIANT number;
    number.vt = VT_I4;
    number.lVal = 3;

    EXPECT_EQ(VariantUtf8(text), "u");
    EXPECT_EQ(VariantUtf8(byVariant), "u");
    EXPECT_FALSE(VariantUtf8(selfReference)) << "must end, not recurse";
    EXPECT_FALSE(VariantUtf8(number));
    // A plain VT_I4 gives no bool pointer.
    EXPECT_EQ(VariantBoolReference(number), nullptr);
    VariantClear(&text);
    EXPECT_EQ(text.vt, VT_EMPTY);
}
