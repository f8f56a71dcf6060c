// corvane get -i (URL lists from a file or standard input) and --checksum (the joined
// file checked before it takes its name), through the binary against nginx.
#include "tests/app/GetHarness.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {
QString Digest(const QByteArray& content, QCryptographicHash::Algorithm algorithm)
{
    // Lower-case hex, as toHex writes it; the tests upper-case it themselves where needed.
    return QString::fromLatin1(QCryptographicHash::hash(content, algorithm).toHex());
}
}

TEST_F(GetTest, ChecksumThatMatchesLetsTheFileTakeItsName)
{
    StartNginx();
    // The algorithm name is accepted in any letter case, and so is the hex digest (b.bin uses
    // upper case).
    struct Case { const char* file; const char* name; QCryptographicHash::Algorithm algorithm; bool upper; } cases[] = {
        {"a.bin", "sha-256", QCryptographicHash::Sha256, false},
        {"b.bin", "SHA-1", QCryptographicHash::Sha1, true},
        {"c.bin", "Md5", QCryptographicHash::Md5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // 700 001 is not a multiple of 4, so Serve's tail byte is part of the content. The
        // download is made in three parts, as -n 3 asks.
        const QByteArray content = Serve(c.file, 700'001);
        QString digest = Digest(content, c.algorithm);
        if (c.upper)
            digest = digest.toUpper();
        const CorvaneResult result
            = Corvane({"get", "-n", "3", "--checksum", QString(c.name) + "=" + digest, nginx.Url(c.file)});
        ASSERT_EQ(result.status, 0) << result.out.toStdString() << result.err.toStdString();
        EXPECT_EQ(ReadWholeFile(Path("Downloads/") + c.file), content);
        EXPECT_TRUE(result.out.contains(QString(c.file) + ": Done, ")) << result.out.toStdString();
        // A matching sum leaves no .bad-checksum copy beside the file.
        EXPECT_FALSE(QFile::exists(Path("Downloads/") + c.file + ".bad-checksum"));
    }
    // PartFiles writes each entry as name and size, so this pattern catches names ending in a dot
    // and digits followed by the size, the form a leftover part would take.
    EXPECT_EQ(PartFiles().filter(QRegularExpression("\\.\\d+ ")), QStringList()) << "no part is left behind";
}

TEST_F(GetTest, ChecksumThatDiffersKeepsTheFileAsideAndFails)
{
    StartNginx();
    const QByteArray content = Serve("disk.iso", 1'000'000);
    // The digest of the content with one byte appended is a valid sha-256 that cannot match the
    // content.
    const QString wrong = Digest(content + "x", QCryptographicHash::Sha256);
    const CorvaneResult result = Corvane({"get", "-n", "4", "--checksum", "sha-256=" + wrong, nginx.Url("disk.iso")});
    EXPECT_EQ(result.status, 1) << result.out.toStdString();
    EXPECT_FALSE(QFile::exists(Path("Downloads/disk.iso"))) << "never under the name asked for";
    // The whole joined file is kept, under its name plus .bad-checksum.
    EXPECT_EQ(ReadWholeFile(Path("Downloads/disk.iso.bad-checksum")), content);
    EXPECT_TRUE(result.err.contains("disk.iso: failed: Checksum mismatch: its sha-256 is not " + wrong
                                    + "; the file is kept as " + Path("Downloads/disk.iso.bad-checksum")))
        << result.err.toStdString();
    EXPECT_FALSE(result.out.contains("disk.iso: Done")) << result.out.toStdString();
    // A failed checksum counts in the summary as a failed download, not a done one.
    EXPECT_TRUE(result.out.endsWith("0 of 1 downloads done, 1 failed\n")) << result.out.toStdString();

    // The record keeps its status; running again with the right sum fetches anew.
    const CorvaneResult list = Corvane({"list"});
    // The stored record still shows Checksum mismatch as its status.
    EXPECT_TRUE(list.out.contains("\nChecksum mismatch  ")) << list.out.toStdString();
    const QString right = Digest(content, QCryptographicHash::Sha256);
    const CorvaneResult again = Corvane({"get", "-n", "4", "--checksum", "sha-256=" + right, nginx.Url("disk.iso")});
    ASSERT_EQ(again.status, 0) << again.out.toStdString() << again.err.toStdString();
    // With the right sum, the download runs again and the file takes its name.
    EXPECT_EQ(ReadWholeFile(Path("Downloads/disk.iso")), content);
}

TEST_F(GetTest, ChecksumChecksAFileAnEarlierRunHasDone)
{
    StartNginx();
    const QByteArray content = Serve("f.bin", 300'000);
    // A first run without --checksum finishes f.bin, so the next run finds it already done.
    ASSERT_EQ(Corvane({"get", nginx.Url("f.bin")}).status, 0);
    const QString right = "md5=" + Digest(content, QCryptographicHash::Md5);
    const CorvaneResult checked = Corvane({"get", "--checksum", right, nginx.Url("f.bin")});
    EXPECT_EQ(checked.status, 0) << checked.out.toStdString() << checked.err.toStdString();
    // The already-done file is only checked against its md5, not fetched again.
    EXPECT_TRUE(checked.out.contains("f.bin: Done, its md5 checked\n")) << checked.out.toStdString();

    // The done file is replaced by its first 1000 bytes plus a suffix, so the next check must
    // fail.
    ASSERT_TRUE(WriteWholeFile(Path("Downloads/f.bin"), content.left(1000) + "changed"));
    const CorvaneResult differs = Corvane({"get", "--checksum", right, nginx.Url("f.bin")});
    EXPECT_EQ(differs.status, 1) << differs.out.toStdString();
    EXPECT_TRUE(differs.err.contains("f.bin: failed: Checksum mismatch")) << differs.err.toStdString();
    EXPECT_FALSE(QFile::exists(Path("Downloads/f.bin")));
    EXPECT_EQ(ReadWholeFile(Path("Downloads/f.bin.bad-checksum")), content.left(1000) + "changed");

    // After a mismatch, a third run with the right sum fetches the file anew.
    const CorvaneResult fetched = Corvane({"get", "--checksum", right, nginx.Url("f.bin")});
    EXPECT_EQ(fetched.status, 0) << fetched.out.toStdString() << fetched.err.toStdString();
    EXPECT_EQ(ReadWholeFile(Path("Downloads/f.bin")), content);
}

TEST_F(GetTest, DownloadsTheUrlsOfAListFileAndOfStandardInput)
{
    StartNginx();
    const QByteArray a = Serve("a.bin", 30'000), b = Serve("b.bin", 40'000), c = Serve("c.bin", 50'000),
                     d = Serve("d.bin", 60'000);
    // Saved by an editor that writes a byte order mark and CRLF line ends.
    const QByteArray list = "\xEF\xBB\xBF" + nginx.Url("a.bin").toUtf8() + "\r\n# mirrors of the week\r\n\r\n   \n  "
                            + nginx.Url("b.bin").toUtf8() + "  \n\t# " + nginx.Url("d.bin").toUtf8() + "\n";
    // The list holds a.bin and b.bin, one of them padded with spaces. It also holds blank and
    // whitespace-only lines, a comment line, and a tab-indented comment naming d.bin. c.bin comes
    // from the command line alongside the list.
    ASSERT_TRUE(WriteWholeFile(Path("list.txt"), list));
    const CorvaneResult fromFile = Corvane({"get", "-i", Path("list.txt"), nginx.Url("c.bin")});
    ASSERT_EQ(fromFile.status, 0) << fromFile.out.toStdString() << fromFile.err.toStdString();
    EXPECT_EQ(ReadWholeFile(Path("Downloads/a.bin")), a);
    EXPECT_EQ(ReadWholeFile(Path("Downloads/b.bin")), b);
    EXPECT_EQ(ReadWholeFile(Path("Downloads/c.bin")), c);
    EXPECT_FALSE(QFile::exists(Path("Downloads/d.bin"))) << "a commented line is skipped";
    EXPECT_TRUE(fromFile.out.endsWith("3 of 3 downloads done\n")) << fromFile.out.toStdString();

    const std::unique_ptr<QProcess> process = Start({"get", "-d", Path("piped"), "-i", "-"});
    // With -i -, the URLs come from standard input, and comment lines there are skipped too.
    process->write("# from a pipe\n" + nginx.Url("d.bin").toUtf8() + "\n");
    // Closing the write channel is what ends the list; until then the child can still be reading.
    process->closeWriteChannel();
    const CorvaneResult fromPipe = Finish(*process);
    ASSERT_EQ(fromPipe.status, 0) << fromPipe.out.toStdString() << fromPipe.err.toStdString();
    EXPECT_EQ(ReadWholeFile(Path("piped/d.bin")), d);
}

TEST_F(GetTest, RefusesBadListsAndChecksumsWithStatusTwo)
{
    const QString url = "http://127.0.0.1:1/f.bin";
    // 40 hex digits. The cases cut it to 39 digits or make the 40th a non-hex g.
    const QString sha1 = "da39a3ee5e6b4b0d3255bfef95601890afd80709";
    ASSERT_TRUE(WriteWholeFile(Path("bad.txt"), url.toUtf8() + "\nwww.example.org/x\n# fine\nfile:///etc/passwd\n"));
    ASSERT_TRUE(WriteWholeFile(Path("comments.txt"), "# nothing\n\n"));
    // Thirty lines that are no URL. The message counts 20 more, so ten are reported one by one
    // before the rest are summed up.
    QByteArray junk;
    for (int i = 0; i < 30; ++i)
        junk += "junk\n";
    ASSERT_TRUE(WriteWholeFile(Path("junk.txt"), junk));
    struct Case { QStringList arguments; QString message; } cases[] = {
        {{"get", "-i", Path("bad.txt")}, Path("bad.txt") + " line 2: not an http, https or ftp URL: www.example.org/x"},
        {{"get", "-i", Path("bad.txt")}, Path("bad.txt") + " line 4: not an http, https or ftp URL: file:///etc/passwd"},
        {{"get", "-i", Path("junk.txt")}, Path("junk.txt") + ": 20 more lines that are no URL"},
        {{"get", "-i", Path("missing.txt")}, "cannot read the URL list " + Path("missing.txt") + ": "},
        {{"get", "-i", Path("www")}, "cannot read the URL list " + Path("www") + ": it is a folder"},
        {{"get", "-i", Path("comments.txt")}, "no URL given"},
        {{"get", url, "-i"}, "-i needs a value"},
        {{"get", "--checksum", "sha-1=" + sha1.left(39), url}, "--checksum takes sha-256=HEX, sha-1=HEX or md5=HEX"},
        {{"get", "--checksum", "sha-1=" + sha1.left(39) + "g", url}, "not sha-1=" + sha1.left(39) + "g"},
        {{"get", "--checksum", "sha-512=" + sha1, url}, "--checksum takes"},
        {{"get", "--checksum", sha1, url}, "--checksum takes"},
        {{"get", "--checksum", "sha-1=" + sha1, url, url + "2"}, "--checksum checks one download; give one URL"},
    };
    for (const Case& c : cases) {
        const CorvaneResult result = Corvane(c.arguments);
        EXPECT_EQ(result.status, 2) << c.message.toStdString();
        EXPECT_TRUE(result.err.contains(c.message)) << result.err.toStdString();
    }
    // As with bad arguments, none of these refused runs files anything.
    EXPECT_FALSE(QFile::exists(Path("Partial Downloads"))) << "nothing was filed";
}
