/*
 * Low-level POSIX file steps that report failure as an errno value (0 on success) rather than by
 * exception. TFileHandle owns one descriptor and closes it on destruction or move assignment.
 * CopyRange and HashFile read through a caller-owned buffer that grows to DefaultBufferBytes on
 * first use, so one buffer can serve many calls. Both accept an optional step callback given each
 * chunk's byte count, and a false return stops the work with ECANCELED.
 */
#include "engine/FileSteps.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

TFileHandle& TFileHandle::operator=(TFileHandle&& other) noexcept
{
    // The self-check keeps a handle from closing the descriptor it is about to take from itself.
    if (this != &other) {
        Close();
        Fd = other.Release();
    }
    return *this;
}

TFileHandle::~TFileHandle()
{
    Close();
}

// The open is retried while interrupted, and O_CLOEXEC is always added. A failed open still
// returns a handle, holding -1, with errno as open left it.
TFileHandle TFileHandle::Open(const std::string& path, int flags, mode_t mode)
{
    int fd;
    do
        fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    return TFileHandle(fd);
}

int TFileHandle::Release()
{
    return std::exchange(Fd, -1);
}

// Release comes first, so a second Close finds -1 and returns 0.
int TFileHandle::Close()
{
    const int fd = Release();
    if (fd < 0)
        return 0;
    // Linux releases the descriptor even when close reports EINTR: never retry.
    return ::close(fd) == 0 || errno == EINTR ? 0 : errno;
}

// Returns -1 with errno set when the path is missing, a folder (EISDIR) or another non-regular
// kind (EINVAL).
qint64 RegularFileSize(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return -1;
    if (!S_ISREG(info.st_mode)) {
        errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        return -1;
    }
    return info.st_size;
}

// Flushing the folder itself makes entries created or renamed in it durable. An error from the
// final close is returned too.
int SyncFolder(const std::string& folder)
{
    TFileHandle handle = TFileHandle::Open(folder, O_RDONLY | O_DIRECTORY);
    if (!handle.IsOpen())
        return errno;
    if (::fsync(handle.Get()) != 0)
        return errno;
    return handle.Close();
}

// For example, "a/b" gives "a", "/x" gives "/" and "x" gives ".".
std::string FolderOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

namespace {
// /proc tells the umask without changing it; umask() itself can only be read by
// setting it, which a file created meanwhile by another thread would feel.
bool UmaskFromProc(mode_t& mask)
{
    FILE* status = std::fopen("/proc/self/status", "re");
    if (!status)
        return false;
    char line[256];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, status)) {
        unsigned value = 0;
        if (std::sscanf(line, "Umask: %o", &value) == 1) {
            mask = mode_t(value);
            found = true;
        }
    }
    std::fclose(status);
    return found;
}
}

mode_t NewFileMode()
{
    mode_t mask = 0;
    // Without /proc, the mask is read by setting it and then restored at once.
    if (!UmaskFromProc(mask)) {
        mask = ::umask(022);
        ::umask(mask);
    }
    // For example, a umask of 022 gives 0644.
    return 0666 & ~mask;
}

int RemoveFile(const std::string& path)
{
    // A file that is already gone counts as removed.
    return ::unlink(path.c_str()) == 0 || errno == ENOENT ? 0 : errno;
}

namespace {
bool CopyFileRangeRefused(int error)
{
    return error == EXDEV || error == EOPNOTSUPP || error == ENOSYS || error == EINVAL;
}
}

int WriteAll(int fd, const char* bytes, size_t count, qint64 offset)
{
    // pwrite may write fewer bytes than asked, so the loop advances until all are written.
    while (count > 0) {
        const ssize_t written = ::pwrite(fd, bytes, count, off_t(offset));
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return errno;
        bytes += written;
        count -= size_t(written);
        offset += written;
    }
    return 0;
}

TCopyError CopyRange(int source, qint64 sourceOffset, int destination, qint64 destinationOffset, qint64 length,
                     qint64 chunkBytes, std::vector<char>& buffer, const std::function<bool(qint64)>& step)
{
    // copy_file_range is tried first. Once it refuses or returns 0, every later chunk goes through
    // the buffer instead.
    bool shareExtents = true;
    while (length > 0) {
        // Each chunk is at most chunkBytes, and at least 1 byte. For example, 10 MiB with 4 MiB
        // chunks asks for 4, 4 and 2, though a call may copy less.
        const qint64 want = std::min(length, std::max<qint64>(chunkBytes, 1));
        ssize_t copied = 0;
        if (shareExtents) {
            // Copies of the offsets are passed, so they move forward only by the count actually
            // copied.
            loff_t in = sourceOffset, out = destinationOffset;
            copied = ::copy_file_range(source, &in, destination, &out, size_t(want), 0);
            if (copied < 0 && errno == EINTR)
                continue;
            if (copied < 0 && !CopyFileRangeRefused(errno))
                return {errno, false};
            if (copied <= 0) {
                // Refused, or nothing before the end: reads and writes find out which.
                shareExtents = false;
                continue;
            }
        } else {
            if (buffer.empty())
                buffer.resize(DefaultBufferBytes);
            copied = ::pread(source, buffer.data(), size_t(std::min<qint64>(want, qint64(buffer.size()))),
                             off_t(sourceOffset));
            if (copied < 0 && errno == EINTR)
                continue;
            // The second field is true only for failures reading the source.
            if (copied < 0)
                return {errno, true};
            // The source ended before length bytes were read.
            if (copied == 0)
                return {ENODATA, true};
            if (const int error = WriteAll(destination, buffer.data(), size_t(copied), destinationOffset))
                return {error, false};
        }
        sourceOffset += copied;
        destinationOffset += copied;
        length -= copied;
        if (step && !step(copied))
            return {ECANCELED, false};
    }
    return {};
}

namespace {
const EVP_MD* DigestOf(QCryptographicHash::Algorithm algorithm)
{
    switch (algorithm) {
    case QCryptographicHash::Sha256:
        return EVP_sha256();
    case QCryptographicHash::Sha1:
        return EVP_sha1();
    case QCryptographicHash::Md5:
        return EVP_md5();
    default:
        return nullptr;
    }
}
}

int HashFile(int fd, QCryptographicHash::Algorithm algorithm, std::vector<char>& buffer,
             const std::function<bool(qint64)>& step, QByteArray& digest)
{
    // Any algorithm other than SHA-256, SHA-1 or MD5, or any OpenSSL setup failure, gives ENOTSUP.
    const EVP_MD* md = DigestOf(algorithm);
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!md || !context || EVP_DigestInit_ex(context.get(), md, nullptr) != 1)
        return ENOTSUP;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    if (buffer.empty())
        buffer.resize(DefaultBufferBytes);
    // Reading starts at byte 0 whatever the descriptor's position, and continues until pread
    // returns 0. The digest is set only after the whole file has been read.
    for (qint64 offset = 0;;) {
        const ssize_t read = ::pread(fd, buffer.data(), buffer.size(), offset);
        if (read < 0 && errno == EINTR)
            continue;
        if (read < 0)
            return errno;
        if (read == 0)
            break;
        EVP_DigestUpdate(context.get(), buffer.data(), size_t(read));
        offset += read;
        if (step && !step(read))
            return ECANCELED;
    }
    unsigned char bytes[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), bytes, &length) != 1)
        return ENOTSUP;
    digest = QByteArray(reinterpret_cast<const char*>(bytes), int(length));
    return 0;
}
