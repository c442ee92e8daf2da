#include "Generations.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "SafeFile.h"
#include "TempArchive.h"
#include "TextFormats.h"
#include "lang.h"

namespace {

bool fileExists(const QString& path) {
    const QFileInfo fi(path);
    return fi.exists() && !fi.isDir();
}

// Replaces the destination in one step where the file system allows it.
bool renameOver(const QString& from, const QString& to, std::error_code& ec) {
    std::filesystem::rename(std::filesystem::path(QFile::encodeName(from).toStdString()),
                            std::filesystem::path(QFile::encodeName(to).toStdString()), ec);
    return !ec;
}

} // namespace

// ---------------------------------------------------------------- dates

int IsoDayOfWeek(const QDate& date) {
    return date.dayOfWeek();
}

int IsoWeek(const QDate& date) {
    const int d = IsoDayOfWeek(date);
    // The week belongs to the year of its Thursday.
    const int year = date.addDays(4 - d).year();
    const qint64 days = QDate(year, 1, 1).daysTo(date.addDays(8 - d));
    // days is a whole number and 7 is odd, so there is never a tie to round.
    return int((days * 2 + 7) / 14);
}

QDateTime WallClock(const QDate& date, const QTime& time) {
    return QDateTime(date, time, Qt::UTC);
}

QDateTime WallClock(const QDateTime& local) {
    return WallClock(local.date(), local.time());
}

QDateTime WallClockZero() {
    return WallClock(QDate(1899, 12, 30), QTime(0, 0));
}

QDateTime ParseWallClock(const QString& text) {
    // Date and time are read apart: as one local value a time in a clock change's gap would
    // not survive.
    const QString t = text.trimmed();
    const qsizetype blank = t.indexOf(u' ');
    if (!t.isEmpty() && blank < 0) {
        if (auto d = TextFormats::ParseDate(t)) return WallClock(*d, QTime(0, 0));
        if (auto tm = TextFormats::ParseTime(t)) return WallClock(QDate(1899, 12, 30), *tm);
    } else if (blank > 0) {
        auto d = TextFormats::ParseDate(t.left(blank));
        auto tm = TextFormats::ParseTime(t.mid(blank + 1));
        if (d && tm) return WallClock(*d, *tm);
    }
    throw SchedulerError(u'\'' + text + QStringLiteral("' is not a valid date and time"));
}

QString FormatWallClock(const QDateTime& wall) {
    return TextFormats::FormatDate(wall.date()) + u' ' + TextFormats::FormatTime(wall.time());
}

// ---------------------------------------------------------------- blocking window and due test

bool InBlockingWindow(const QTime& t, const QTime& Start, const QTime& End) {
    if (Start > End) return t > Start || t < End;
    return t > Start && t < End;
}

bool IsDue(const QDate& Today, const QDateTime& Now, const QTime& Time, const QDateTime& Last) {
    // A last run later than now but still today (a clock a few minutes ahead) did take place
    // today; running again would cost a kept generation for a second archive of the day.
    return WallClock(Today, Time) < Now && Last.date() != Today;
}

QTime ParseActionTime(const QString& text) {
    if (auto t = TextFormats::ParseTime(text)) return *t;
    throw SchedulerError(u'\'' + text + QStringLiteral("' is not a valid time"));
}

QDateTime ParseLastRun(const QString& text) {
    if (text.isEmpty()) return WallClockZero();
    return ParseWallClock(text);
}

// ---------------------------------------------------------------- generations

bool CountSkipsScheduler(const QString& count) {
    return count == QStringLiteral("0");
}

int ParseCount(const QString& count) {
    const auto n = TextFormats::ParseInt(count);
    if (!n || *n < std::numeric_limits<int>::min() || *n > std::numeric_limits<int>::max())
        throw SchedulerError(u'\'' + count + QStringLiteral("' is not a valid integer value"));
    return int(*n);
}

QString GenerationBase(const QString& target) {
    QString base = target;
    base.chop(4); // a target of four characters or fewer has an empty base
    return base;
}

QString GenerationName(const QString& target, const QString& k) {
    // The newest archive is the target as written, whatever the case of its suffix.
    if (k == QStringLiteral("0")) return target;
    return GenerationBase(target) + k + QStringLiteral(".Zip");
}

QString WeeklyCopyName(const QString& base, int week) {
    return base + QStringLiteral("KW") + QString::number(week) + QStringLiteral(".Zip");
}

QString MonthlyCopyName(const QString& base, int month) {
    return base + QStringLiteral("Mon") + QString::number(month) + QStringLiteral(".Zip");
}

void DeleteGeneration(const QString& base, const QString& k, const GenerationLog& log) {
    const QString name = base + k + QStringLiteral(".Zip");
    QFile file(name);
    if (fileExists(name) && !file.remove() && log.Line)
        log.Line(file.errorString() + u' ' + log.Language.Tx(txBeiLoeschversuch) + u' ' + name);
}

bool ShiftGeneration(const QString& target, const QString& from, const QString& to,
                     const GenerationLog& log) {
    const QString source = GenerationName(target, from);
    const QString dest = GenerationName(target, to);
    if (!fileExists(source)) return true;
    // The rename replaces the destination in one step, so a failed move leaves both files.
    std::error_code ec;
    if (renameOver(source, dest, ec)) return true;
    if (log.Line)
        log.Line(QString::fromLocal8Bit(ec.message()) + u' ' + log.Language.Tx(txBeiUmbenennen) +
                 u' ' + source + u' ' + log.Language.Tx(txNach) + u' ' + dest);
    return false;
}

int MoveGenerationsUp(const QString& target, int g, const GenerationLog& log) {
    if (g < 1 || !fileExists(target)) return 0;
    // The moves end at the first free number: what lies above it is older than the gap and
    // stays where it is. Nothing is deleted or replaced until the new archive is in place.
    int top = 1;
    while (fileExists(GenerationName(target, QString::number(top))))
        ++top;
    // Newest last: a generation that could not move must not be replaced by the next one.
    for (int k = top; k >= 1; --k)
        if (!ShiftGeneration(target, QString::number(k - 1), QString::number(k), log)) return -1;
    return top;
}

void DropSurplusGenerations(const QString& target, int g, int top, const GenerationLog& log) {
    const QString base = GenerationBase(target);
    // Nothing below -1 is looked at: a count far below zero would cost billions of file checks.
    if (g <= 100)
        for (int k = 100; k >= std::max(g, -1); --k)
            if (k < 1 || k > g) DeleteGeneration(base, QString::number(k), log);
    // The oldest kept generation moved one number beyond the range above rather than being
    // replaced, so that a failed commit would not have lost it.
    const int edge = qMax(g, 100) + 1;
    if (top >= edge) DeleteGeneration(base, QString::number(edge), log);
}

void MoveGenerationsBack(const QString& target, int top, const GenerationLog& log) {
    // Newest first: each name it goes to was freed by the move before it.
    for (int k = 1; k <= top; ++k) {
        const QString from = QString::number(k), to = QString::number(k - 1);
        if (!fileExists(GenerationName(target, from)) ||
            QFileInfo::exists(GenerationName(target, to)) ||
            !ShiftGeneration(target, from, to, log))
            return;
    }
}

bool RotateGenerations(const QString& target, int g, const GenerationLog& log) {
    const int top = MoveGenerationsUp(target, g, log);
    if (top < 0) return false;
    DropSurplusGenerations(target, g, top, log);
    return true;
}

bool IsArchiveFileOf(const QString& targetFileName, const QString& name) {
    if (targetFileName.isEmpty()) return false;
    if (name == targetFileName || IsTempArchiveName(targetFileName, name)) return true;
    const QString base = GenerationBase(targetFileName);
    if (!name.startsWith(base)) return false;
    // Numbers as the rotation and the copies write them; a copy is written under ".tmp" first.
    static const QRegularExpression numbered(
        QStringLiteral("^([1-9][0-9]*\\.Zip|(KW|Mon)[1-9][0-9]?\\.Zip(\\.tmp)?)$"));
    return numbered.match(QStringView(name).mid(base.size())).hasMatch();
}

// ---------------------------------------------------------------- weekly and monthly copies

bool WeeklyCopyWanted(const QString& hist) {
    return hist.size() != 3 || hist[0] == u'J';
}

bool MonthlyCopyWanted(const QString& hist) {
    return hist.size() != 3 || hist[2] == u'J';
}

QList<int> WeeklyCopiesToDelete(int week) {
    // At the turn of the year the weeks 51 to 53 of the old year stay through week 1.
    if (week == 1) return {50};
    if (week == 2) return {51, 52, 53, 54, 55, 56, 57, 58};
    return {week - 2};
}

int MonthlyCopyToDelete(int month) {
    if (month == 1) return 11;
    if (month == 2) return 12;
    return month - 2;
}

namespace {

QString copyTempName(const QString& copy) {
    return copy + QStringLiteral(".tmp");
}

// Copies source to copy through its temporary name: 0 once the copy is on disk under its name,
// else the error number, and nothing is left under either name.
int writeCopy(const QString& source, const QString& copy) {
    const SafeFile::UniqueFd in(
        ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (in.get() < 0 || ::fstat(in.get(), &st) != 0) return errno;
    SafeFile::TempFileBeside out;
    if (!out.CreateAt(copy, copyTempName(copy), st.st_mode & 0777)) return errno;
    std::vector<char> buffer(4 * 1024 * 1024);
    for (qint64 written = 0;;) {
        const ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) break;
        if (PeriodCopyWriteFault)
            if (const int fault = PeriodCopyWriteFault(copy, written)) return fault;
        if (!out.Write(buffer.data(), size_t(n))) return errno != 0 ? errno : EIO;
        written += n;
    }
    return out.Commit() ? 0 : errno;
}

} // namespace

void MakePeriodCopy(const QString& target, const QString& copy, const QStringList& oldCopies,
                    const GenerationLog& log) {
    if (fileExists(copy) || !fileExists(target)) return;
    // A copy cut short when the program was killed.
    const QString temp = copyTempName(copy);
    if (QFileInfo::exists(temp)) QFile::remove(temp);
    if (const int error = writeCopy(target, copy)) {
        if (log.Line)
            log.Line(QStringLiteral("Kopie von ") + target + QStringLiteral(" nach ") + copy +
                     QStringLiteral(" fehlgeschlagen: ") +
                     QString::fromLocal8Bit(std::generic_category().message(error)));
        return;
    }
    for (const QString& old : oldCopies)
        if (fileExists(old)) QFile::remove(old);
}

void RemoveStaleCopyTemps(const QString& base) {
    // Copies are made one at a time inside a scheduled run, so none is under way here.
    QStringList temps;
    for (int week = 1; week <= 53; ++week)
        temps << copyTempName(WeeklyCopyName(base, week));
    for (int month = 1; month <= 12; ++month)
        temps << copyTempName(MonthlyCopyName(base, month));
    for (const QString& temp : temps)
        if (fileExists(temp)) QFile::remove(temp);
}

// ---------------------------------------------------------------- report throttle

bool ReportAllowed(const QString& lastError, const QDateTime& Now) {
    const QDateTime last =
        lastError.isEmpty() ? WallClockZero() : ParseWallClock(lastError.left(19));
    return TenMinutesPassed(last, Now);
}

bool TenMinutesPassed(const QDateTime& last, const QDateTime& Now) {
    const qint64 minutes = std::llabs(last.msecsTo(Now)) / 60000;
    return minutes > 10;
}
