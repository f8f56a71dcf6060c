/*
 * Tests how a language file is read and how the translator uses it. A sample file with a loose
 * header and blank and repeated body lines shows how header fields are taken and how lookups pick
 * a translation. A temporary home folder is then used to list and load languages, to call the
 * global Translate with and without a translator, and to copy shipped files into the user's folder
 * by their dates.
 */
#include "ui/translation/Translator.h"

#include "tests/support/TempHome.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {
// The header mixes letter case and indents the Language line. The body has 11 lines, so the last
// English text has no line after it, and its blank, whitespace-only and repeated lines feed the
// lookup rules below.
const QByteArray Sample = "; test language\r\n"
                          "   language=Testisch\r\n"
                          "AUTHOR=Hans\r\n"
                          "email=hans@example.org\r\n"
                          "Date=2026-01-01\r\n"
                          "comment=for tests\r\n"
                          "# file info end\r\n"
                          "Hello\r\n"
                          "Hallo\r\n"
                          "File\r\n"
                          "  Datei \t\r\n"
                          "Blank\r\n"
                          "   \r\n"
                          "Empty\r\n"
                          "\r\n"
                          "Again\r\n"
                          "Hello\r\n"
                          "LastLine\r\n";

const QString ShippedFolder = QStringLiteral(CORVANE_BIN_DIR "/Translations/");
}

TEST(Translation, HeaderFieldsAndBody)
{
    const TTranslation t = TTranslation::FromBytes(Sample);
    // Language= is nine characters long, and the value is taken from index 9 of the raw line; with
    // three leading blanks that index falls inside the word, giving ge=Testisch.
    EXPECT_EQ(t.Language, "ge=Testisch") << "the name starts at the line's tenth character, indented or not";
    EXPECT_EQ(t.Author, "Hans");
    EXPECT_EQ(t.EMail, "hans@example.org");
    EXPECT_EQ(t.Date, "2026-01-01");
    EXPECT_EQ(t.Comment, "for tests");
    EXPECT_EQ(t.Lines().size(), 11);
    EXPECT_EQ(t.Lines().first(), "Hello");
}

TEST(Translation, LookupRules)
{
    const TTranslation t = TTranslation::FromBytes(Sample);
    // A lookup scans every body line, English or translated, for the first case-insensitive match
    // and returns the line after it, trimmed. A blank or missing next line gives back the text
    // unchanged, so Hallo yields File and Again yields Hello, not Hallo.
    const struct {
        const char* Text;
        const char* Result;
    } cases[] = {
        {"Hello", "Hallo"},
        {"hELLO", "Hallo"},      // letter case is ignored
        {"File", "Datei"},       // blanks around the translation are trimmed
        {"Blank", "Blank"},      // a blank translation leaves the English text
        {"Empty", "Empty"},
        {"Hallo", "File"},       // a translation line counts like an English one
        {"Again", "Hello"},
        {"LastLine", "LastLine"}, // nothing follows the last line
        {"Unknown", "Unknown"},
        {"Language=Testisch", "Language=Testisch"}, // header lines are no body lines
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(t.Translate(QString::fromLatin1(c.Text)), c.Result) << '"' << c.Text << '"';
}

TEST(Translation, WithoutEndMarkerEverythingIsBody)
{
    // Without the end marker no header is recognized, so the Language line becomes the first body
    // line and is itself translated by the line after it.
    const TTranslation t = TTranslation::FromBytes("language=Nope\nHello\nHallo");
    EXPECT_EQ(t.Language, "");
    EXPECT_EQ(t.Lines().size(), 3);
    EXPECT_EQ(t.Translate("language=Nope"), "Hello");
    EXPECT_EQ(t.Translate("Hello"), "Hallo");
}

TEST(Translation, ReadsUtf8AndOldEightBitFiles)
{
    // The same text, written as UTF-8 with a byte order mark and LF ends and in an eight-bit
    // encoding with bare CR ends, must read to the same translation.
    EXPECT_EQ(TTranslation::FromBytes("\xEF\xBB\xBFSize\nGr\xC3\xB6\xC3\x9F" "e\n").Translate("Size"),
              QStringLiteral("Größe"));
    EXPECT_EQ(TTranslation::FromBytes("Size\rGr\xF6\xDF" "e\r").Translate("Size"), QStringLiteral("Größe"));
}

class TranslatorTest : public TempHomeTest {};

TEST_F(TranslatorTest, LanguagesOfTheFolderAndLoading)
{
    const QString folder = Path("Translations");
    // GetLanguages pairs each .cvt file's Language value with its file name, separated by a tab,
    // and skips other files. It gives an empty list for an empty folder and nullopt once the
    // folder is gone.
    TTranslator translator(folder);
    ASSERT_TRUE(QDir(folder).exists()) << "made by the constructor";
    EXPECT_EQ(translator.GetLanguages(), QStringList());
    ASSERT_TRUE(WriteWholeFile(folder + "/Test.cvt", Sample));
    ASSERT_TRUE(WriteWholeFile(folder + "/Deutsch.cvt", ReadWholeFile(ShippedFolder + "Deutsch.cvt")));
    ASSERT_TRUE(WriteWholeFile(folder + "/notes.txt", "x"));
    EXPECT_EQ(translator.GetLanguages(), QStringList({"Deutsch\tDeutsch.cvt", "ge=Testisch\tTest.cvt"}));

    // Before any language is loaded, Translate returns the text as given.
    EXPECT_EQ(translator.Translate("Hello"), "Hello");
    EXPECT_TRUE(translator.LoadLanguage("Test.cvt"));
    EXPECT_EQ(translator.Translate("Hello"), "Hallo");
    EXPECT_FALSE(translator.LoadLanguage("Missing.cvt"));
    EXPECT_FALSE(translator.LoadLanguage(""));
    EXPECT_EQ(translator.CurrentFileName(), "Test.cvt") << "a failed load keeps the language";
    EXPECT_TRUE(translator.LoadLanguage("Deutsch.cvt"));
    EXPECT_EQ(translator.Translate("Paused"), "Angehalten");
    EXPECT_EQ(translator.Current()->Language, "Deutsch");

    ASSERT_TRUE(QDir(folder).removeRecursively());
    EXPECT_EQ(translator.GetLanguages(), std::nullopt);
}

TEST_F(TranslatorTest, GlobalTranslateFallsBackToEnglish)
{
    // With no translator, and with one that has loaded nothing, the global Translate returns the
    // English text; it translates only after a load.
    DestroyTranslator();
    EXPECT_EQ(Translator(), nullptr);
    EXPECT_EQ(Translate("Paused"), "Paused");
    CreateTranslator(ShippedFolder);
    EXPECT_EQ(Translate("Paused"), "Paused");
    ASSERT_TRUE(Translator()->LoadLanguage("Deutsch.cvt"));
    EXPECT_EQ(Translate("Paused"), "Angehalten");
    DestroyTranslator();
}

// A shipped file is copied when the user's folder lacks it or holds it with an earlier
// date; a copy the user edited and dated later, or left without a date, stays.
TEST_F(TranslatorTest, ShippedFilesReplaceOnlyMissingOrOlderCopies)
{
    EXPECT_EQ(TranslationsFolder(), Home() + "/Translations/");
    ASSERT_TRUE(QDir().mkpath(TranslationsFolder()));
    const QString german = TranslationsFolder() + "Deutsch.cvt";
    QByteArray edited = Sample;
    edited.replace("Date=2026-01-01", "Date=2999-01-01");
    ASSERT_TRUE(WriteWholeFile(german, edited));
    // The user's Deutsch.cvt carries a later date, so every other shipped file is copied and that
    // one stays; a second run then copies nothing.
    const int others = QDir(ShippedFolder).entryList({"*.cvt"}, QDir::Files).size() - 1;
    EXPECT_EQ(InstallShippedTranslations(ShippedFolder), others);
    EXPECT_EQ(ReadWholeFile(german), edited) << "a later-dated edit wins";
    EXPECT_EQ(InstallShippedTranslations(ShippedFolder), 0);

    QByteArray undated = Sample;
    undated.replace("Date=2026-01-01", "Date=");
    ASSERT_TRUE(WriteWholeFile(german, undated));
    EXPECT_EQ(InstallShippedTranslations(ShippedFolder), 0) << "no date, nothing to compare";

    ASSERT_TRUE(WriteWholeFile(german, Sample)); // dated before the shipped file
    EXPECT_EQ(InstallShippedTranslations(ShippedFolder), 1);
    EXPECT_EQ(ReadWholeFile(german), ReadWholeFile(ShippedFolder + "Deutsch.cvt"));

    // A removed copy is installed again, and a folder that does not exist yields no copies.
    ASSERT_TRUE(QFile::remove(german));
    EXPECT_EQ(InstallShippedTranslations(ShippedFolder), 1);
    EXPECT_EQ(ReadWholeFile(german), ReadWholeFile(ShippedFolder + "Deutsch.cvt"));
    EXPECT_EQ(InstallShippedTranslations(Path("nothing-here")), 0);
}

// The language list reads only the header, and reads it as the whole file's loading
// does, whatever the line ends; a file without the header's end has no header.
TEST_F(TranslatorTest, HeaderAloneReadsAsTheWholeFile)
{
    const struct {
        const char* name;
        QByteArray bytes;
        const char* language;
    } cases[] = {
        {"crlf", Sample, "ge=Testisch"},
        {"lf", QByteArray(Sample).replace("\r\n", "\n"), "ge=Testisch"},
        {"cr", QByteArray(Sample).replace("\r\n", "\r"), "ge=Testisch"},
        {"no end", "Language=Nowhere\r\nHello\r\nHallo\r\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // HeaderOf reads the file from disk while FromBytes parses the same bytes. The two must
        // agree on the header fields, and the header-only read keeps no body lines.
        ASSERT_TRUE(WriteWholeFile(Path("t.cvt"), c.bytes));
        const TTranslation header = TTranslation::HeaderOf(Path("t.cvt"));
        const TTranslation whole = TTranslation::FromBytes(c.bytes);
        EXPECT_EQ(header.Language, c.language);
        EXPECT_EQ(header.Language, whole.Language);
        EXPECT_EQ(header.Author, whole.Author);
        EXPECT_EQ(header.Comment, whole.Comment);
        EXPECT_TRUE(header.Lines().isEmpty());
    }
}
