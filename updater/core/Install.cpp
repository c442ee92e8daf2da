#include "Install.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>

#include "BatchFile.h"
#include "Clock.h"
#include "FileDelete.h"
#include "InfoFile.h"
#include "Service.h"
#include "Unpack.h"

namespace {

constexpr int ServicePolls = 10;
constexpr qint64 ServicePollMs = 500;
constexpr int MoveAttempts = 10;
constexpr qint64 MoveRetryMs = 600;

// Why this user may not put the new file into its folder, for the log; empty when it may.
QString refusal(const QString& folder) {
    const int error = FileDelete::FolderRefusal(folder);
    if (error == 0) return {};
    if (error == EROFS)
        return QStringLiteral("der Ordner %1 liegt auf einem schreibgeschützten Datenträger")
            .arg(folder);
    return QStringLiteral("dieser Benutzer darf im Ordner %1 nicht schreiben, dafür sind "
                          "Administratorrechte nötig")
        .arg(folder);
}

// By path: the file is not opened, since a running program's file cannot be opened for writing
// here.
bool setModified(const QString& path, const QDateTime& when) {
    const qint64 ms = when.toMSecsSinceEpoch();
    struct timespec times[2] = {{0, UTIME_OMIT}, {}};
    times[1].tv_sec = time_t(ms / 1000);
    times[1].tv_nsec = long(ms % 1000) * 1000000;
    if (times[1].tv_nsec < 0) {
        times[1].tv_sec -= 1;
        times[1].tv_nsec += 1000000000;
    }
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) ==
           0;
}

} // namespace

namespace Install {

bool ServiceControl(const QString& name, bool wantRunning, const LogLine& log) {
    ServiceManager& manager = Services::Manager();
    if (!manager.Available()) {
        log(QStringLiteral("!! Service Manager konnte nicht erstellt werden!!"));
        return true;
    }
    if (!manager.Exists(name)) {
        log(QStringLiteral("!! Service ") + name + QStringLiteral(" nicht gefunden!!"));
        return true;
    }
    bool running = true;
    try {
        running = manager.Query(name) == ServiceState::Running;
    } catch (const std::exception&) {
        log(QStringLiteral("!! Service ") + name + QStringLiteral(" nicht gefunden!!"));
        return true;
    }
    if (running == wantRunning) return running;
    try {
        if (wantRunning) {
            try {
                manager.Start(name);
            } catch (const std::exception&) {
                // The polls below show whether it started.
            }
        } else {
            manager.Stop(name);
        }
        const ServiceState goal = wantRunning ? ServiceState::Running : ServiceState::Stopped;
        const QString label = wantRunning ? QStringLiteral("Warte auf Service Start:")
                                          : QStringLiteral("Warte auf Service Ende:");
        for (int poll = 1; poll <= ServicePolls; ++poll) {
            log(label + name + u':' + QString::number(poll));
            Clock::Sleep(ServicePollMs);
            if (manager.Query(name) == goal) break;
        }
    } catch (const std::exception& e) {
        log((wantRunning ? QStringLiteral("!! Fehler beim Starten von Service ")
                         : QStringLiteral("!! Fehler beim Anhalten von Service ")) +
            name + u':' + QString::fromStdString(e.what()));
    }
    return running;
}

FileResult InstallFile(const FileJob& job, Context& context) {
    const QString target = job.targetDir + job.fileName;
    const UnpackCallbacks callbacks{context.status, context.progress};
    FileResult result;
    // The new file takes the target's name in one rename, which would not replace a folder.
    if (QFileInfo(target).isDir())
        throw std::runtime_error(
            QStringLiteral("%1 ist ein Ordner und wird nicht ersetzt").arg(target).toStdString());
    RemoveUnpackLeftovers(target);
    // Not a file in use: nothing would ever run the batch file with more rights than this user.
    if (const QString why = refusal(job.targetDir); !why.isEmpty()) {
        context.log(QStringLiteral("!! %1 wurde nicht ersetzt: %2!!").arg(target, why));
        result.outcome = Outcome::Refused;
        return result;
    }

    // The old file stays in place until the new one is complete and on disk: the unpacker
    // writes it beside the target and renames it over in one step.
    bool wasRunning = false;
    // The old file is still in place when the install fails or gives up, so a service that ran
    // before must not stay down; on success it starts before the date is set.
    auto startAgain = qScopeGuard([&] {
        if (wasRunning) ServiceControl(job.service, true, context.log);
    });
    bool inUse = false;
    if (!job.service.isEmpty()) {
        wasRunning = ServiceControl(job.service, false, context.log);
        for (int failures = 0; QFileInfo::exists(target);) {
            Clock::Sleep(MoveRetryMs);
            if (!FileDelete::InUse(target)) break;
            if (++failures == MoveAttempts) {
                result.outcome = Outcome::ServiceStuck;
                return result;
            }
            if (context.status)
                context.status(QStringLiteral("Warte auf Service ") + QString::number(failures));
            if (context.keepResponsive) context.keepResponsive();
        }
    } else {
        inUse = QFileInfo::exists(target) && FileDelete::InUse(target);
    }
    if (inUse) {
        // The new content waits for the next logon.
        const QString staged = context.batch->StagedPath(context.unpackDir, job.fileName);
        QString why = BatchPathProblem(target);
        if (why.isEmpty()) why = BatchPathProblem(staged);
        if (!why.isEmpty()) {
            context.log(QStringLiteral("!! %1 ist in Gebrauch und kann nicht über Update.bat "
                                       "ersetzt werden: der Pfad %2!!")
                            .arg(target, why));
            result.outcome = Outcome::Skipped;
            return result;
        }
        result.bytes = UnpackFile(job.archivePath, staged, callbacks, UnpackLimit(job.declaredKB));
        context.batch->AddReplacement(target, staged);
        result.outcome = Outcome::Staged;
    } else {
        result.bytes = UnpackFile(job.archivePath, target, callbacks, UnpackLimit(job.declaredKB));
    }

    startAgain.dismiss();
    if (wasRunning) ServiceControl(job.service, true, context.log);
    // A file in use still holds its old content: stamped with the offered date it would look up
    // to date to the next run, which would then not offer it again.
    if (result.outcome != Outcome::Staged) SetOfferedDate(target, job.offeredDate, context.log);
    return result;
}

bool IsRegularFile(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

void SetOfferedDate(const QString& path, const QString& dateText, const LogLine& log) {
    const std::optional<QDateTime> when = ParseInfoDate(dateText);
    if (!when || !setModified(path, *when))
        log(QStringLiteral("Konnte Zeit für ") + path + QStringLiteral(" nicht setzen"));
}

qint64 UnpackLimit(qint64 declaredKB) {
    if (declaredKB < 0) return MaxUnpackedSize;
    return std::min(MaxUnpackedSize, declaredKB * 1024 * DeclaredSizeFactor + DeclaredSizeSlack);
}

qint64 KiloBytes(qint64 bytes) {
    return bytes <= 0 ? 0 : (bytes + 1023) / 1024;
}

QString CompletionMessage(int files, int notReplaced) {
    QString text =
        files == 1
            ? QStringLiteral("Das Update ist abgeschlossen,\r\nEs wurde 1 Datei aktualisiert")
            : QStringLiteral("Das Update ist abgeschlossen,\r\nEs wurden %1 Dateien aktualisiert")
                  .arg(files);
    if (notReplaced == 1)
        text += QStringLiteral("\r\n1 Datei wurde nicht ersetzt, der Grund steht im Protokoll");
    else if (notReplaced > 1)
        text += QStringLiteral("\r\n%1 Dateien wurden nicht ersetzt, die Gründe stehen im "
                               "Protokoll")
                    .arg(notReplaced);
    return text;
}

} // namespace Install
