/*
 * Holds what the scheduler remembers of each action between ticks and picks, once per tick, the
 * action to run next. DueNow returns at once when the blocking window covers the time of day.
 * Otherwise it has Judge check each action in list order, starting at the given index, and stops
 * at the first action with no reason against running. Judge tests the action's time, its last run,
 * whether it is due, its count, its drive and its retry wait, in that order. KeepOnly drops the
 * entries of rows that no longer exist.
 */
#include "Schedule.h"

#include <cstdlib>
#include <stdexcept>

#include "Drive.h"
#include "Generations.h"

// A second failure overwrites the stored moment, so the wait restarts from the newer one.
void RetryState::SetWaiting(ActionKey key, bool wait, const QDateTime& at) {
    if (wait)
        failed_.insert(key, at);
    else
        failed_.remove(key);
}

// std::llabs makes a clock that moved backwards count too. A failure at 12:00:00 gives 599000 ms
// at 12:09:59, which is still waiting; at 12:10:00 it is 600000 ms and the wait is over.
bool RetryState::Waiting(ActionKey key, const QDateTime& now) const {
    const auto it = failed_.constFind(key);
    // Real elapsed time, so a clock change does not stretch or cut the wait.
    return it != failed_.constEnd() && std::llabs(it->msecsTo(now)) < WaitMs;
}

// Any logged line resets the ten-minute timer for that action.
bool RetryState::GuardLineDue(ActionKey key, const QString& line, const QDateTime& now) {
    const auto it = logged_.constFind(key);
    if (it != logged_.constEnd() && it->Line == line && !TenMinutesPassed(it->At, now))
        return false;
    logged_.insert(key, {line, now});
    return true;
}

bool RetryState::LastAheadLineDue(ActionKey key, const QString& last) {
    const auto it = lastAhead_.constFind(key);
    if (it != lastAhead_.constEnd() && *it == last) return false;
    lastAhead_.insert(key, last);
    return true;
}

void RetryState::KeepOnly(const QList<ScheduledAction>& actions) {
    QSet<ActionKey> keys;
    for (const ScheduledAction& a : actions)
        keys.insert(a.Key);
    const auto gone = [&keys](ActionKey k) { return !keys.contains(k); };
    failed_.removeIf([&](const auto& it) { return gone(it.key()); });
    logged_.removeIf([&](const auto& it) { return gone(it.key()); });
    lastAhead_.removeIf([&](const auto& it) { return gone(it.key()); });
}

namespace {

ActionVerdict Judge(const ScheduledAction& a, const QDate& today, const QDateTime& now,
                    const TickClock& clock, const RetryState& retry,
                    const DrivePresent& drivePresent) {
    // An empty time is checked first, so an unscheduled row reports NoTime even when its last run
    // is unreadable.
    if (a.Time.isEmpty()) return {NotRun::NoTime, {}, {}};
    QTime time;
    QDateTime last;
    try {
        time = ParseActionTime(a.Time);
        last = ParseLastRun(a.Last);
    } catch (const std::exception& e) {
        return {NotRun::Unreadable, QString::fromUtf8(e.what()), {}};
    }
    ActionVerdict v;
    // This is set before the due test, so it reaches the caller even for a row that is not due.
    v.LastAhead = last.date() > today && !CountSkipsScheduler(a.Count);
    if (!IsDue(today, now, time, last)) {
        v.Reason = last.date() == today ? NotRun::DoneToday : NotRun::NotYet;
        return v;
    }
    // Count "0" is only tested after the due test, so such a row that is not due yet reports
    // NotYet or DoneToday.
    if (CountSkipsScheduler(a.Count)) {
        v.Reason = NotRun::CountZero;
        return v;
    }
    const QString drive = Drive::ExtractFileDrive(a.Target);
    // A missing drive takes precedence over the retry wait, and the wait is measured on
    // clock.Real.
    if (!drivePresent(drive)) {
        v.Reason = NotRun::DriveMissing;
        v.Drive = drive;
    } else if (retry.Waiting(a.Key, clock.Real))
        v.Reason = NotRun::WaitingForRetry;
    return v;
}

} // namespace

ScheduleDecision DueNow(const QList<ScheduledAction>& actions, const BlockingWindow& window,
                        const TickClock& clock, const RetryState& retry,
                        const DrivePresent& drivePresent, qsizetype from) {
    ScheduleDecision d;
    const QDate today = clock.Now.date();
    const QDateTime now = WallClock(clock.Now);
    if (window.On && InBlockingWindow(now.time(), window.From, window.To)) {
        d.Blocked = true;
        return d;
    }
    // A negative start counts as 0. Due stays -1 when no examined action is due.
    for (qsizetype i = qMax<qsizetype>(from, 0); i < actions.size(); ++i) {
        d.Verdicts << Judge(actions[i], today, now, clock, retry, drivePresent);
        if (d.Verdicts.last().Reason == NotRun::None) {
            d.Due = i;
            break;
        }
    }
    return d;
}
