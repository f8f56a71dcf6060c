/*
 * Exercises TIniFile against files in a temporary home. It covers case-insensitive reads and
 * writes that change only the named keys and store every line with CRLF. Whole batches holding
 * line breaks or malformed names are refused. Replacement keeps the file mode and leaves no
 * temporary, and a rewriter process is killed at random moments to check it never tears. A
 * TIniFile kept across saves is compared with fresh ones, using InodeOf to tell a replaced file
 * from one left alone.
 */
#include "platform/ini/AtomicFile.h"
#include "platform/ini/IniFile.h"
#include "tests/platform/ini/IniRewriteValues.h"
#include "tests/support/TempHome.h"

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <chrono>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace {
class IniFileTest : public TempHomeTest {
protected:
    QString file = Path("3KQ0GA7B.dat");
};

ino_t InodeOf(const QString& path)
{
    // If stat fails, the zero-initialised struct is used as is, giving inode 0.
    struct stat status {};
    stat(QFile::encodeName(path).constData(), &status);
    return status.st_ino;
}

unsigned ModeOf(const QString& path)
{
    struct stat status {};
    stat(QFile::encodeName(path).constData(), &status);
    // Masking with 07777 drops the file type bits, leaving permissions plus setuid, setgid and
    // sticky to compare against octal modes like 0600.
    return status.st_mode & 07777;
}
}

TEST_F(IniFileTest, RewritesOnlyTheKeysGiven)
{
    // LF-only lines, comments, odd spacing, another section, unknown keys.
    ASSERT_TRUE(WriteWholeFile(file, "; written by hand\n"
                                     "[options]\n"
                                     "url = http://a/b.zip\n"
                                     "Unknown=keep me  \n"
                                     "status=Paused\n"
                                     "\n"
                                     "[Other]\n"
                                     "Status=other section\n"));
    TIniFile ini(file);
    // Section and key lookups ignore case: OPTIONS and URL find [options] and url.
    EXPECT_EQ(ini.ReadString("OPTIONS", "URL", "-"), "http://a/b.zip");
    EXPECT_EQ(ini.ReadString("Options", "Status", "-"), "Paused");
    EXPECT_EQ(ini.ReadString("Options", "Missing", "default"), "default");
    EXPECT_EQ(ini.ReadString("Nowhere", "URL", "default"), "default");

    ASSERT_TRUE(ini.WriteStrings("Options", {{"Status", "Done"}, {"FileSize", "5000000000"}}));
    ASSERT_TRUE(ini.WriteString("New", "Key", "value"));
    // Every line comes back ending CRLF. The header keeps its written case, and status is
    // rewritten with the caller's spelling Status. FileSize is appended at the end of its section,
    // before the blank line, and the new section goes at the end of the file. Untouched lines keep
    // their spacing, trailing blanks included.
    EXPECT_EQ(ReadWholeFile(file), "; written by hand\r\n"
                                   "[options]\r\n"
                                   "url = http://a/b.zip\r\n"
                                   "Unknown=keep me  \r\n"
                                   "Status=Done\r\n"
                                   "FileSize=5000000000\r\n"
                                   "\r\n"
                                   "[Other]\r\n"
                                   "Status=other section\r\n"
                                   "[New]\r\n"
                                   "Key=value\r\n");
    TIniFile again(file);
    EXPECT_EQ(again.ReadString("other", "status", "-"), "other section");
    EXPECT_EQ(again.ReadString("Options", "FileSize", "-"), "5000000000");
}

TEST_F(IniFileTest, CreatesTheFileWithTheSectionInRecordOrder)
{
    TIniFile ini(file);
    ASSERT_TRUE(ini.WriteStrings("Options", {{"URL", "ftp://h/f"}, {"LocalFileName", "/d/f"}, {"Status", ""}}));
    // Keys appear in the order given, and an empty value still writes Key= so ValueExists reports
    // it.
    EXPECT_EQ(ReadWholeFile(file), "[Options]\r\nURL=ftp://h/f\r\nLocalFileName=/d/f\r\nStatus=\r\n");
    EXPECT_TRUE(TIniFile(file).ValueExists("options", "status"));
}

TEST_F(IniFileTest, ValuesReadBackExactlyAsWritten)
{
    // Hand-written values are trimmed and unquoted on reading, so these exact round trips mean the
    // writer cannot store values with outer blanks or quotes bare.
    const QString values[] = {"",          "plain",        "  leading blanks", "trailing blank ", "\"quoted\"",
                              "'single'",  "\"half",       "a=b=c",            "; not a comment", "[not a section]",
                              "ünïcödé à", "tab\tinside",  "\"", "C:\\Download\\x",
                              QStringLiteral("\uFEFFafter a zero-width no-break space")};
    for (const QString& value : values) {
        ASSERT_TRUE(TIniFile(file).WriteString("Options", "Description", value));
        EXPECT_EQ(TIniFile(file).ReadString("Options", "Description", "-"), value) << value.toStdString();
    }
    // What other programs write by hand reads as they would read it.
    ASSERT_TRUE(WriteWholeFile(file, "[Options]\r\nA =  spaced  \r\nB=\"in quotes\"\r\nC='single'\r\n"));
    TIniFile ini(file);
    EXPECT_EQ(ini.ReadString("Options", "A", "-"), "spaced");
    EXPECT_EQ(ini.ReadString("Options", "B", "-"), "in quotes");
    EXPECT_EQ(ini.ReadString("Options", "C", "-"), "single");
}

TEST_F(IniFileTest, LineBreaksInNamesOrValuesWriteNothing)
{
    const QByteArray before = "[Options]\r\nURL=http://a/b\r\n";
    ASSERT_TRUE(WriteWholeFile(file, before));
    // nul holds a single U+0000, used below to build a value with an embedded NUL.
    const QString nul(QChar(0));
    const struct {
        QString section, key, value;
    } refused[] = {
        {"Options", "URL", "http://a/b\r\nStatus=Done"},
        {"Options", "URL", "line\nbreak"},
        {"Options", "URL", "nul" + nul + "inside"},
        {"Options", "Key\r\n", "x"},
        {"Options", "a=b", "x"},
        {"Options", "", "x"},
        {"Options", "[Other]", "x"},
        {"Opt]ions", "URL", "x"},
        {"Options\n[Other", "URL", "x"},
    };
    // Refused names include an empty key, a key with =, a key shaped like a section header, and
    // section names with ] or a line break, besides line breaks and NUL in values.
    for (const auto& r : refused) {
        // Good keys in the same batch are not written either.
        EXPECT_FALSE(TIniFile(file).WriteStrings(r.section, {{"Status", "Done"}, {r.key, r.value}}));
        EXPECT_EQ(ReadWholeFile(file), before);
    }
    EXPECT_FALSE(TIniFile(Path("new.dat")).WriteString("Options", "URL", "a\rb"));
    // A refused write to a missing file must not create it either.
    EXPECT_FALSE(QFile::exists(Path("new.dat")));
}

TEST_F(IniFileTest, NewFilesAreOwnerOnlyAndRewritesKeepTheMode)
{
    TIniFile ini(file);
    ASSERT_TRUE(ini.WriteString("Options", "URL", "ftp://user:secret@h/f"));
    EXPECT_EQ(ModeOf(file), 0600u);
    // After the chmod, the rewrite must carry 0640 over to the replacing file instead of using the
    // new-file mode.
    ASSERT_EQ(chmod(QFile::encodeName(file).constData(), 0640), 0);
    ASSERT_TRUE(ini.WriteStrings("Options", RewriteValues(1)));
    EXPECT_EQ(ModeOf(file), 0640u);
    EXPECT_EQ(QDir(Home()).entryList(QDir::Files | QDir::Hidden), QStringList{"3KQ0GA7B.dat"})
        << "no temporary file left behind";
}

TEST_F(IniFileTest, UnwritablePlacesFailAndKeepTheOldContent)
{
    ASSERT_TRUE(WriteWholeFile(Path("plain"), "x"));
    EXPECT_FALSE(TIniFile(Path("plain/record.dat")).WriteString("Options", "URL", "u")) << "path through a file";
    ASSERT_TRUE(QDir(Home()).mkdir("folder.dat"));
    EXPECT_FALSE(TIniFile(Path("folder.dat")).WriteString("Options", "URL", "u")) << "a folder in the way";
    // WriteFileAtomically itself refuses to replace a directory, and the folder survives.
    EXPECT_FALSE(WriteFileAtomically(Path("folder.dat"), "new"));
    EXPECT_TRUE(QFileInfo(Path("folder.dat")).isDir());
    // Read as nothing, it would be replaced; reading it would wait for a writer forever.
    ASSERT_EQ(mkfifo(QFile::encodeName(Path("fifo.dat")).constData(), 0600), 0);
    EXPECT_FALSE(TIniFile(Path("fifo.dat")).WriteString("Options", "URL", "u")) << "a FIFO in the way";
    // isFile stays false because the FIFO was not replaced by a regular file.
    EXPECT_FALSE(QFileInfo(Path("fifo.dat")).isFile());
}

TEST_F(IniFileTest, AKilledRewriteLeavesTheOldOrTheNewContent)
{
    ASSERT_TRUE(TIniFile(file).WriteStrings("Options", RewriteValues(0)));
    const QByteArray first = ReadWholeFile(file);
    const QString scratch = Path("scratch.dat");
    // The second content is made on a copy, so file still holds the first while second holds what
    // applying RewriteValues(1) to it yields.
    ASSERT_TRUE(QFile::copy(file, scratch));
    ASSERT_TRUE(TIniFile(scratch).WriteStrings("Options", RewriteValues(1)));
    const QByteArray second = ReadWholeFile(scratch);
    ASSERT_NE(first, second);

    int seen[2] = {0, 0};
    for (int round = 0; round < 150; ++round) {
        QProcess rewriter;
        rewriter.start(INI_REWRITER, {file});
        // Waiting for the rewriter's first output before sleeping means each kill lands after it
        // has started.
        ASSERT_TRUE(rewriter.waitForReadyRead(30'000)) << "the rewriter never began";
        std::this_thread::sleep_for(std::chrono::microseconds(QRandomGenerator::global()->bounded(500, 20000)));
        rewriter.kill(); // SIGKILL, wherever it is
        ASSERT_TRUE(rewriter.waitForFinished());
        ASSERT_EQ(rewriter.exitStatus(), QProcess::CrashExit) << "the rewriter stopped on its own";
        const QByteArray now = ReadWholeFile(file);
        ASSERT_TRUE(now == first || now == second) << "round " << round << ": " << now.size() << " bytes";
        // seen[0] counts rounds that left the old content and seen[1] those that left the new.
        ++seen[now == second];
        // Each round checks that whatever is in place still has the 0600 of the first write.
        ASSERT_EQ(ModeOf(file), 0600u);
    }
    EXPECT_GT(seen[0], 0);
    EXPECT_GT(seen[1], 0) << "the kills must land while the rewriter runs";
}

// The file is replaced only when its bytes change: a record saved again with the same
// values costs no rewrite; lines the writer would end differently still get rewritten.
TEST_F(IniFileTest, ARewriteThatChangesNoByteLeavesTheFileAlone)
{
    ASSERT_TRUE(TIniFile(file).WriteStrings("Options", {{"Status", "Paused"}, {"FileSize", "10"}}));
    const ino_t first = InodeOf(file);
    ASSERT_TRUE(TIniFile(file).WriteStrings("Options", {{"Status", "Paused"}}));
    // Same inode means the file was not replaced, since the values already matched.
    EXPECT_EQ(InodeOf(file), first);

    ASSERT_TRUE(TIniFile(file).WriteStrings("Options", {{"Status", "Done"}}));
    EXPECT_NE(InodeOf(file), first);
    EXPECT_EQ(ReadWholeFile(file), "[Options]\r\nStatus=Done\r\nFileSize=10\r\n");

    ASSERT_TRUE(WriteWholeFile(file, "[Options]\nStatus=Done\n"));
    const ino_t handWritten = InodeOf(file);
    ASSERT_TRUE(TIniFile(file).WriteStrings("Options", {{"Status", "Done"}}));
    // The LF-only file differs in bytes from what the writer would produce, so it is replaced with
    // CRLF lines although the value is the same.
    EXPECT_NE(InodeOf(file), handWritten);
    EXPECT_EQ(ReadWholeFile(file), "[Options]\r\nStatus=Done\r\n");
}

// One TIniFile kept for many saves (as a download's record is) reads the file again
// only when it is not the one it wrote: edits by others in between survive, whether
// they replace the file or write into it, even with the very values written before.
TEST_F(IniFileTest, AKeptWriterSeesEditsMadeBetweenItsWrites)
{
    TIniFile ini(file);
    const TIniFile::Values values{{"Status", "Paused"}, {"FileSize", "10"}};
    ASSERT_TRUE(ini.WriteStrings("Options", values));

    const QString replacement = Path("replacement");
    ASSERT_TRUE(WriteWholeFile(replacement, "[Options]\r\nStatus=Paused\r\nFileSize=10\r\nNote=replaced\r\n"));
    ASSERT_EQ(::rename(QFile::encodeName(replacement).constData(), QFile::encodeName(file).constData()), 0);
    // The same values are written again, yet the kept writer must notice the rename and keep the
    // Note line the replacement added.
    ASSERT_TRUE(ini.WriteStrings("Options", values));
    EXPECT_EQ(ini.ReadString("Options", "Note", "-"), "replaced");
    EXPECT_EQ(ReadWholeFile(file), "[Options]\r\nStatus=Paused\r\nFileSize=10\r\nNote=replaced\r\n");

    // Written in place, same inode, at once after the last write.
    QFile inPlace(file);
    ASSERT_TRUE(inPlace.open(QIODevice::ReadWrite | QIODevice::Truncate));
    inPlace.write("[Options]\r\nStatus=Done\r\nFileSize=10\r\nNote=edited\r\n");
    inPlace.close();
    // The in-place edit keeps the inode, yet the writer must still notice it: Status goes back to
    // Paused and Note=edited survives.
    ASSERT_TRUE(ini.WriteStrings("Options", values));
    EXPECT_EQ(ReadWholeFile(file), "[Options]\r\nStatus=Paused\r\nFileSize=10\r\nNote=edited\r\n");

    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(ini.WriteStrings("Options", {{"Status", "Done"}}));
    // After the file is removed, only the key in this write appears; FileSize from the earlier
    // writes is not brought back.
    EXPECT_EQ(ReadWholeFile(file), "[Options]\r\nStatus=Done\r\n");
}

// A kept writer sets only what changed since its last write; whatever the writes, the
// file ends byte for byte as a fresh writer per write leaves it.
TEST_F(IniFileTest, AKeptWriterLeavesTheFileAsFreshWritersDo)
{
    // The writes include unchanged values, reordered keys, dropped keys and two keys differing
    // only in case.
    const QList<TIniFile::Values> writes{
        {{"Status", "Queued"}, {"FileSize", "0"}, {"NumOfParts", "-1"}},
        {{"Status", "Downloading"}, {"FileSize", "0"}, {"NumOfParts", "-1"}},
        {{"Status", "Downloading"}, {"FileSize", "262144"}, {"NumOfParts", "4"}, {"Validators", "1"}},
        {{"FileSize", "262144"}, {"Status", "Done"}},
        {{"Status", "Done"}, {"FileSize", "262144"}},
        {{"A", "1"}, {"a", "2"}},
        {{"A", "5"}, {"a", "2"}},
        {{"Status", "Paused"}},
    };
    const QString fresh = Path("fresh.dat");
    TIniFile kept(file);
    for (const TIniFile::Values& values : writes) {
        ASSERT_TRUE(kept.WriteStrings("Options", values));
        ASSERT_TRUE(TIniFile(fresh).WriteStrings("Options", values));
        ASSERT_EQ(ReadWholeFile(file), ReadWholeFile(fresh)) << "after writing " << values.first().second.toStdString();
    }
    // A and a are one key; in the batch A=5 then a=2, the later entry wins.
    EXPECT_EQ(kept.ReadString("Options", "a", "-"), "2");
}
