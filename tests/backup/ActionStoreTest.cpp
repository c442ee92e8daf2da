// The settings file's model without a window: what a load reads, what a save writes.
#include "ActionStore.h"

#include <QFile>
#include <QPoint>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FileEvents.h"
#include "TestFolder.h"

namespace {

class ActionStoreTest : public ::testing::Test {
protected:
    TestFolder dir;
    // Members are initialised in declaration order, so dir must stay above path, which asks dir
    // for the file name; gtest builds a new fixture for each test, so each test gets its own dir
    // and path.
    QString path = dir.Path(QStringLiteral("Zorvane2.ini"));

    void write(const QByteArray& bytes) { dir.Write(QStringLiteral("Zorvane2.ini"), bytes); }
    QByteArray bytes() const { return dir.Read(QStringLiteral("Zorvane2.ini")); }
    // Each load opens its own store and drops it without a commit, so it sees the file exactly as
    // the previous step left it on disk.
    StoredSettings load() const {
        ActionStore store(path);
        store.Open();
        return store.ReadSettings();
    }
    // The list is taken by non-const reference because PutFull writes the action numbers back into
    // the rows, as the checks on colActionNumber after a save show.
    void saveFull(const BlockingWindow& b, QList<BackupAction>& actions) {
        ActionStore store(path);
        store.Open();
        store.PutFull(b, actions);
        store.Commit();
    }
    // Nach is derived from Verz ("/a" gives "/a.Zip"); an empty number stands for a row that was
    // never saved.
    static BackupAction action(const QString& verz, const QString& number = {}) {
        BackupAction a;
        a[colVerz] = verz;
        a[colNach] = verz + QStringLiteral(".Zip");
        a[colActionNumber] = number;
        return a;
    }
    // Collects one field of every action in list order, so a whole column can be compared with one
    // QStringList.
    static QStringList column(const QList<BackupAction>& actions, int col) {
        QStringList out;
        for (const BackupAction& a : actions)
            out << a[col];
        return out;
    }
};

// With no file, the load returns the defaults: language 0, blocking window on from 06:00 to 23:00,
// and no actions.
TEST_F(ActionStoreTest, AMissingFileGivesTheDefaultsAndItsFirstSaveTheKnownFile) {
    const StoredSettings s = load();
    EXPECT_EQ(s.Lang, 0);
    EXPECT_EQ(s.Blocking.From, QTime(6, 0));
    EXPECT_EQ(s.Blocking.To, QTime(23, 0));
    EXPECT_TRUE(s.Blocking.On);
    EXPECT_TRUE(s.Actions.isEmpty());

    // A single empty row is still saved as action 1, with every one of its keys written empty.
    QList<BackupAction> one{BackupAction()}; // the grid's one empty row
    saveFull(s.Blocking, one);
    // The exact bytes fix the layout: CRLF line ends, [Global] before [Actions], IV=2, and a
    // trailing empty Verz2= that ends the list on the next read (see "an empty folder ends the
    // list" below).
    EXPECT_EQ(bytes(), QByteArray("[Global]\r\nSperrVon=06:00:00\r\nSperrBis=23:00:00\r\n"
                                  "Speerzeit=1\r\nIV=2\r\n\r\n[Actions]\r\n"
                                  "Verz1=\r\nNach1=\r\nTime1=\r\nCount1=\r\nLast1=\r\n"
                                  "Dateien1=\r\nBytes1=\r\nArc1=\r\nDauer1=\r\nFilter1=\r\n"
                                  "Hist1=\r\nLE1=\r\np1=\r\nVerz2=\r\n"));
    // The save has numbered the unnumbered row "1" in place.
    EXPECT_EQ(one[0][colActionNumber], u"1");
    // A newly created settings file must grant read and write to its owner only (mode 0600).
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// SperrBis=02:00:00 reads as 23:00 when IV is missing or 1, and as 02:00 when IV is 2; 02:30 is
// read as stored, and an unreadable time gives 23:00.
TEST_F(ActionStoreTest, OnlyAVersionOneFileHasItsBlockingEndConverted) {
    struct Case {
        const char* global;
        QTime to;
    } cases[] = {
        {"SperrBis=02:00:00\r\n", QTime(23, 0)},
        {"SperrBis=02:00:00\r\nIV=1\r\n", QTime(23, 0)},
        {"SperrBis=02:00:00\r\nIV=2\r\n", QTime(2, 0)},
        // The key is one name in any mix of letter case.
        {"SperrBis=02:00:00\r\niv=2\r\n", QTime(2, 0)},
        {"sperrbis=02:00:00\r\niV=2\r\n", QTime(2, 0)},
        {"SperrBis=02:30:00\r\n", QTime(2, 30)},
        {"SperrBis=kaputt\r\n", QTime(23, 0)},
    };
    // SCOPED_TRACE tags each failure with the [Global] text of its case, because every case writes
    // the same file.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.global);
        write(QByteArray("[Global]\r\n") + c.global);
        EXPECT_EQ(load().Blocking.To, c.to);
    }
    // A short time and a switched-off blocking window read as meant.
    write("[Global]\r\nSperrVon=7:5\r\nSpeerzeit=0\r\n[Opt]\r\nlang=1\r\n");
    // "7:5" is read as 07:05, Speerzeit=0 turns the blocking window off, and the lower-case key
    // lang in [Opt] gives language 1.
    const StoredSettings s = load();
    EXPECT_EQ(s.Blocking.From, QTime(7, 5));
    EXPECT_FALSE(s.Blocking.On);
    EXPECT_EQ(s.Lang, 1);
}

// Verz3 is missing, so reading stops after action 2 and Verz4 and Nach4 are never loaded.
TEST_F(ActionStoreTest, AGapEndsTheListAndTheSaveKeepsTheKeysBehindIt) {
    write("[Actions]\r\nVerz1=/a\r\nTime1=\r\nVerz2=/b\r\nLast2=07.12.2026 02:00:00\r\n"
          "Verz4=/d\r\nNach4=/d.Zip\r\n");
    StoredSettings s = load();
    ASSERT_EQ(s.Actions.size(), 2);
    EXPECT_EQ(column(s.Actions, colVerz), QStringList({"/a", "/b"}));
    // Present but empty stays empty; absent takes the default.
    EXPECT_EQ(column(s.Actions, colTime), QStringList({"", "02:00:00"}));
    // Count and Hist are absent in both actions, so both take their defaults, "5" and "J-J".
    EXPECT_EQ(column(s.Actions, colCount), QStringList({"5", "5"}));
    EXPECT_EQ(column(s.Actions, colHist), QStringList({"J-J", "J-J"}));
    EXPECT_EQ(column(s.Actions, colLast), QStringList({"", "07.12.2026 02:00:00"}));
    EXPECT_EQ(column(s.Actions, colActionNumber), QStringList({"1", "2"}));

    // The full save writes two actions, yet the Verz4 and Nach4 keys behind the gap must still be
    // in the file afterwards.
    saveFull(s.Blocking, s.Actions);
    const IniFile ini(path);
    // The "<absent>" default tells a missing key apart from a key written with an empty value.
    const auto read = [&](const char* key) {
        return ini.ReadString(QStringLiteral("Actions"), QString::fromLatin1(key),
                              QStringLiteral("<absent>"));
    };
    // Verz3 comes back empty rather than "<absent>": the save wrote it as the terminator, so a
    // later load still stops before the kept Verz4.
    EXPECT_EQ(read("Verz3"), QString());
    EXPECT_EQ(read("Time1"), QString());
    // The default that filled the absent Time2 on load is written out explicitly by the save.
    EXPECT_EQ(read("Time2"), u"02:00:00");
    EXPECT_EQ(read("Verz4"), u"/d");
    EXPECT_EQ(read("Nach4"), u"/d.Zip");
    EXPECT_EQ(ini.ReadString(QStringLiteral("Global"), QStringLiteral("IV"), {}), u"2");
}

// The actions are those their keys name, whatever order and spelling the file has.
TEST_F(ActionStoreTest, TheActionsAreThoseTheirKeysNameInAnyOrderAndSpelling) {
    // Verz100 appears before Verz2..Verz99 and Nach100 comes last; once the lower numbers arrive,
    // all 100 actions must be read.
    QByteArray farAhead = "[Actions]\r\nVerz1=/1\r\nVerz100=/100\r\n";
    for (int n = 2; n < 100; ++n)
        farAhead += "Verz" + QByteArray::number(n) + "=/" + QByteArray::number(n) + "\r\n";
    farAhead += "Nach100=/100.Zip\r\n";
    const struct {
        const char* name;
        QByteArray file;
        QStringList verz;
        QStringList nach;
    } cases[] = {
        {"reverse order",
         "[Actions]\r\nNach3=/c.Zip\r\nVerz3=/c\r\nVerz2=/b\r\nVerz1=/a\r\n",
         {"/a", "/b", "/c"},
         {"", "", "/c.Zip"}},
        {"a stray number far beyond",
         "[Actions]\r\nVerz1=/a\r\nVerz900=/x\r\nVerz2=/b\r\n",
         {"/a", "/b"},
         {"", ""}},
        {"twins in any case: the first wins",
         "[Actions]\r\nverz1=/a\r\nVERZ1=/z\r\nVerz2=/b\r\nNach2=/b.Zip\r\nnach2=/y\r\n",
         {"/a", "/b"},
         {"", "/b.Zip"}},
        {"other keys and numbers with leading zeros are no action's",
         "[Actions]\r\nVerz1=/a\r\nVerz02=/x\r\nVerzX=/y\r\nVerz=/z\r\nNach01=/w\r\n",
         {"/a"},
         {""}},
        {"a section in two pieces",
         "[Actions]\r\nVerz1=/a\r\n[Opt]\r\nlang=1\r\n[actions]\r\n"
         "Verz1=/z\r\nVerz2=/b\r\n",
         {"/a", "/b"},
         {"", ""}},
        {"numbers far ahead that the rest catches up with", farAhead, {}, {}},
        {"an empty folder ends the list",
         "[Actions]\r\nVerz1=/a\r\nVerz2=\r\nVerz3=/c\r\n",
         {"/a"},
         {""}},
    };
    // Each case names its file and the Verz and Nach columns expected. The "twins" case shows that
    // the first key wins, with letter case ignored. In the "two pieces" case, the first [Actions]
    // piece gives Verz1 and the second piece, spelled [actions], adds only Verz2.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write(c.file);
        const StoredSettings s = load();
        // Only the farAhead case has an empty expected list; it is checked by its count and by
        // samples instead: index 99 holds Verz100 and index 50 holds Verz51.
        if (c.verz.isEmpty()) {
            ASSERT_EQ(s.Actions.size(), 100);
            EXPECT_EQ(s.Actions[99][colVerz], u"/100");
            EXPECT_EQ(s.Actions[99][colNach], u"/100.Zip");
            EXPECT_EQ(s.Actions[50][colVerz], u"/51");
            continue;
        }
        EXPECT_EQ(column(s.Actions, colVerz), c.verz);
        EXPECT_EQ(column(s.Actions, colNach), c.nach);
        // Whatever the file's numbering, the loaded actions are renumbered 1 to n in their order.
        QStringList numbers;
        for (int n = 1; n <= c.verz.size(); ++n)
            numbers << QString::number(n);
        EXPECT_EQ(column(s.Actions, colActionNumber), numbers);
        EXPECT_EQ(column(s.Actions, colCount), QStringList(c.verz.size(), QStringLiteral("5")));
    }
}

// Keys numbered far beyond the actions: a start-up reads the two actions and takes no more
// memory than a file of this size needs.
TEST_F(ActionStoreTest, KeysNumberedInStepsFarBeyondTheActionsTakeNoRoom) {
    // 10000 Nach keys numbered 64, 128 … 640000. Any structure sized by the highest key number
    // would need 640000 rows for these two actions.
    QByteArray file = "[Actions]\r\nVerz1=/a\r\nVerz2=/b\r\n";
    for (int i = 1; i <= 10000; ++i)
        file += "Nach" + QByteArray::number(64 * i) + "=x\r\n";
    write(file);
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    const StoredSettings s = load();
    getrusage(RUSAGE_SELF, &after);
    EXPECT_EQ(column(s.Actions, colVerz),
              QStringList({QStringLiteral("/a"), QStringLiteral("/b")}));
    // ru_maxrss is the peak resident size in kilobytes, so the limit lets the peak grow by at most
    // 64 MiB during the load.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024); // kilobytes
}

// The stored order is /c, /a, /b, while the rows carry numbers 2, 3, 1 and none; the save writes
// them in list order and renumbers them 1 to 4.
TEST_F(ActionStoreTest, AFullSaveIsOneReplacementInTheGivenOrderNumberedFromOne) {
    write("[Actions]\r\nVerz1=/c\r\nVerz2=/a\r\nVerz3=/b\r\n");
    QList<BackupAction> actions{action(QStringLiteral("/a"), QStringLiteral("2")),
                                action(QStringLiteral("/b"), QStringLiteral("3")),
                                action(QStringLiteral("/c"), QStringLiteral("1")),
                                action(QStringLiteral("/neu"))};
    ReplacementCounter commits(path);
    saveFull(BlockingWindow(), actions);
    // The whole full save counts as a single replacement of the file.
    EXPECT_EQ(commits.Take(), 1);
    EXPECT_EQ(column(actions, colActionNumber), QStringList({"1", "2", "3", "4"}));
    const StoredSettings s = load();
    EXPECT_EQ(column(s.Actions, colVerz), QStringList({"/a", "/b", "/c", "/neu"}));
    EXPECT_EQ(column(s.Actions, colNach), QStringList({"/a.Zip", "/b.Zip", "/c.Zip", "/neu.Zip"}));
}

// The file is written once, then loaded and saved back both in full and as statistics only;
// nothing may be replaced and the bytes must stay identical.
TEST_F(ActionStoreTest, ASaveBackOfWhatTheFileHoldsReplacesNothing) {
    QList<BackupAction> actions = {action(QStringLiteral("/a")), action(QStringLiteral("/b"))};
    saveFull(BlockingWindow(), actions);
    const QByteArray saved = bytes();
    ReplacementCounter commits(path);
    StoredSettings s = load();
    saveFull(s.Blocking, s.Actions);
    {
        ActionStore store(path);
        store.Open();
        store.PutStatistics(s.Actions);
        store.Commit();
    }
    EXPECT_EQ(commits.Take(), 0);
    EXPECT_EQ(bytes(), saved);
    // A changed statistic is written.
    s.Actions[1][colDauer] = QStringLiteral("00:00:07");
    {
        ActionStore store(path);
        store.Open();
        store.PutStatistics(s.Actions);
        store.Commit();
    }
    EXPECT_EQ(commits.Take(), 1);
    EXPECT_EQ(load().Actions[1][colDauer], "00:00:07");
}

// Texts the typed fields cannot read stay as the file held them through a load and a save.
TEST_F(ActionStoreTest, UnreadableFieldsComeBackAsTheFileHeldThem) {
    // Each typed accessor fails to read its text: Time, LastRun and Bytes give no value, and " 0"
    // gives Count 0 without skipping the scheduler. "JJ" still reports both the weekly and the
    // monthly copy.
    QList<BackupAction> odd = {action(QStringLiteral("/a"))};
    odd[0][colTime] = QStringLiteral("kaputt");
    odd[0][colCount] = QStringLiteral(" 0");
    odd[0][colLast] = QStringLiteral("31.02.2026");
    odd[0][colHist] = QStringLiteral("JJ");
    odd[0][colBytes] = QStringLiteral("12.34");
    saveFull(BlockingWindow(), odd);
    const QByteArray saved = bytes();
    StoredSettings s = load();
    ASSERT_EQ(s.Actions.size(), 1);
    const BackupAction& a = s.Actions[0];
    EXPECT_FALSE(a.Time() || a.LastRun() || a.Bytes());
    EXPECT_EQ(a.Count(), 0);
    EXPECT_FALSE(a.CountSkipsScheduler());
    EXPECT_TRUE(a.WeeklyCopy() && a.MonthlyCopy());
    // Saving the rows back reproduces the saved bytes exactly, so these texts are kept as strings
    // and not rewritten from the typed values.
    saveFull(s.Blocking, s.Actions);
    EXPECT_EQ(bytes(), saved);
}

// A value changed after the load, in place or grown, also once every other value read is gone,
// changes no other.
TEST_F(ActionStoreTest, AValueReadChangesAloneAlsoWhenItOutlivesTheOthers) {
    // An appended path and a character changed in place must each alter only their own field, not
    // the other action's.
    write("[Actions]\r\nVerz1=/a\r\nNach1=/a.Zip\r\nVerz2=/b\r\nNach2=/b.Zip\r\n");
    StoredSettings s = load();
    ASSERT_EQ(s.Actions.size(), 2);
    s.Actions[0][colVerz] += QStringLiteral("/mehr");
    s.Actions[0][colNach][0] = u'X';
    EXPECT_EQ(column(s.Actions, colVerz), QStringList({"/a/mehr", "/b"}));
    EXPECT_EQ(column(s.Actions, colNach), QStringList({"Xa.Zip", "/b.Zip"}));
    EXPECT_EQ(column(s.Actions, colActionNumber), QStringList({"1", "2"}));
    // kept and alone are copies taken before the settings are cleared. Both must stay valid and
    // change independently when grown, prepended to, or edited in place.
    QString kept = s.Actions[1][colVerz];
    QString alone = s.Actions[1][colNach];
    s = StoredSettings();
    kept += QStringLiteral("/und/noch/viel/tiefer");
    EXPECT_EQ(alone, QStringLiteral("/b.Zip"));
    alone.prepend(QStringLiteral("vorn")).append(QStringLiteral("hinten"));
    alone[0] = u'V';
    EXPECT_EQ(alone, QStringLiteral("Vorn/b.Ziphinten"));
    EXPECT_EQ(kept, QStringLiteral("/b/und/noch/viel/tiefer"));
}

TEST_F(ActionStoreTest, StatisticsGoUnderTheActionNumberNotThePosition) {
    // The file holds actions 1 and 3, and the rows arrive in the order 3, none, "x7", 1.
    write("[Actions]\r\nVerz1=/a\r\nVerz3=/c\r\n");
    QList<BackupAction> rows{action(QStringLiteral("/c"), QStringLiteral("3")),
                             action(QStringLiteral("/neu")), // never saved: no number yet
                             action(QStringLiteral("/x"), QStringLiteral("x7")),
                             action(QStringLiteral("/a"), QStringLiteral("1"))};
    // Every statistic gets the folder followed by the column index, so each value shows which row
    // and column it came from; Dauer3 becomes "/c9".
    const int stats[] = {colLast, colDateien, colBytes, colArc, colDauer};
    for (BackupAction& a : rows)
        for (int c : stats)
            a[c] = a[colVerz] + QString::number(c);
    ReplacementCounter commits(path);
    ActionStore store(path);
    store.Open();
    store.PutStatistics(rows);
    store.Commit();
    EXPECT_EQ(commits.Take(), 1);
    const IniFile ini(path);
    // The statistics of the row without a number and the row numbered "x7" are not written at all.
    // Those of 3 and 1 follow the existing keys in row order.
    EXPECT_EQ(ini.ReadSection(QStringLiteral("Actions")),
              QStringList({"Verz1", "Verz3", "Last3", "Dateien3", "Bytes3", "Arc3", "Dauer3",
                           "Last1", "Dateien1", "Bytes1", "Arc1", "Dauer1"}));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Actions"), QStringLiteral("Dauer3"), {}), u"/c9");
    EXPECT_EQ(ini.ReadString(QStringLiteral("Actions"), QStringLiteral("Last1"), {}), u"/a4");
}

// Default position is the centred window: ((1000−890)/2, (800−460)/2) = (55, 170).
TEST_F(ActionStoreTest, TheLayoutHasItsDefaultsAndStaysOnTheScreen) {
    const QSize screen(1000, 800), window(890, 460);
    struct Case {
        const char* opt;
        QPoint pos;
        QSize size;
    } cases[] = {
        {"", QPoint(55, 170), QSize(890, 460)},
        {"Left=-50\r\nTop=900\r\nWidth=5000\r\nHeight=300\r\n", QPoint(0, 790), QSize(5000, 300)},
        {"Left=1001\r\nTop=-1\r\n", QPoint(990, 0), window},
        {"Left=990\r\nTop=790\r\n", QPoint(990, 790), window},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opt);
        write(QByteArray("[Opt]\r\n") + c.opt);
        ActionStore store(path);
        store.Open();
        const WindowLayout l = store.ReadLayout(screen, window);
        EXPECT_EQ(QPoint(l.Left, l.Top), c.pos);
        EXPECT_EQ(QSize(l.Width, l.Height), c.size);
    }
    // The column widths for C0, C3 and C13 come from the file, including −1 and 0; all other
    // entries are those of the expected array.
    write("[Opt]\r\nC0=222\r\nC3=-1\r\nC5=77\r\nC13=0\r\n");
    ActionStore store(path);
    store.Open();
    EXPECT_EQ(store.ReadLayout(screen, window).ColWidths,
              (std::array<int, ActionColumnCount>{222, 100, 50, -1, 110, -1, 50, 80, 70, 60, 60, 20,
                                                  50, 0}));
}

TEST_F(ActionStoreTest, AFileThatCannotBeReadStopsTheLoadAndIsNotWritten) {
    // The relative link points at its own name, so the path is a link to itself and cannot be
    // opened as a file.
    ASSERT_EQ(::symlink("Zorvane2.ini", QFile::encodeName(path).constData()), 0);
    ActionStore store(path);
    // Open must throw a std::runtime_error whose German message names the path and says the file
    // stays unchanged.
    try {
        store.Open();
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(
            QStringLiteral("Die Einstellungsdatei %1 kann nicht gelesen werden (").arg(path)));
        EXPECT_TRUE(
            QString::fromUtf8(e.what()).endsWith(QStringLiteral("Sie bleibt unverändert.")));
    }
    QList<BackupAction> none;
    // Once the read has failed, a full save on the same store throws IniWriteError instead of
    // writing, and the link still points at itself.
    EXPECT_THROW(store.PutFull(BlockingWindow(), none), IniWriteError);
    EXPECT_EQ(QFile::symLinkTarget(path), path);
}

TEST_F(ActionStoreTest, AWindows1252FileKeepsItsPathsAndPasswords) {
    // The raw bytes are not UTF-8; the load must still yield the folder, target and password shown
    // in the checks below.
    write("[Actions]\r\nVerz1=C:\\Eigene Dateien\\M\xFCller\r\nNach1=E:\\Sicherung \x80.Zip\r\n"
          "p1=Stra\xDF"
          "e\r\n");
    StoredSettings s = load();
    ASSERT_EQ(s.Actions.size(), 1);
    EXPECT_EQ(s.Actions[0][colVerz], u"C:\\Eigene Dateien\\Müller");
    EXPECT_EQ(s.Actions[0][colNach], u"E:\\Sicherung €.Zip");
    EXPECT_EQ(s.Actions[0][colP], u"Straße");
    // The save writes these values back as UTF-8, and a second load returns the same password.
    saveFull(s.Blocking, s.Actions);
    EXPECT_TRUE(bytes().contains("Verz1=C:\\Eigene Dateien\\M\xC3\xBCller\r\n"));
    EXPECT_TRUE(bytes().contains("p1=Stra\xC3\x9F"
                                 "e\r\n"));
    EXPECT_EQ(load().Actions[0][colP], u"Straße");
}

} // namespace
