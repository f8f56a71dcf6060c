// Every language file shipped with the program: well formed, its translations usable
// as the program looks them up, and holding the same English texts as every other
// shipped language, so no language falls behind when texts are added.
#include "ui/translation/Translator.h"

#include "tests/support/TempHome.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <gtest/gtest.h>

namespace {
const QString SourceFolder = QStringLiteral(CORVANE_SOURCE_DIR "/ui/translation/Translations/");
const QString ShippedFolder = QStringLiteral(CORVANE_BIN_DIR "/Translations/");
const QString Reference = QStringLiteral("Deutsch.cvt");
const QString HeaderEnd = QStringLiteral("# FILE INFO END");

QStringList LanguageFiles(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("*.cvt")}, QDir::Files, QDir::Name);
}

// A language file as it is written (its lines, any line end; whether it is UTF-8) and
// as the program reads it.
struct TLanguageFile {
    bool Utf8 = false;
    QStringList Lines;
    TTranslation Parsed;

    explicit TLanguageFile(const QByteArray& bytes) : Parsed(TTranslation::FromBytes(bytes))
    {
        QStringDecoder utf8(QStringDecoder::Utf8);
        QString text = utf8(bytes);
        Utf8 = !utf8.hasError();
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        Lines = text.split(QLatin1Char('\n'));
        if (!Lines.isEmpty() && Lines.last().isEmpty())
            Lines.removeLast();
    }
    static TLanguageFile Shipped(const QString& name) { return TLanguageFile(ReadWholeFile(SourceFolder + name)); }

    const QStringList& Body() const { return Parsed.Lines(); }
    QStringList English() const
    {
        QStringList english;
        for (qsizetype i = 0; i < Body().size(); i += 2)
            english.append(Body()[i]);
        return english;
    }
};

QString Quoted(const QString& text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// "%1".."%9", "%s", "%d", "%n": what the program fills in after translating.
QSet<QString> Placeholders(const QString& text)
{
    static const QRegularExpression placeholder(QStringLiteral("%[1-9sdn]"));
    QSet<QString> found;
    for (const QRegularExpressionMatch& match : placeholder.globalMatch(text))
        found.insert(match.captured());
    return found;
}

// The faults of one file, one line each; empty when it is sound.
QStringList Faults(const TLanguageFile& file)
{
    QStringList faults;
    if (!file.Utf8)
        faults << QStringLiteral("not UTF-8");
    if (!file.Lines.contains(HeaderEnd, Qt::CaseInsensitive))
        faults << QStringLiteral("no header end line ") + Quoted(HeaderEnd);
    if (file.Parsed.Language.trimmed().isEmpty())
        faults << QStringLiteral("no Language= in the header");
    const QStringList& body = file.Body();
    if (body.size() % 2 != 0)
        faults << QStringLiteral("an odd number of body lines: the last English text has no translation");
    QHash<QString, qsizetype> firstLine; // case-folded line -> its first index, as lookups find it
    for (qsizetype i = body.size() - 1; i >= 0; --i)
        firstLine.insert(body[i].toCaseFolded(), i);
    for (qsizetype i = 0; i + 1 < body.size(); i += 2) {
        const QString& english = body[i];
        const QString& translation = body[i + 1];
        const QString where = QStringLiteral("line %1, ").arg(file.Lines.size() - body.size() + i + 1);
        if (english.trimmed().isEmpty())
            faults << where + QStringLiteral("a blank English line");
        if (translation.trimmed().isEmpty())
            faults << where + QStringLiteral("no translation for ") + Quoted(english);
        const QSet<QString> lacking = Placeholders(english) - Placeholders(translation);
        if (!lacking.isEmpty())
            faults << where + Quoted(translation) + QStringLiteral(" lacks ") + QStringList(lacking.values()).join(' ');
        // Lookups ignore letter case and take the first equal line, English or not.
        const qsizetype first = firstLine.value(english.toCaseFolded());
        if (first == i)
            continue;
        if (first % 2 == 1)
            faults << where + Quoted(english) + QStringLiteral(" is hidden by the translation line ")
                          + Quoted(body[first]) + QStringLiteral(" above it");
        else if (body[first + 1].trimmed() != translation.trimmed())
            faults << where + Quoted(english) + QStringLiteral(" is there twice, translated differently");
    }
    return faults;
}

class ShippedLanguage : public testing::TestWithParam<QString> {};
class OtherLanguage : public testing::TestWithParam<QString> {};

TEST_P(ShippedLanguage, IsSoundAndComplete)
{
    const QStringList faults = Faults(TLanguageFile::Shipped(GetParam()));
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
}

// Every English text of the reference language is in the file, and the other way
// round: a text added to one language is added to all.
TEST_P(OtherLanguage, HoldsTheSameTextsAsTheReference)
{
    const QStringList reference = TLanguageFile::Shipped(Reference).English();
    const QStringList own = TLanguageFile::Shipped(GetParam()).English();
    ASSERT_FALSE(reference.isEmpty());
    const QSet<QString> referenceSet(reference.cbegin(), reference.cend()), ownSet(own.cbegin(), own.cend());
    QStringList missing, extra;
    for (const QString& text : reference)
        if (!ownSet.contains(text))
            missing << Quoted(text);
    for (const QString& text : own)
        if (!referenceSet.contains(text))
            extra << Quoted(text);
    EXPECT_TRUE(missing.isEmpty()) << "not in " << GetParam().toStdString() << ":\n"
                                   << missing.join('\n').toStdString();
    EXPECT_TRUE(extra.isEmpty()) << "not in " << Reference.toStdString() << ":\n" << extra.join('\n').toStdString();
}

std::string FileName(const testing::TestParamInfo<QString>& info)
{
    return QFileInfo(info.param).completeBaseName().toStdString();
}
QStringList OtherLanguages()
{
    QStringList others = LanguageFiles(SourceFolder);
    others.removeAll(Reference);
    return others;
}
INSTANTIATE_TEST_SUITE_P(Files, ShippedLanguage, testing::ValuesIn(LanguageFiles(SourceFolder)), FileName);
INSTANTIATE_TEST_SUITE_P(Files, OtherLanguage, testing::ValuesIn(OtherLanguages()), FileName);

// The faults the checks above are there to find, each in a small file of its own.
TEST(LanguageFileChecks, FindEachFault)
{
    const QByteArray header = "Language=Test\r\n# FILE INFO END\r\n";
    const struct {
        QByteArray bytes;
        const char* fault; // none: the file is sound
    } cases[] = {
        {header + "Open\r\nOuvrir\r\n%1 of %2\r\n%2 : %1 sur\r\nOPEN\r\nOuvrir\r\n", nullptr},
        {"Language=Test\r\nOpen\r\nOuvrir\r\n", "no header end line"},
        {"# FILE INFO END\r\nOpen\r\nOuvrir\r\n", "no Language="},
        {header + "Open\r\nOuvrir\r\nClose\r\n", "odd number"},
        {header + "Open\r\n  \r\n", "line 3, no translation for \"Open\""},
        {header + "%1 of %2\r\n%1 sur\r\n", "\"%1 sur\" lacks %2"},
        {header + "Open\r\nOuvrir\r\nOPEN\r\nOuvre\r\n", "line 5, \"OPEN\" is there twice"},
        {header + "Start\r\nLancer\r\nlancer\r\nDemarrer\r\n", "\"lancer\" is hidden by the translation line"},
        {header + "Size\r\nGr\xf6\xdf" "e\r\n", "not UTF-8"},
    };
    for (const auto& c : cases) {
        const QString faults = Faults(TLanguageFile(c.bytes)).join('\n');
        if (c.fault)
            EXPECT_TRUE(faults.contains(QLatin1String(c.fault))) << c.fault << " in:\n" << faults.toStdString();
        else
            EXPECT_TRUE(faults.isEmpty()) << faults.toStdString();
    }
}

// The files are copied beside the program as they are, and a new user's language list
// names each of them.
class ShippedLanguagesTest : public TempHomeTest {};

TEST_F(ShippedLanguagesTest, CopiedBesideTheProgramAndListed)
{
    const QStringList names = LanguageFiles(SourceFolder);
    EXPECT_TRUE(names.contains(Reference) && names.contains(QStringLiteral("Francais.cvt")));
    ASSERT_EQ(LanguageFiles(ShippedFolder), names);
    QStringList expected;
    for (const QString& name : names) {
        EXPECT_EQ(ReadWholeFile(ShippedFolder + name), ReadWholeFile(SourceFolder + name)) << name.toStdString();
        expected << TLanguageFile::Shipped(name).Parsed.Language + QLatin1Char('\t') + name;
    }
    EXPECT_EQ(InstallShippedTranslations(ShippedFolder), names.size());
    EXPECT_EQ(TTranslator(TranslationsFolder()).GetLanguages(), expected);
    EXPECT_TRUE(expected.contains(QStringLiteral("Fran\u00e7ais\tFrancais.cvt"))) << expected.join(", ").toStdString();
}
}
