#include "InstanceGuard.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "SafeFile.h"

InstanceGuard::InstanceGuard(const QString& settingsFile, QObject* parent)
    : QObject(parent), serverName_(ServerName(settingsFile)),
      lock_(QFileInfo(settingsFile).absoluteFilePath() + QStringLiteral(".lock")) {
    // A running instance holds its lock for days; only a dead owner makes it stale.
    lock_.setStaleLockTime(0);
}

InstanceGuard::~InstanceGuard() = default;

QString InstanceGuard::ServerName(const QString& settingsFile) {
    const QFileInfo fi(settingsFile);
    QString path = fi.canonicalFilePath();
    if (path.isEmpty()) path = fi.absoluteFilePath();
    const QByteArray hash =
        QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    // The user's own runtime folder where there is one, so other users cannot take the name.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString folder =
        !runtime.isEmpty() && QFileInfo(runtime).isDir() ? runtime : QDir::tempPath();
    return folder + QStringLiteral("/zorvane2-") + QString::fromLatin1(hash);
}

InstanceGuard::Result InstanceGuard::Acquire() {
    if (lock_.tryLock(0) ||
        (lock_.error() == QLockFile::LockFailedError && removeOrphanLock() && lock_.tryLock(0))) {
        listen();
        return Result::First;
    }
    if (lock_.error() == QLockFile::LockFailedError) return Result::Other;
    // No lock can be made; an instance may still be there to answer.
    QLocalSocket probe;
    probe.connectToServer(serverName_);
    if (probe.waitForConnected(500)) return Result::Other;
    return Result::Unguarded;
}

// The holder of a lock keeps its file locked (flock) for as long as it runs. A lock file that
// nobody has locked is a dead instance's, even when the process it names runs: the id may have
// gone to another program, another Zorvane2 on another settings file among them.
bool InstanceGuard::removeOrphanLock() {
    const QByteArray name = QFile::encodeName(lock_.fileName());
    if (BeforeOrphanCheck) BeforeOrphanCheck();
    const SafeFile::UniqueFd fd(::open(name.constData(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return errno == ENOENT;
    // Its maker writes its data after it has locked it, so a file without them may be in the
    // making: locked by us now, it would stay unlocked for good. They are read from the file
    // opened, as the name may show another start's new file by now.
    char data = 0;
    if (::read(fd.get(), &data, 1) != 1) return false;
    // Held, the file cannot be taken away by anyone else: it is still the one the name shows.
    struct stat held {
    }, named{};
    return ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0 && ::fstat(fd.get(), &held) == 0 &&
           ::stat(name.constData(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino && ::unlink(name.constData()) == 0;
}

bool InstanceGuard::AskOtherToShow(int timeoutMs) {
    // The other instance may have taken its lock a moment ago and not listen yet.
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        QLocalSocket socket;
        socket.connectToServer(serverName_);
        // The connection itself is the request; the other side closes it at once.
        if (socket.waitForConnected(int(qMax<qint64>(deadline.remainingTime(), 1)))) return true;
        if (deadline.hasExpired()) return false;
        QThread::msleep(100);
    }
}

void InstanceGuard::listen() {
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // We hold the lock, so a socket of that name is a leftover of a crash.
    QLocalServer::removeServer(serverName_);
    connect(server_.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* s = server_->nextPendingConnection()) {
            connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            s->disconnectFromServer();
            showRequested();
        }
    });
    // Without the socket a later start only learns that this one runs.
    server_->listen(serverName_);
}

void InstanceGuard::showRequested() {
    if (handler_)
        handler_();
    else
        pending_ = true;
}

void InstanceGuard::SetShowHandler(std::function<void()> handler) {
    handler_ = std::move(handler);
    if (handler_ && pending_) {
        pending_ = false;
        handler_();
    }
}
