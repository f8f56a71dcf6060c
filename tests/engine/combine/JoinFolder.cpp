/*
 * Builds fixtures for the part-join tests: a temporary folder of part files named after one
 * temporary name plus their start byte, filled from a seeded pseudo-random Source so results can
 * be compared byte for byte. WriteParts and WriteChain both go through WritePart, so every part
 * ends up owner-only, and Source must be set before either is called. Beside it, TmpfsMount mounts
 * a tmpfs in a mount namespace of the process's own, and OtherFileSystem uses that or /dev/shm to
 * get a folder on another device.
 */
#include "JoinFolder.h"

#include "tests/support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

// The XXXXXX template makes QTemporaryDir create a unique folder, which is removed with the
// JoinFolder.
JoinFolder::JoinFolder(const QString& base) : Dir(base.isEmpty() ? QDir::tempPath() + "/join-XXXXXX" : base + "/join-XXXXXX") {}

QByteArray JoinFolder::Pattern(qint64 size, quint32 seed)
{
    // Left uninitialized because the loop overwrites every byte; one draw per byte means the same
    // seed gives a prefix of the longer pattern, so Pattern(150) equals the first 150 bytes of
    // Pattern(1 << 18).
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (char& byte : bytes)
        byte = char(generator.generate() & 0xFF);
    return bytes;
}

void JoinFolder::WritePart(qint64 start, const QByteArray& bytes) const
{
    // ReadWrite creates a missing file but does not truncate, so bytes past the new ones stay
    // where they are.
    QFile part(Part(start));
    ASSERT_TRUE(part.open(QIODevice::ReadWrite));
    ASSERT_EQ(part.write(bytes), bytes.size());
    part.close();
    QFile::setPermissions(Part(start), QFile::ReadOwner | QFile::WriteOwner);
}

void JoinFolder::WriteParts(const std::vector<std::pair<qint64, qint64>>& parts) const
{
    // mid clips at Source's end, so a range reaching past it writes fewer bytes.
    for (const auto& [start, size] : parts)
        WritePart(start, Source.mid(start, size));
}

void JoinFolder::WriteChain(const std::vector<qint64>& starts) const
{
    for (size_t i = 0; i < starts.size(); ++i) {
        // Each part runs to the next start and the last one to Source's end: starts {0, 100, 120}
        // over 150 bytes write 100, 20 and 30 bytes.
        const qint64 end = i + 1 < starts.size() ? starts[i + 1] : Source.size();
        WritePart(starts[i], Source.mid(starts[i], end - starts[i]));
    }
}

QStringList JoinFolder::Files() const
{
    // Hidden and system entries are listed too, so that a check for an empty folder sees every
    // leftover.
    return QDir(Dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

TJoinJob JoinFolder::Job(const QString& target, qint64 fileSize) const
{
    return {QFile::encodeName(Tmp()).toStdString(), QFile::encodeName(target).toStdString(), fileSize};
}

namespace {
int ThreadCount()
{
    // Each entry of /proc/self/task is one thread of this process.
    return QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}
}

bool TmpfsMount::Mount(const QString& folder, const QString& size, bool readOnly)
{
    if (ThreadCount() != 1) {
        Why = "the test process runs several threads";
        return false;
    }
    // Static, so the namespace is entered once per process and later mounts reuse it.
    static bool ownNamespace = false;
    if (!ownNamespace) {
        // Making every mount private keeps the tmpfs from propagating back to the namespace the
        // process came from.
        if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            Why = QString("no mount namespace: ") + std::strerror(errno);
            return false;
        }
        ownNamespace = true;
    }
    // For example, a size of "1m" gives "size=1m,mode=0755".
    const QByteArray options = "size=" + size.toLatin1() + ",mode=0755";
    if (mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", readOnly ? MS_RDONLY : 0, options.constData()) != 0) {
        Why = QString("no tmpfs mount: ") + std::strerror(errno);
        return false;
    }
    // Set only on success, so the destructor unmounts only what this object mounted.
    Folder = QFile::encodeName(folder);
    return true;
}

TmpfsMount::~TmpfsMount()
{
    // MNT_DETACH detaches the mount even while files in it are still open.
    if (!Folder.isEmpty())
        umount2(Folder.constData(), MNT_DETACH);
}

OtherFileSystem::OtherFileSystem(const QString& base, const QString& size)
{
    const QString mountPoint = base + "/other";
    if (QDir().mkpath(mountPoint) && Mount.Mount(mountPoint, size)) {
        Folder = mountPoint;
        return;
    }
    // /dev/shm is of no use when it shares base's device.
    if (SameFileSystem("/dev/shm", base)) {
        Why = Mount.Why + ", and /dev/shm is on the file system of " + base;
        return;
    }
    Shm = std::make_unique<QTemporaryDir>("/dev/shm/join-XXXXXX");
    if (Shm->isValid())
        Folder = Shm->path();
    else
        Why = Mount.Why + ", and no folder in /dev/shm";
}

bool SameFileSystem(const QString& a, const QString& b)
{
    struct stat first {}, second {};
    // False when either stat fails.
    return stat(QFile::encodeName(a).constData(), &first) == 0 && stat(QFile::encodeName(b).constData(), &second) == 0 &&
           first.st_dev == second.st_dev;
}

mode_t ModeOf(const QString& path)
{
    struct stat info {};
    // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file type; the
    // result is 0 when stat fails.
    return stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}
