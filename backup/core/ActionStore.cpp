/*
 * Keeps the backup settings in one ini file with three sections: Opt holds the language and window
 * layout, Global the blocking window and file version, and Actions one key per action cell. Open
 * begins an update on the file and backs out if it could not be read. The Read calls turn the
 * file's keys into StoredSettings and WindowLayout, and the Put calls write them back. Commit
 * writes everything at once. Action keys are a column's key word plus the action's number, and the
 * list ends at the first number whose source-folder key is empty.
 */
#include "ActionStore.h"

#include <stdexcept>
#include <utility>

#include "TextFormats.h"

namespace {

const QString Opt = QStringLiteral("Opt");
const QString Global = QStringLiteral("Global");
const QString Actions = QStringLiteral("Actions");

// Key words of the action keys by grid column; column 5 has no key.
const char* const ActionKeys[ActionColumnCount] = {
    "Verz",  "Nach", "Time",  "Count",  "Last", nullptr, "Dateien",
    "Bytes", "Arc",  "Dauer", "Filter", "Hist", "LE",    "p",
};
// Defaults on reading, by column.
const QString ActionDefaults[ActionColumnCount] = {
    {},
    {},
    QStringLiteral("02:00:00"),
    QStringLiteral("5"),
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    QStringLiteral("J-J"),
    {},
    {},
};
// Column widths before a layout was saved, by column.
const int DefaultWidths[ActionColumnCount] = {160, 100, 50, 30, 110, -1, 50,
                                              80,  70,  60, 60, 20,  50, 20};
// The run statistics, in the order they are written.
const int StatisticsColumns[] = {colLast, colDateien, colBytes, colArc, colDauer};

// An action's key, the key word of its column and its number ("Verz12"), made in key (whose
// room serves from key to key).
const QString& actionKey(QString& key, int col, const QString& number) {
    // Assigning into the caller's string reuses its buffer across calls, and the returned
    // reference changes on the next call. For example, column 4 with number "3" gives "Last3".
    key = QLatin1StringView(ActionKeys[col]);
    key += number;
    return key;
}

// Column 7 gives "C7".
QString widthKey(int col) {
    return QStringLiteral("C") + QString::number(col);
}

// A missing or unparsable value falls back to def.
QTime readTime(const IniFile& ini, const QString& section, const QString& name, QTime def) {
    const auto t = TextFormats::ParseTime(ini.ReadString(section, name, QString()));
    return t ? *t : def;
}

} // namespace

ActionStore::ActionStore(QString fileName) : ini_(std::move(fileName)) {
    // The file holds archive passwords in plain text: only its owner may read it.
    ini_.SetOwnerOnly(true);
}

void ActionStore::Open() {
    ini_.BeginUpdate();
    // A non-empty problem means the file exists but could not be read. Rolling back ends the
    // update, so a later Commit cannot overwrite that file.
    const QString problem = ini_.ReadProblem();
    if (problem.isEmpty()) return;
    ini_.Rollback();
    throw std::runtime_error(QStringLiteral("Die Einstellungsdatei %1 kann nicht gelesen werden "
                                            "(%2). Sie bleibt unverändert.")
                                 .arg(ini_.FileName(), problem)
                                 .toStdString());
}

void ActionStore::Commit() {
    ini_.Commit();
}

StoredSettings ActionStore::ReadSettings() const {
    StoredSettings s;
    s.Lang = ini_.ReadInteger(Opt, QStringLiteral("lang"), 0);
    // A file without the version key counts as version 1.
    const int version = ini_.ReadInteger(Global, QStringLiteral("iv"), 1);
    s.Blocking.From = readTime(ini_, Global, QStringLiteral("SperrVon"), QTime(6, 0));
    s.Blocking.To = readTime(ini_, Global, QStringLiteral("SperrBis"), QTime(23, 0));
    s.Blocking.On = ini_.ReadBool(Global, QStringLiteral("Speerzeit"), true);
    // Old files kept the end of the blocking window at two in the morning.
    if (TextFormats::FormatTime(s.Blocking.To) == QStringLiteral("02:00:00") && version < 2)
        s.Blocking.To = QTime(23, 0);

    // The actions numbered from 1 up to the first without a source folder.
    QString key;
    // An action's number comes from its position in the loop, never from the file.
    for (int n = 1;; ++n) {
        BackupAction a;
        a[colActionNumber] = QString::number(n);
        a[colVerz] =
            ini_.ReadString(Actions, actionKey(key, colVerz, a[colActionNumber]), QString());
        if (a[colVerz].isEmpty()) break;
        // Missing cells take the column defaults; for example, a missing Time gives "02:00:00" and
        // a missing Hist gives "J-J".
        for (int c = colVerz + 1; c < ActionColumnCount; ++c)
            if (c != colActionNumber)
                a[c] = ini_.ReadString(Actions, actionKey(key, c, a[colActionNumber]),
                                       ActionDefaults[c]);
        s.Actions.append(std::move(a));
    }
    return s;
}

WindowLayout ActionStore::ReadLayout(QSize screen, QSize window) const {
    WindowLayout l;
    l.Lang = ini_.ReadInteger(Opt, QStringLiteral("lang"), 0);
    // With no saved position the window is centred: a 1920-wide screen and an 800-wide window give
    // a Left of 560.
    l.Left = ini_.ReadInteger(Opt, QStringLiteral("Left"), screen.width() / 2 - window.width() / 2);
    l.Top = ini_.ReadInteger(Opt, QStringLiteral("Top"), screen.height() / 2 - window.height() / 2);
    l.Width = ini_.ReadInteger(Opt, QStringLiteral("Width"), window.width());
    l.Height = ini_.ReadInteger(Opt, QStringLiteral("Height"), window.height());
    // The position is kept on the screen: a saved Left of 3000 on a 1920-wide screen becomes 1910,
    // and -50 becomes 0.
    l.Left = qMin(qMax(l.Left, 0), screen.width() - 10);
    l.Top = qMin(qMax(l.Top, 0), screen.height() - 10);
    for (int c = 0; c < ActionColumnCount; ++c)
        l.ColWidths[size_t(c)] =
            c == colActionNumber ? -1 : ini_.ReadInteger(Opt, widthKey(c), DefaultWidths[c]);
    return l;
}

void ActionStore::PutFull(const BlockingWindow& blocking, QList<BackupAction>& actions) {
    ini_.WriteString(Global, QStringLiteral("SperrVon"), TextFormats::FormatTime(blocking.From));
    ini_.WriteString(Global, QStringLiteral("SperrBis"), TextFormats::FormatTime(blocking.To));
    ini_.WriteBool(Global, QStringLiteral("Speerzeit"), blocking.On);
    ini_.WriteInteger(Global, QStringLiteral("IV"), 2);
    QString key;
    for (qsizetype i = 0; i < actions.size(); ++i) {
        BackupAction& a = actions[i];
        // The caller's rows are renumbered in place, so their number cells match the keys just
        // written.
        a[colActionNumber] = QString::number(i + 1);
        for (int c = 0; c < ActionColumnCount; ++c)
            if (c != colActionNumber)
                ini_.WriteString(Actions, actionKey(key, c, a[colActionNumber]), a[c]);
    }
    // The empty source folder after the last action is the end mark that stops ReadSettings. If
    // the file held five actions and now holds three, Verz4 is emptied and the keys of actions 4
    // and 5 stay in the file unread.
    ini_.WriteString(Actions, actionKey(key, colVerz, QString::number(actions.size() + 1)),
                     QString());
}

void ActionStore::PutLayout(const WindowLayout& layout) {
    ini_.WriteInteger(Opt, QStringLiteral("lang"), layout.Lang);
    ini_.WriteInteger(Opt, QStringLiteral("Left"), layout.Left);
    ini_.WriteInteger(Opt, QStringLiteral("Top"), layout.Top);
    ini_.WriteInteger(Opt, QStringLiteral("Width"), layout.Width);
    ini_.WriteInteger(Opt, QStringLiteral("Height"), layout.Height);
    for (int c = 0; c < ActionColumnCount; ++c)
        if (c != colActionNumber) ini_.WriteInteger(Opt, widthKey(c), layout.ColWidths[size_t(c)]);
}

void ActionStore::PutStatistics(const QList<BackupAction>& actions) {
    QString key;
    for (const BackupAction& a : actions) {
        // A row added since the last full save has no keys yet.
        const int n = a.Number();
        // A number of 0 means the row has never been written under a key. Only the five statistics
        // cells are written for the other rows.
        if (n == 0) continue;
        const QString number = QString::number(n);
        for (int c : StatisticsColumns)
            ini_.WriteString(Actions, actionKey(key, c, number), a[c]);
    }
}

void ActionStore::PutLastRun(const BackupAction& action) {
    QString key;
    // Only the Last cell is written, and only for an action that already has a number.
    if (const int n = action.Number(); n > 0)
        ini_.WriteString(Actions, actionKey(key, colLast, QString::number(n)), action[colLast]);
}
