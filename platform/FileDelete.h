#pragma once
// Deleting or moving away a file that a program may still be using. Windows refuses both for a
// file that is open or running; this platform allows them, so here they fail only when the
// file system refuses. Tests install a check that declares files to be in use, and one that
// makes folders refuse this user as a folder only an administrator may write does.
#include <QString>
#include <functional>

namespace FileDelete {
// False when the file is in use or cannot be deleted; a missing file is deleted already.
bool Delete(const QString& path);
// Renames path to newPath (same folder); false when the file is in use or the rename fails.
bool MoveAside(const QString& path, const QString& newPath);
// Whether a program holds the file so that a new one cannot take its name now. A running
// program's file can be renamed over here, so only the test check says yes.
bool InUse(const QString& path);
// The system's error number when it does not let this user put new files into folder (EACCES
// or EPERM: a folder only an administrator may write; EROFS: a read-only medium), else 0. A
// folder that does not exist is not refused here.
int FolderRefusal(const QString& folder);
// While set, a path for which the check returns true counts as in use.
void SetInUseCheck(std::function<bool(const QString& path)> check);
// While set, a folder for which it returns an error number refuses new files with it.
void SetFolderRefusal(std::function<int(const QString& folder)> refusal);
} // namespace FileDelete
