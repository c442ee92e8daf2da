/*
 * Deletes, renames and checks folders through the file system, except where tests have installed a
 * check: the two hooks below, set by SetInUseCheck and SetFolderRefusal, take precedence while
 * set.
 */
#include "FileDelete.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {
std::function<bool(const QString&)> inUse;
std::function<int(const QString&)> folderRefusal;
} // namespace

namespace FileDelete {

bool Delete(const QString& path) {
    if (inUse && inUse(path)) return false;
    // A failed remove still counts as success when the file is gone afterwards.
    return QFile::remove(path) || !QFile::exists(path);
}

bool MoveAside(const QString& path, const QString& newPath) {
    if (inUse && inUse(path)) return false;
    return std::rename(QFile::encodeName(path).constData(),
                       QFile::encodeName(newPath).constData()) == 0;
}

bool InUse(const QString& path) {
    return inUse && inUse(path);
}

int FolderRefusal(const QString& folder) {
    int error = 0;
    if (folderRefusal)
        error = folderRefusal(folder);
    else if (::faccessat(AT_FDCWD, QFile::encodeName(folder).constData(), W_OK | X_OK,
                         AT_EACCESS) != 0)
        error = errno;
    // Any other error, such as ENOENT for a missing folder, maps to 0, so only permission and
    // read-only refusals are reported.
    return error == EACCES || error == EPERM || error == EROFS ? error : 0;
}

void SetInUseCheck(std::function<bool(const QString&)> check) {
    inUse = std::move(check);
}

void SetFolderRefusal(std::function<int(const QString&)> refusal) {
    folderRefusal = std::move(refusal);
}

} // namespace FileDelete
