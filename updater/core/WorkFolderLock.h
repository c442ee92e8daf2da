#pragma once
// One updater per working folder: each start empties the folders the downloads and the files in
// use wait in, so a second updater there would take a running one's files away. The first
// start holds a lock on a file in the working folder for as long as it runs; the system lets
// go of it when the process ends, however it ends.
#include <QString>

class WorkFolderLock {
public:
    explicit WorkFolderLock(const QString& workDir);
    ~WorkFolderLock();
    WorkFolderLock(const WorkFolderLock&) = delete;
    WorkFolderLock& operator=(const WorkFolderLock&) = delete;

    enum class Result {
        Taken,     // this process holds the lock
        Held,      // another running updater holds it
        Unguarded, // the lock file cannot be opened here
    };
    Result Acquire();
    QString FileName() const { return path_; }

private:
    QString path_;
    int fd_ = -1;
};
