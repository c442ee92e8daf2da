#include "WorkFolderLock.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

WorkFolderLock::WorkFolderLock(const QString& workDir)
    : path_(workDir + QStringLiteral("iup.lock")) {}

WorkFolderLock::~WorkFolderLock() {
    // The file stays: removing it could let a starting updater lock a file nobody else sees.
    if (fd_ >= 0) ::close(fd_);
}

WorkFolderLock::Result WorkFolderLock::Acquire() {
    // Not inherited by the programs the updater starts (the renamer, the configured program),
    // which would otherwise keep the folder locked after the updater ended. Readable for all, so
    // another user's updater on the same folder finds the lock too: the umask may have taken
    // that from a file just created. An existing one is opened as it is, never through a link.
    const QByteArray path = QFile::encodeName(path_);
    fd_ = ::open(path.constData(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd_ >= 0)
        ::fchmod(fd_, 0644);
    else if (errno == EEXIST)
        fd_ = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ < 0) return Result::Unguarded;
    int rc;
    do
        rc = ::flock(fd_, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc == 0) return Result::Taken;
    const bool held = errno == EWOULDBLOCK;
    ::close(fd_);
    fd_ = -1;
    return held ? Result::Held : Result::Unguarded;
}
