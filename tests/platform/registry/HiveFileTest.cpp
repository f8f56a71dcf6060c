/*
 * Tests the SQLite-backed registry hive under a temporary home chosen through the CORVANE_HOME
 * variable. Helpers switch homes to drop the process's connection, read single Options values,
 * open raw SQLite connections and run work in forked children. The tests cover damaged or unusable
 * hives, owner-only file modes, concurrent and killed writers, and a hive moved away behind an
 * open connection. They also check the read cache, which must see every change from this or
 * another connection or process while not re-running queries when the hive is unchanged.
 */
#include "platform/registry/HiveDatabase.h"
#include "platform/registry/Registry.h"

#include "tests/support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <functional>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using HiveFileTest = TempHomeTest;
using HiveReadCacheTest = TempHomeTest;

namespace {
constexpr const char* Options = "Software\\Corvane\\Options";

// Counts overlapping matches too, since each search restarts one character after the last match.
int Occurrences(const std::string& text, const std::string& part)
{
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

mode_t ModeOf(const QString& path)
{
    struct stat info {};
    // Gives the permission bits of a file, or 0 when it cannot be examined.
    return ::stat(path.toLocal8Bit().constData(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

QStringList FilesStartingWith(const QString& home, const QString& prefix)
{
    return QDir(home).entryList({prefix + "*"}, QDir::Files);
}

void UseHome(const QString& home)
{
    setenv("CORVANE_HOME", home.toLocal8Bit().constData(), 1);
}

// Lets go of this process's connection (closing it folds the WAL into the file).
void ReleaseHive(const QString& home)
{
    UseHome(home + "/nowhere");
    TRegistry().KeyExists("x");
    UseHome(home);
}

// Writes count values of 100 bytes each into Options, enough for 300 of them to fill several
// database pages.
void FillOptions(int count)
{
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(Options, true));
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE(reg.WriteString("value" + std::to_string(i), std::string(100, 'v')));
}

std::string ValueName(const char* prefix, int i)
{
    return prefix + std::to_string(i);
}

// Options\name as a settings read finds it: -1 when absent.
int64_t Setting(const char* name)
{
    const auto value = TRegistry().ReadValueAt(Options, name);
    return value ? value->AsInteger().value_or(-2) : -1;
}

// Options holding a = 1 and no b, both read so that the next reads may come from the cache.
void StartOptions()
{
    TRegistry reg;
    reg.DeleteKey(Options);
    ASSERT_TRUE(reg.OpenKey(Options, true));
    ASSERT_TRUE(reg.WriteInteger("a", 1));
    // Each value is read twice, so the second read may be answered from the cache, and the tests
    // then start from a cached state.
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(Setting("a"), 1);
        ASSERT_EQ(Setting("b"), -1);
    }
}

int ValueQueriesRun()
{
    // Stays -1 if Run does not call the callback, so a missing connection is not read as zero
    // queries.
    int runs = -1;
    HiveDatabase::Run(false, [&](HiveDatabase::TConnection& connection) {
        runs = connection.ValueQueriesRun();
        return true;
    });
    return runs;
}

// A connection of its own to the hive, as another program would hold.
class TOtherConnection {
public:
    explicit TOtherConnection(const QString& hive)
    {
        EXPECT_EQ(sqlite3_open(hive.toLocal8Bit().constData(), &db), SQLITE_OK);
        // Waits up to five seconds on a locked hive instead of failing at once.
        sqlite3_busy_timeout(db, 5000);
        Exec("PRAGMA synchronous = OFF");  // commits and checkpoints without waiting for the disk
    }
    ~TOtherConnection() { sqlite3_close(db); }
    void Exec(const std::string& sql) { ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql; }

private:
    sqlite3* db = nullptr;
};

void InChild(const std::function<bool()>& work)
{
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // The child ends through _exit, so it does not run the parent's exit handlers or test
    // teardown; its status carries the result of work.
    if (pid == 0)
        _exit(work() ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}
}

TEST_F(HiveFileTest, ADamagedHiveIsKeptAsideAndAFreshOneUsed)
{
    const struct {
        const char* name;
        std::function<void(const QString& home, const QString& hive)> damage;
    } cases[] = {
        {"garbage bytes", [](const QString&, const QString& hive) {
             ASSERT_TRUE(WriteWholeFile(hive, QByteArray("this is no hive\n").repeated(512)));
         }},
        {"damaged pages", [](const QString& home, const QString& hive) {
             FillOptions(300);
             ReleaseHive(home);
             QFile file(hive);
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             // The file must have more than three 4096-byte pages; everything after the first page
             // is overwritten with 0xAB bytes.
             ASSERT_GT(file.size(), 3 * 4096);
             file.seek(4096);
             file.write(QByteArray(int(file.size() - 4096), '\xAB'));
         }},
        {"a database of something else", [](const QString&, const QString& hive) {
             sqlite3* db = nullptr;
             ASSERT_EQ(sqlite3_open(hive.toLocal8Bit().constData(), &db), SQLITE_OK);
             // Tables named keys and vals without the expected columns make a valid SQLite file
             // that is still no hive.
             sqlite3_exec(db, "CREATE TABLE keys(x); CREATE TABLE vals(y)", nullptr, nullptr, nullptr);
             sqlite3_close(db);
         }},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        QTemporaryDir home(Home() + "/case-XXXXXX");
        const QString hive = home.path() + "/registry.db";
        UseHome(home.path());
        row.damage(home.path(), hive);
        const QByteArray damaged = ReadWholeFile(hive);
        ASSERT_FALSE(damaged.isEmpty());

        // The registry's warnings go to stderr, captured so the test can count them.
        testing::internal::CaptureStderr();
        TRegistry reg;
        EXPECT_FALSE(reg.KeyExists(Options));
        ASSERT_TRUE(reg.OpenKey(Options, true));
        EXPECT_TRUE(reg.WriteInteger("SplitParts", 6));
        EXPECT_EQ(reg.ReadInteger("SplitParts"), 6);
        ReleaseHive(home.path());
        EXPECT_TRUE(TRegistry().KeyExists(Options)) << "the fresh hive holds what was written";
        const std::string err = testing::internal::GetCapturedStderr();

        // The damaged file is renamed with the prefix "registry.db.unreadable-", byte for byte
        // unchanged, and the warning names it exactly once.
        const QStringList kept = FilesStartingWith(home.path(), "registry.db.unreadable-");
        ASSERT_EQ(kept.size(), 1) << err;
        EXPECT_EQ(ReadWholeFile(home.path() + "/" + kept[0]), damaged) << "kept as it was";
        EXPECT_EQ(Occurrences(err, "could not be read"), 1) << err;
        EXPECT_EQ(Occurrences(err, kept[0].toStdString()), 1) << err;
        ReleaseHive(home.path());
    }
}

TEST_F(HiveFileTest, WithoutAnyUsableHiveReadsFindNothingAndWritesFail)
{
    ASSERT_TRUE(WriteWholeFile(Path("file"), "a regular file"));
    // One home is a regular file and the other has a folder where the hive file should be, so no
    // hive can be opened in either.
    ASSERT_TRUE(QDir(Home()).mkpath("folder/registry.db"));
    for (const char* home : {"file", "folder"}) {
        SCOPED_TRACE(home);
        UseHome(Path(home));
        testing::internal::CaptureStderr();
        TRegistry reg;
        EXPECT_FALSE(reg.KeyExists(Options));
        EXPECT_FALSE(reg.OpenKey(Options, true));
        EXPECT_FALSE(reg.CreateKey(Options));
        EXPECT_FALSE(reg.WriteString("Path", "x"));
        EXPECT_FALSE(reg.ReadString("Path"));
        const std::string err = testing::internal::GetCapturedStderr();
        // Many failing calls give only one warning per home.
        EXPECT_EQ(Occurrences(err, "cannot open the settings hive"), 1) << err;
    }
    EXPECT_TRUE(QFileInfo(Path("folder/registry.db")).isDir()) << "nothing was moved or deleted";
}

TEST_F(HiveFileTest, TheHiveIsOwnerOnlyAndStaysSo)
{
    // With the umask cleared, the 0600 mode must come from the registry itself, not from the
    // process's umask.
    const mode_t previous = umask(0);
    FillOptions(3);
    umask(previous);
    EXPECT_EQ(ModeOf(Path("registry.db")), 0600u);
    EXPECT_EQ(ModeOf(Path("registry.db-wal")), 0600u);

    ReleaseHive(Home());
    // A hive loosened to 0644 is set back to 0600 when it is opened and written again.
    ASSERT_EQ(chmod(Path("registry.db").toLocal8Bit().constData(), 0644), 0);
    FillOptions(3);
    EXPECT_EQ(ModeOf(Path("registry.db")), 0600u);
    EXPECT_EQ(ModeOf(Path("registry.db-wal")), 0600u);
}

TEST_F(HiveFileTest, ProcessesWritingAtOnceLoseNoWrite)
{
    constexpr int PerProcess = 150;
    const char* prefixes[] = {"first", "second"};
    TRegistry reg;
    // The parent's connection exists before fork, so each child starts with a copy of it and must
    // still write correctly through its own registry objects.
    ASSERT_TRUE(reg.OpenKey(Options, true));  // the children inherit an open connection
    std::vector<pid_t> children;
    for (const char* prefix : prefixes) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            TRegistry mine;
            // A failed open counts as 1000 failures, so the exit status shows it even if later
            // writes succeed.
            int failures = mine.OpenKey(Options, true) ? 0 : 1000;
            for (int i = 0; i < PerProcess; ++i) {
                failures += !mine.WriteInteger(ValueName(prefix, i), i);
                if (i % 10 == 0)  // both children create the same keys
                    failures += !TRegistry().CreateKey(ValueName("Software\\Corvane\\Shared\\k", i));
            }
            _exit(failures ? 1 : 0);
        }
        children.push_back(pid);
    }
    for (int i = 0; i < PerProcess; ++i)
        EXPECT_TRUE(reg.WriteInteger(ValueName("parent", i), i));
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
    for (const char* prefix : {"first", "second", "parent"})
        for (int i = 0; i < PerProcess; ++i)
            ASSERT_EQ(reg.ReadInteger(ValueName(prefix, i)), i) << prefix << i;
    ASSERT_TRUE(reg.OpenKeyReadOnly("Software\\Corvane\\Shared"));
    // Both children create Shared\k0 through k140 in steps of ten; duplicates must merge into 150
    // / 10 = 15 keys.
    EXPECT_EQ(reg.GetKeyNames().size(), size_t(PerProcess / 10));
}

TEST_F(HiveFileTest, AWriterKilledMidWayLeavesEveryFinishedWrite)
{
    FillOptions(1);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        TRegistry mine;
        if (!mine.OpenKey(Options, true))
            _exit(1);
        // Each round writes n<i> before last = i, so any last value that survives guarantees n1
        // through n<last> are all present.
        for (int i = 1;; ++i)
            if (!mine.WriteInteger(ValueName("n", i), i) || !mine.WriteInteger("last", i))
                _exit(2);
    }
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly(Options));
    while (reg.ReadInteger("last").value_or(0) < 200) {
        int status = 0;
        // A child that ends on its own would make the loop spin forever, so each poll also checks
        // that it is still running.
        ASSERT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the writer ended early";
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);

    testing::internal::CaptureStderr();
    ReleaseHive(Home());
    ASSERT_TRUE(reg.OpenKeyReadOnly(Options));
    const int last = reg.ReadInteger("last").value_or(0);
    EXPECT_GE(last, 200);
    for (int i = 1; i <= last; ++i)
        ASSERT_EQ(reg.ReadInteger(ValueName("n", i)), i);
    // A killed writer must not make the next open see a damaged hive: no warning, no file set
    // aside.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the hive opened cleanly";
    EXPECT_TRUE(FilesStartingWith(Home(), "registry.db.unreadable").isEmpty());
}

TEST_F(HiveFileTest, AHiveMovedAwayBehindTheConnectionIsNotWrittenToAnyMore)
{
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(Options, true));
    ASSERT_TRUE(reg.WriteString("before", "old hive"));
    // The hive file and its WAL and shared-memory files are moved together, so the name
    // registry.db is free for a new hive.
    for (const char* suffix : {"", "-wal", "-shm"})
        ASSERT_TRUE(QFile::rename(Path(QString("registry.db") + suffix), Path(QString("moved.db") + suffix)));

    // Another process starts the new hive and holds it open, its writes still in the WAL.
    int ready[2], done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        TRegistry mine;
        const bool ok = mine.OpenKey(Options, true) && mine.WriteString("child", "new hive");
        char byte = ok ? 1 : 0;
        (void)!write(ready[1], &byte, 1);
        (void)!read(done[0], &byte, 1);
        _exit(0);
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 1);

    EXPECT_EQ(TRegistry().ReadValueAt(Options, "child")->AsString(), "new hive");
    EXPECT_FALSE(TRegistry().ReadValueAt(Options, "before"));
    // The key opened before the move now writes into the new hive, and "before" is no longer
    // readable through it.
    EXPECT_TRUE(reg.WriteString("after", "x"));
    EXPECT_FALSE(reg.ReadString("before")) << "the open key now means the new hive's";
    (void)!write(done[1], &byte, 1);
    waitpid(pid, nullptr, 0);
    for (int fd : {ready[0], ready[1], done[0], done[1]})
        close(fd);
    EXPECT_EQ(TRegistry().ReadValueAt(Options, "child")->AsString(), "new hive");

    ReleaseHive(Home());
    sqlite3* moved = nullptr;
    ASSERT_EQ(sqlite3_open(Path("moved.db").toLocal8Bit().constData(), &moved), SQLITE_OK);
    int rc;
    sqlite3_stmt* statement = nullptr;
    // The moved file is read with plain SQL on the vals table to show the old row was kept.
    ASSERT_EQ(sqlite3_prepare_v2(moved, "SELECT count(*) FROM vals WHERE name = 'before'", -1, &statement, nullptr), SQLITE_OK);
    rc = sqlite3_step(statement);
    EXPECT_EQ(rc, SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(statement, 0), 1) << "the moved hive keeps what it held";
    sqlite3_finalize(statement);
    sqlite3_close(moved);
}

TEST_F(HiveReadCacheTest, TheNextReadSeesEveryChangeMadeSinceTheLast)
{
    const auto write = [](const char* name, int value) {
        TRegistry reg;
        return reg.OpenKey(Options, true) && reg.WriteInteger(name, value);
    };
    const struct {
        const char* name;
        std::function<void()> change;
        int64_t a, b;
    } cases[] = {
        {"own write", [&] { ASSERT_TRUE(write("a", 2)); }, 2, -1},
        {"own write of an absent value", [&] { ASSERT_TRUE(write("b", 5)); }, 1, 5},
        {"own delete", [] {
             TRegistry reg;
             ASSERT_TRUE(reg.OpenKey(Options, false));
             ASSERT_TRUE(reg.DeleteValue("a"));
         }, -1, -1},
        {"own delete of the key", [] { ASSERT_TRUE(TRegistry().DeleteKey(Options)); }, -1, -1},
        {"key deleted and made again", [&] {
             ASSERT_TRUE(TRegistry().DeleteKey(Options));
             ASSERT_TRUE(write("b", 3));
         }, -1, 3},
        {"another connection", [this] {
             TOtherConnection other(Path("registry.db"));
             other.Exec("UPDATE vals SET data = 7 WHERE name = 'a'");
         }, 7, -1},
        {"another process", [&] { InChild([&] { return write("a", 8) && write("b", 9); }); }, 8, 9},
        {"another process deleting the key", [] { InChild([] { return TRegistry().DeleteKey(Options); }); }, -1, -1},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        StartOptions();
        row.change();
        EXPECT_EQ(Setting("a"), row.a);
        EXPECT_EQ(Setting("b"), row.b);
    }
}

TEST_F(HiveReadCacheTest, AnotherConnectionsCommitsAreSeenAtOnceAndOnlyThenReadAgain)
{
    StartOptions();
    TOtherConnection other(Path("registry.db"));
    const int before = ValueQueriesRun();
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(Setting("a"), 1);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(Setting("b"), -1);
    EXPECT_EQ(ValueQueriesRun(), before) << "an unchanged hive is not read again, absent values included";

    // Commits one right after the other, many within one tick of the file clock, each
    // leaving the WAL file as large as the one before.
    for (int i = 10; i < 500; ++i) {
        // Each update is checkpointed with TRUNCATE, so the WAL keeps the same size after every
        // commit, and commits can fall inside one tick of the file clock. The cache still has to
        // notice each one.
        other.Exec("UPDATE vals SET data = " + std::to_string(i) + " WHERE name = 'a'; PRAGMA wal_checkpoint(TRUNCATE)");
        ASSERT_EQ(Setting("a"), i);
        ASSERT_EQ(Setting("a"), i);
    }
    // 490 commits from 10 to 499 give exactly 490 more value queries: the first read after each
    // commit queries, and the second is served from the cache.
    EXPECT_EQ(ValueQueriesRun(), before + 490);
}

TEST_F(HiveReadCacheTest, AHiveReplacedBehindACachedReadIsReadAfresh)
{
    // Another hive, made elsewhere and folded into its file.
    const QString elsewhere = Path("elsewhere");
    UseHome(elsewhere);
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(Options, true));
        ASSERT_TRUE(reg.WriteInteger("a", 7));
    }
    // Folding the WAL into the file leaves a complete hive at elsewhere/registry.db that can be
    // copied on its own.
    ReleaseHive(elsewhere);
    UseHome(Home());

    const struct {
        const char* name;
        std::function<void(const QString& hive)> replace;
        int64_t a;
    } cases[] = {
        {"by another hive", [&](const QString& hive) {
             ASSERT_TRUE(QFile::copy(elsewhere + "/registry.db", hive));
         }, 7},
        {"by a damaged file", [](const QString& hive) {
             ASSERT_TRUE(WriteWholeFile(hive, QByteArray("this is no hive\n").repeated(512)));
         }, -1},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        StartOptions();
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::rename(Path(QString("registry.db") + suffix), Path(QString("old.db") + suffix));
        row.replace(Path("registry.db"));
        testing::internal::CaptureStderr();
        // A copied-in hive gives its a of 7; a damaged replacement gives -1 and one "could not be
        // read" warning.
        EXPECT_EQ(Setting("a"), row.a);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(Occurrences(err, "could not be read"), row.a == -1 ? 1 : 0) << err;
        ReleaseHive(Home());
        // The clean-up also removes any registry.db.unreadable- copy, since those names start with
        // registry.db as well.
        for (const QString& file : QDir(Home()).entryList({"old.db*", "registry.db*"}, QDir::Files))
            QFile::remove(Path(file));
    }
}
