#include "JoinFolder.h"

#include "engine/BuildJournal.h"
#include "tests/support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {
using Clock = std::chrono::steady_clock;

// One join in a child process, which can be killed while it runs.
class ChildJoin {
public:
    ChildJoin(const JoinFolder& folder, const QString& target, int pauseMicros, const std::vector<qint64>& build = {})
    {
        int pipeFds[2];
        if (pipe(pipeFds) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        const QByteArray tmp = QFile::encodeName(folder.Tmp()), out = QFile::encodeName(target),
                         size = QByteArray::number(folder.Source.size()), pause = QByteArray::number(pauseMicros);
        std::vector<QByteArray> texts{JOIN_PARTS_CHILD, tmp, out, size, pause};
        for (qint64 start : build)
            texts.push_back(QByteArray::number(start));
        std::vector<char*> arguments;
        for (QByteArray& text : texts)
            arguments.push_back(text.data());
        arguments.push_back(nullptr);
        if (posix_spawn(&Pid, JOIN_PARTS_CHILD, &actions, nullptr, arguments.data(), environ) != 0)
            Pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(pipeFds[1]);
        char started = 0;
        Started = Pid > 0 && read(pipeFds[0], &started, 1) == 1;
        close(pipeFds[0]);
    }

    bool Started = false;

    // Kills the child; true when it was still joining then.
    bool Kill()
    {
        kill(Pid, SIGKILL);
        return Wait() == -SIGKILL;
    }
    // The exit code, or minus the signal that ended it.
    int Wait()
    {
        int status = 0;
        if (waitpid(Pid, &status, 0) != Pid)
            return -1000;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }

private:
    pid_t Pid = -1;
};

// What a killed join may leave: a target only when complete; else every part with its
// size (".0" at least its range's, its own bytes untouched), and each byte of the file
// either in ".0" where the journal says so or in its part.
void ExpectNothingLost(const JoinFolder& folder, const QString& target, const std::vector<qint64>& starts)
{
    if (QFile::exists(target)) {
        EXPECT_EQ(ReadWholeFile(target), folder.Source) << "a target appears only complete";
        return;
    }
    TExtents built;
    if (QFile::exists(folder.Journal())) {
        ASSERT_TRUE(ParseJournal(ReadWholeFile(folder.Journal()).toStdString(), folder.Source.size(), built));
    }
    const QByteArray build = ReadWholeFile(folder.Part(0));
    ASSERT_GE(build.size(), starts[1]);
    ASSERT_EQ(build.left(starts[1]), folder.Source.left(starts[1])) << ".0 keeps its own bytes";
    for (size_t i = 1; i < starts.size(); ++i) {
        const qint64 start = starts[i];
        const qint64 end = i + 1 < starts.size() ? starts[i + 1] : folder.Source.size();
        const QByteArray part = ReadWholeFile(folder.Part(start));
        ASSERT_EQ(part.size(), end - start) << "part " << start << " keeps its size";
        for (qint64 at = start; at < end;) {
            const qint64 covered = CoveredUpTo(built, at);
            const qint64 stop = covered > at ? covered : NextCovered(built, at, end);
            const QByteArray& holder = covered > at ? build : part;
            const qint64 offset = covered > at ? at : at - start;
            ASSERT_EQ(holder.mid(offset, stop - at), folder.Source.mid(at, stop - at))
                << (covered > at ? "built" : "part") << " bytes " << at << ".." << stop;
            at = qMin(stop, end);
        }
    }
}

struct KillCase {
    const char* Name;
    bool OtherFileSystem;
    bool Build; // built in steps first, as while the bytes arrive
};

void PrintTo(const KillCase& c, std::ostream* out)
{
    *out << c.Name;
}

class KilledJoin : public testing::TestWithParam<KillCase> {};

TEST_P(KilledJoin, NeverLosesOrDoublesAByteAndTheNextJoinCompletes)
{
    JoinFolder folder;
    const OtherFileSystem other(folder.Path(""));
    if (GetParam().OtherFileSystem && !other.IsValid())
        GTEST_SKIP() << "no second file system: " << other.Why.toStdString();
    const QString target = (GetParam().OtherFileSystem ? other.Folder : folder.Path("")) + "/out/file.bin";
    folder.Source = JoinFolder::Pattern((3 << 20) + 12345);
    const std::vector<qint64> starts{0, 700000, 1500000, 1500001, 2600000};
    constexpr int PauseMicros = 200;
    constexpr int Rounds = 40;

    // How long an undisturbed join takes, so the kills spread over all of it.
    folder.WriteChain(starts);
    const std::vector<qint64> build = GetParam().Build ? starts : std::vector<qint64>{};
    ChildJoin calibration(folder, target, PauseMicros, build);
    const auto begin = Clock::now();
    ASSERT_TRUE(calibration.Started);
    ASSERT_EQ(calibration.Wait(), 0);
    const auto span = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - begin).count();
    ASSERT_EQ(ReadWholeFile(target), folder.Source);

    QRandomGenerator random(20240611);
    int killedWhileJoining = 0;
    for (int round = 0; round < Rounds; ++round) {
        QFile::remove(target);
        folder.WriteChain(starts);
        const int kills = 1 + int(random.bounded(3));
        bool joined = false; // a kill may come after the join's last step
        for (int k = 0; k < kills && !joined; ++k) {
            ChildJoin child(folder, target, PauseMicros, build);
            ASSERT_TRUE(child.Started);
            // A random moment of the join, not a time-out.
            std::this_thread::sleep_for(std::chrono::microseconds(random.bounded(qint64(span + 1))));
            killedWhileJoining += child.Kill() ? 1 : 0;
            ExpectNothingLost(folder, target, starts);
            if (HasFailure())
                FAIL() << "after kill " << k << " of round " << round;
            // Placed: the owner has been told, and what is left goes with its record.
            joined = QFile::exists(target);
        }
        if (!joined) {
            ChildJoin last(folder, target, PauseMicros, build);
            ASSERT_EQ(last.Wait(), 0) << "round " << round;
            ASSERT_EQ(folder.Files(), QStringList()) << "round " << round;
        }
        ASSERT_EQ(ReadWholeFile(target), folder.Source) << "round " << round;
        for (const QString& name : folder.Files())
            QFile::remove(folder.Path(name));
    }
    EXPECT_GE(killedWhileJoining, Rounds / 2) << "the kills should mostly land inside joins";
}

INSTANTIATE_TEST_SUITE_P(JoinParts, KilledJoin,
                         testing::Values(KillCase{"SameFileSystem", false, false},
                                         KillCase{"TargetOnAnotherFileSystem", true, false},
                                         KillCase{"BuiltWhileArriving", false, true},
                                         KillCase{"BuiltWhileArrivingTargetOnAnotherFileSystem", true, true}),
                         [](const auto& info) { return std::string(info.param.Name); });
}
