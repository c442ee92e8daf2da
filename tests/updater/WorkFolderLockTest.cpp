#include "WorkFolderLock.h"

#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "TestFolder.h"

// Whatever the umask, another user's updater on the same folder can open the lock file and so
// finds the running one.
TEST(WorkFolderLock, TheLockFileCanBeOpenedByEveryUser) {
    TestFolder dir;
    WorkFolderLock first(dir.Path() + u'/');
    const mode_t before = ::umask(077);
    EXPECT_EQ(first.Acquire(), WorkFolderLock::Result::Taken);
    ::umask(before);
    EXPECT_TRUE(QFile::permissions(first.FileName()) & QFile::ReadOther);
    EXPECT_EQ(WorkFolderLock(dir.Path() + u'/').Acquire(), WorkFolderLock::Result::Held);
}
