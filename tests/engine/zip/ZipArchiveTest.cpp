#include "engine/ZipArchive.h"
#include "tests/engine/zip/TestArchives.h"
#include "tests/support/TempHome.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {
class ZipArchiveTest : public TempHomeTest {
protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        ASSERT_TRUE(QDir().mkpath(Path("t")));
    }

    QString Store(const QString& name, const QByteArray& bytes)
    {
        EXPECT_TRUE(WriteWholeFile(Path(name), bytes));
        return Path(name);
    }

    TExtractResult Extract(const QByteArray& archive, const QString& folder)
    {
        return ExtractAllFromZipFile(Store("archive.zip", archive).toStdString(), folder.toStdString());
    }

    // Every file, folder and link below Path("t"), relative to it.
    QStringList Written() const
    {
        QStringList found;
        QDirIterator it(Path("t"), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            found << QDir(Path("t")).relativeFilePath(it.next());
        found.sort();
        return found;
    }
};

QByteArray Bytes(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i * 7 + i / 251);
    return bytes;
}

QByteArray Truncated(const QByteArray& archive)
{
    return archive.left(archive.size() / 2);
}

struct THostileCase {
    const char* what;
    std::function<QByteArray(const QString& home)> archive;
    TExtractFailure failure;
};
}

TEST_F(ZipArchiveTest, HostileArchivesFailWithoutLeavingAFileAnywhere)
{
    const QByteArray good = Bytes(3000);
    const std::vector<THostileCase> cases = {
        {"parent", [&](auto&) { return MakeZip({{"ok.txt", good}, {"../x", good}}); }, TExtractFailure::UnsafeName},
        {"absolute", [&](const QString& home) { return MakeZip({{home + "/t/abs", good}}); }, TExtractFailure::UnsafeName},
        {"parent inside", [&](auto&) { return MakeZip({{"a/ok", good}, {"a/../../x", good}}); },
         TExtractFailure::UnsafeName},
        {"backslash parent", [&](auto&) { return MakeZip({{"ok", good}, {"..\\x", good}}); }, TExtractFailure::UnsafeName},
        {"link out", [&](auto&) { return MakeZip({{"ok", good}, {"sub/link", "../../..", 0120777}}); },
         TExtractFailure::UnsafeName},
        {"link out, then a file through it",
         [&](auto&) { return MakeZip({{"link", "../../..", 0120777}, {"link/evil", good}}); }, TExtractFailure::Duplicate},
        {"link in, then a file through it",
         [&](auto&) { return MakeZip({{"sub/", {}, 040755}, {"link", "sub", 0120777}, {"link/evil", good}}); },
         TExtractFailure::Duplicate},
        {"duplicate names",
         [&](auto&) { return Patched(MakeZip({{"dupA", good}, {"dupB", "other"}}), "dupB", "dupA"); },
         TExtractFailure::Duplicate},
        {"file and folder of one name", [&](auto&) { return MakeZip({{"a", good}, {"a/b", good}}); },
         TExtractFailure::Duplicate},
        {"encrypted entry", [&](auto&) { return MarkedEncrypted(MakeZip({{"first", good}, {"secret", good}})); },
         TExtractFailure::Encrypted},
        {"CRC error",
         [&](auto&) {
             return Patched(MakeZip({{"first", good}, {"bad", "0123456789abcdef", 0, true}}), "0123456789", "0123456788");
         },
         TExtractFailure::Damaged},
        {"truncated", [&](auto&) { return Truncated(MakeZip({{"first", good}, {"second", Bytes(5000)}})); },
         TExtractFailure::CouldntOpen},
        {"inflates past its declared size", [&](auto&) { return WithDeclaredSize(MakeZip({{"first", good}}), 100); },
         TExtractFailure::Damaged},
    };
    for (const THostileCase& hostile : cases) {
        SCOPED_TRACE(hostile.what);
        const TExtractResult result = Extract(hostile.archive(Home()), Path("t/new/folder"));
        EXPECT_EQ(result.Failure, hostile.failure);
        EXPECT_EQ(Written(), QStringList());
        EXPECT_FALSE(ExtractFailureText(result).isEmpty());
    }
}

TEST_F(ZipArchiveTest, ArchiveLargerThanTheFileSizeLimitIsRefusedBeforeWriting)
{
    const QString archive = Store("big.zip", MakeZip({{"small", "x"}, {"big", QByteArray(4 << 20, '\0')}}));
    rlimit previous;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit small = previous;
    small.rlim_cur = 1 << 20;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const TExtractResult result = ExtractAllFromZipFile(archive.toStdString(), Path("t").toStdString());
    setrlimit(RLIMIT_FSIZE, &previous);
    EXPECT_EQ(result.Failure, TExtractFailure::NoSpace);
    EXPECT_EQ(Written(), QStringList());
}

TEST_F(ZipArchiveTest, ExtractsFoldersAndZip64AndDropsSetuidBits)
{
    const QByteArray good = Bytes(70000);
    const TExtractResult plain = Extract(MakeZip({{"docs/", {}, 040755},
                                                  {"docs/read me.txt", good},
                                                  {"bin/tool", "#!/bin/sh\n", 0106755},
                                                  {"link", "docs/read me.txt", 0120777},
                                                  {"./dot/x", "x"}}),
                                         Path("t/plain"));
    ASSERT_TRUE(plain.Ok()) << ExtractFailureText(plain).toStdString();
    EXPECT_EQ(plain.Folder, Path("t/plain").toStdString());
    EXPECT_EQ(ReadWholeFile(Path("t/plain/docs/read me.txt")), good);
    EXPECT_EQ(QFileInfo(Path("t/plain/link")).symLinkTarget(), Path("t/plain/docs/read me.txt"));
    struct stat tool;
    ASSERT_EQ(stat(QFile::encodeName(Path("t/plain/bin/tool")).constData(), &tool), 0);
    EXPECT_EQ(tool.st_mode & (S_ISUID | S_ISGID | S_ISVTX), 0u);
    EXPECT_TRUE(tool.st_mode & S_IXUSR);
    EXPECT_TRUE(QFileInfo::exists(Path("t/plain/dot/x")));

    const TExtractResult zip64 = Extract(MakeZip64(Home(), {{"a.bin", good}, {"b/c.bin", "c"}}), Path("t/zip64"));
    ASSERT_TRUE(zip64.Ok()) << ExtractFailureText(zip64).toStdString();
    EXPECT_EQ(ReadWholeFile(Path("t/zip64/a.bin")), good);
    EXPECT_EQ(ReadWholeFile(Path("t/zip64/b/c.bin")), "c");
}

TEST_F(ZipArchiveTest, ExistingFilesAreNeverReplaced)
{
    ASSERT_TRUE(WriteWholeFile(Path("t/a.txt"), "old"));
    ASSERT_TRUE(QDir().mkpath(Path("t/archive")));
    const QByteArray archive = MakeZip({{"a.txt", "new"}, {"b/c.txt", "c"}});
    const TExtractResult first = Extract(archive, Path("t"));
    ASSERT_TRUE(first.Ok()) << ExtractFailureText(first).toStdString();
    // "archive" is taken: the next free name after it.
    EXPECT_EQ(first.Folder, Path("t/archive (1)").toStdString());
    EXPECT_EQ(ReadWholeFile(Path("t/a.txt")), "old");
    EXPECT_EQ(ReadWholeFile(Path("t/archive (1)/a.txt")), "new");

    // An archive meeting only folders that exist merges into them.
    const TExtractResult merged = Extract(MakeZip({{"archive/", {}, 040755}, {"archive/d.txt", "d"}}), Path("t"));
    ASSERT_TRUE(merged.Ok());
    EXPECT_EQ(merged.Folder, Path("t").toStdString());
    EXPECT_EQ(ReadWholeFile(Path("t/archive/d.txt")), "d");
}

TEST_F(ZipArchiveTest, FindsTheSetupProgramAtTheTopOnly)
{
    struct TCase {
        const char* name;
        QByteArray bytes;
        QString answer;
    };
    const std::vector<TCase> cases = {
        {"setup.zip", MakeZip({{"readme", "r"}, {"Install.EXE", "i"}, {"setup.exe", "s"}}), "Install.EXE"},
        {"nested.ZIP", MakeZip({{"sub/setup.exe", "s"}}), ""},
        {"text.zip", "not an archive", NotAZipFile},
        {"program.exe.zip", MakeZip({{"setup.exe", "s"}}), NotAZipFile},
    };
    for (const TCase& test : cases)
        EXPECT_EQ(FindSetupInZip(Store(test.name, test.bytes)), test.answer) << test.name;
    EXPECT_EQ(FindSetupInZip(QString()), QString());
    EXPECT_EQ(FindSetupInZip(Path("t")), NotAZipFile);

    for (const auto& [path, zip] : std::vector<std::pair<QString, bool>>{{"/a/b.ZIP", true},
                                                                       {"/a/b.zip.txt", false},
                                                                       {"/a.zip/b.zip", false},
                                                                       {"/a/zip", false}})
        EXPECT_EQ(HasZipExtension(path), zip) << path.toStdString();
}
