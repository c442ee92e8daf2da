// The settings file as the main window loads and saves it.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTimeEdit>
#include <QToolButton>
#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "DesignScale.h"
#include "IniFile.h"
#include "SortGrid.h"
#include "WindowFixture.h"

namespace {

// Fixture for the window's settings file: every test runs on WindowTest built with one fixed
// moment, and the helpers below reach the same file either by its absolute path or by the
// folder-relative name config/Zorvane2.ini.
class SettingsTest : public WindowTest {
protected:
    SettingsTest() : WindowTest(QDateTime(QDate(2026, 12, 7), QTime(23, 15, 0))) {}
    TestFolder& tmp = t;
    // Holds the folder without a trailing slash: iniPath adds one, and the failed-write test
    // expects the window's DataDir to equal this plus a slash.
    const QString data = t.Path(QStringLiteral("config"));

    QString iniPath() const { return data + QStringLiteral("/Zorvane2.ini"); }
    void writeIni(const QByteArray& text) {
        tmp.Write(QStringLiteral("config/Zorvane2.ini"), text);
    }
    QByteArray iniBytes() const { return tmp.Read(QStringLiteral("config/Zorvane2.ini")); }
    // The default "<absent>" lets a check tell a key that was never written apart from one written
    // with an empty value, as long as ReadString returns its default only for a missing key.
    QString read(const char* section, const QString& key) const {
        return IniFile(iniPath()).ReadString(QString::fromLatin1(section), key,
                                             QStringLiteral("<absent>"));
    }
    // The window works on the file while it is constructed, so a test must write its file before
    // calling this, as the checks right after each start show.
    static std::unique_ptr<Tmain> start() { return std::make_unique<Tmain>(QStringList()); }

    // Asserting first makes a disabled command fail the test with its object name; triggering a
    // disabled action would otherwise pass silently.
    static void trigger(QAction* action) {
        ASSERT_TRUE(action->isEnabled()) << action->objectName().toStdString();
        action->trigger();
    }
    static QStringList errors() { return Asked(QStringLiteral("error")); }
    // Starts at row 1, skipping the header row 0; with RowCount 3 the result is the cells of rows
    // 1 and 2.
    static QStringList column(const Tmain& w, int col) {
        QStringList out;
        for (int r = 1; r < Grid(w)->RowCount(); ++r)
            out << Grid(w)->Cell(col, r);
        return out;
    }
};

// Three actions in file order /src/b, /src/C, /src/a. Only action 1 has a Count and only action 2
// a password, so a save that renumbers them shows where each value moved.
const QByteArray ThreeActions = "[Global]\r\nIV=2\r\n\r\n[Actions]\r\n"
                                "Verz1=/src/b\r\nNach1=/dst/b.Zip\r\nCount1=3\r\n"
                                "Verz2=/src/C\r\nNach2=/dst/c.Zip\r\np2=geheim\r\n"
                                "Verz3=/src/a\r\nNach3=/dst/a.Zip\r\n";

TEST_F(SettingsTest, FirstStartCreatesTheFileWithDefaultsOwnerOnly) {
    auto w = start();
    EXPECT_TRUE(errors().isEmpty()) << errors().join(u'\n').toStdString();
    // The file's bytes are the store's first save (tested there).
    EXPECT_EQ(read("Actions", QStringLiteral("p1")), QString());
    EXPECT_EQ(read("Actions", QStringLiteral("Verz2")), QString());
    // Declared here but filled only by the stat call after the permission change and save at the
    // end.
    struct stat st {};

    // Two rows: the header and one empty action row.
    EXPECT_EQ(Grid(*w)->RowCount(), 2);
    EXPECT_EQ(Grid(*w)->Cell(colVerz, 1), QString());
    EXPECT_EQ(Grid(*w)->Cell(colActionNumber, 1), u"1");
    // With only an empty action, the run and per-row commands are disabled; load and save stay
    // disabled while nothing is modified.
    EXPECT_FALSE(Find<QAction>(*w, "backupAll")->isEnabled());
    EXPECT_FALSE(Find<QToolButton>(*w, "btnTimer")->isEnabled());
    EXPECT_FALSE(Find<QAction>(*w, "loadIni")->isEnabled());
    EXPECT_FALSE(Find<QAction>(*w, "saveIni")->isEnabled());
    EXPECT_FALSE(Find<QAction>(*w, "delAktion")->isEnabled());
    EXPECT_EQ(Find<QTimeEdit>(*w, "sperrVon")->time(), QTime(6, 0));
    EXPECT_EQ(Find<QTimeEdit>(*w, "sperrBis")->time(), QTime(23, 0));
    EXPECT_TRUE(Find<QCheckBox>(*w, "cbSperr")->isChecked());
    EXPECT_EQ(Find<QComboBox>(*w, "cbLang")->currentIndex(), 0);
    EXPECT_EQ(w->size(), QSize(DesignScale::Px(890), DesignScale::Px(460)));

    // A file of another mode becomes owner-only again at the next save, also a layout save.
    ASSERT_TRUE(QFile::setPermissions(iniPath(), QFile::ReadOwner | QFile::WriteOwner |
                                                     QFile::ReadGroup | QFile::ReadOther));
    w->saveIniExecute(nullptr);
    ASSERT_EQ(::stat(QFile::encodeName(iniPath()).constData(), &st), 0);
    // Masks off the file-type bits and compares only the permission bits with 0600.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The store converts the file (tested there); the load shows the result and saves it back.
TEST_F(SettingsTest, TheLoadShowsTheConvertedFileAndSavesItBack) {
    // Three odd values: a block end of 02:00, a start written without zero padding, and
    // Speerzeit=0.
    writeIni("[Global]\r\nSperrBis=02:00:00\r\nSperrVon=7:5\r\nSpeerzeit=0\r\n");
    auto w = start();
    EXPECT_EQ(Find<QTimeEdit>(*w, "sperrBis")->time(), QTime(23, 0));
    EXPECT_EQ(Find<QTimeEdit>(*w, "sperrVon")->time(), QTime(7, 5));
    // Speerzeit=0 in the file shows up as an unchecked cbSperr.
    EXPECT_FALSE(Find<QCheckBox>(*w, "cbSperr")->isChecked());
    // Read from the file after the start: the load wrote the converted values back, and IV, absent
    // from the input, is now written as 2.
    EXPECT_EQ(read("Global", QStringLiteral("SperrBis")), u"23:00:00");
    EXPECT_EQ(read("Global", QStringLiteral("SperrVon")), u"07:05:00");
    EXPECT_EQ(read("Global", QStringLiteral("IV")), u"2");
}

// No Verz3 key, so the list stops after action 2 and the Verz4/Nach4 pair is not shown.
TEST_F(SettingsTest, AGapEndsTheListAndLaterKeysStay) {
    writeIni("[Actions]\r\nVerz1=/a\r\nTime1=\r\nVerz2=/b\r\nLast2=07.12.2026 02:00:00\r\n"
             "Verz4=/d\r\nNach4=/d.Zip\r\n");
    auto w = start();
    // The header plus two actions.
    ASSERT_EQ(Grid(*w)->RowCount(), 3);
    // The cells are the store's actions (their defaults are tested there).
    EXPECT_EQ(column(*w, colVerz), QStringList({"/a", "/b"}));
    EXPECT_EQ(column(*w, colTime), QStringList({"", "02:00:00"}));
    EXPECT_EQ(column(*w, colActionNumber), QStringList({"1", "2"}));
    EXPECT_TRUE(Find<QAction>(*w, "backupAll")->isEnabled());
    EXPECT_TRUE(Find<QToolButton>(*w, "btnTimer")->isEnabled());
    EXPECT_EQ(read("Actions", QStringLiteral("Verz3")), QString()); // saved back
}

TEST_F(SettingsTest, AFullSaveWritesTheDisplayOrderNumberedFromOne) {
    writeIni(ThreeActions);
    auto w = start();
    Grid(*w)->HeaderClick(colVerz); // ascending, without regard to case: /src/a, /src/b, /src/C
    // Sorting reorders the rows only and leaves the file untouched, so it does not mark the
    // settings modified.
    EXPECT_FALSE(w->State().Modified);
    // The numbers keep the file order: /src/a was action 3, /src/b action 1, /src/C action 2.
    EXPECT_EQ(column(*w, colActionNumber), QStringList({"3", "1", "2"}));

    w->SetModified(true);
    trigger(Find<QAction>(*w, "saveIni"));
    EXPECT_FALSE(w->State().Modified);
    // After the save, the numbers follow the display order. Count1=3 of /src/b is now Count2, and
    // p2 of /src/C is now p3.
    EXPECT_EQ(column(*w, colActionNumber), QStringList({"1", "2", "3"}));
    EXPECT_EQ(read("Actions", QStringLiteral("Verz1")), u"/src/a");
    EXPECT_EQ(read("Actions", QStringLiteral("Count2")), u"3");
    EXPECT_EQ(read("Actions", QStringLiteral("p3")), u"geheim");
}

TEST_F(SettingsTest, ReloadAsksBeforeDiscardingAndRestoresTheFile) {
    writeIni(ThreeActions);
    auto w = start();

    // As the new-action command leaves it: a row without keys, the flag set.
    w->SetGridRowCount(5);
    w->SetActionField(colVerz, 4, QStringLiteral("/neu"));
    w->SetActionField(colNach, 4, QStringLiteral("/neu.Zip"));
    w->SetModified(true);

    // No keeps the unsaved row, so exactly one question is logged and the grid still has five
    // rows.
    Dialogs::SetNextAnswer(Dialogs::No);
    trigger(Find<QAction>(*w, "loadIni"));
    ASSERT_EQ(Dialogs::AskedLog().size(), 1);
    EXPECT_EQ(Dialogs::AskedLog().at(0).text, w->Language().DiscardChangesText());
    EXPECT_EQ(Grid(*w)->RowCount(), 5);
    EXPECT_TRUE(w->State().Modified);

    Dialogs::SetNextAnswer(Dialogs::Yes);
    trigger(Find<QAction>(*w, "loadIni"));
    EXPECT_EQ(column(*w, colVerz), QStringList({"/src/b", "/src/C", "/src/a"}));
    EXPECT_FALSE(w->State().Modified);
    // After a reload nothing is modified, so the load command is greyed out again.
    EXPECT_FALSE(Find<QAction>(*w, "loadIni")->isEnabled());
    // Verz4 is still stored empty, as the start's save-back left it, so the unsaved /neu row never
    // reached the file.
    EXPECT_EQ(read("Actions", QStringLiteral("Verz4")), QString());

    // A deleted action comes back the same way, and the per-row commands follow the focus.
    w->RemoveActionRow(1);
    w->SetModified(true);
    Dialogs::SetNextAnswer(Dialogs::Yes);
    trigger(Find<QAction>(*w, "loadIni"));
    EXPECT_EQ(column(*w, colVerz), QStringList({"/src/b", "/src/C", "/src/a"}));
    EXPECT_TRUE(Find<QAction>(*w, "delAktion")->isEnabled());
    EXPECT_TRUE(Find<QToolButton>(*w, "btnRestore")->isEnabled());

    // A file that lost every action leaves one empty row.
    writeIni("[Actions]\r\nVerz1=\r\n");
    w->SetModified(true);
    Dialogs::SetNextAnswer(Dialogs::Yes);
    trigger(Find<QAction>(*w, "loadIni"));
    // The header and one empty row, as on a first start.
    EXPECT_EQ(Grid(*w)->RowCount(), 2);
    EXPECT_EQ(column(*w, colNach), QStringList({""}));
    EXPECT_FALSE(Find<QAction>(*w, "backupAll")->isEnabled());
    EXPECT_FALSE(Find<QAction>(*w, "delAktion")->isEnabled());
}

// The defaults and the clamping are the store's (tested there); the window takes them.
TEST_F(SettingsTest, TheLayoutReadPlacesTheWindowAndTheColumns) {
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    // Left below zero, Top below the screen's bottom, no Width, and column C3 set to -1.
    writeIni(QStringLiteral("[Opt]\r\nlang=1\r\nLeft=-50\r\nTop=%1\r\nHeight=300\r\n"
                            "C0=222\r\nC3=-1\r\n")
                 .arg(screen.height() + 500)
                 .toUtf8());
    auto w = start();
    // Clamped by the store: Left -50 becomes 0, and Top, screen height plus 500, becomes screen
    // height minus 10.
    EXPECT_EQ(w->pos(), QPoint(0, screen.height() - 10));
    // The missing Width takes the scaled default, while the stored Height of 300 is used in pixels
    // as it stands.
    EXPECT_EQ(w->size(), QSize(DesignScale::Px(890), 300));
    EXPECT_EQ(Find<QComboBox>(*w, "cbLang")->currentIndex(), 1);
    EXPECT_TRUE(w->LogLines().first().contains("Zorvane gestartet ")); // before the language
    // Column widths are stored in design units.
    EXPECT_EQ(Grid(*w)->ColWidth(colVerz), DesignScale::Px(222));
    EXPECT_EQ(Grid(*w)->ColWidth(colCount), -1);
    EXPECT_EQ(Grid(*w)->ColWidth(colNach), DesignScale::Px(100));
    EXPECT_EQ(Grid(*w)->ColWidth(colActionNumber), -1);
}

TEST_F(SettingsTest, AFailedWriteNamesTheFileAndKeepsTheChangesMarked) {
    auto w = start();
    // A regular file where the settings folder was: no user can write below it.
    ASSERT_TRUE(QDir(data).removeRecursively());
    tmp.Write(QStringLiteral("config"), "x");
    w->SetModified(true);
    trigger(Find<QAction>(*w, "saveIni"));
    EXPECT_EQ(errors(),
              QStringList({QStringLiteral("In %1Zorvane2.ini kann nicht geschrieben werden")
                               .arg(w->State().DataDir)}));
    EXPECT_EQ(w->State().DataDir, data + u'/');
    // The failed save leaves the changes marked and the save command enabled, so the user can try
    // again.
    EXPECT_TRUE(w->State().Modified);
    EXPECT_TRUE(Find<QAction>(*w, "saveIni")->isEnabled());
}

// A file that is there but cannot be read: the start reports it, and neither the save-back
// nor a save the user asks for writes over it.
std::unique_ptr<Tmain> startWithUnreadableFile(const QString& path,
                                               const std::function<QByteArray()>& state) {
    // Clears the dialog log, so the counts below are those of this start alone.
    Dialogs::ResetTestState();
    // Each caller passes its own way of observing the file that does not depend on the window
    // reading it: a link target, lstat fields, or bytes read under a briefly granted permission.
    const QByteArray before = state();
    auto w = std::make_unique<Tmain>(QStringList());
    const QList<Dialogs::Asked> asked = Dialogs::AskedLog();
    EXPECT_EQ(asked.size(), 1);
    EXPECT_TRUE(!asked.isEmpty() && asked.at(0).what == u"error" &&
                asked.at(0).text.contains(path));
    // The start's save-back must not have touched the file.
    EXPECT_EQ(state(), before);

    w->SetActionField(colVerz, 1, QStringLiteral("/neu"));
    w->SetModified(true);
    // Triggered directly, since gtest's ASSERT macros can be used only in functions returning
    // void, and this one returns the window.
    Find<QAction>(*w, "saveIni")->trigger();
    // The second logged entry is the failed save's message; the file stays as it was and the
    // changes stay marked.
    EXPECT_EQ(Dialogs::AskedLog().size(), 2);
    EXPECT_EQ(state(), before);
    EXPECT_TRUE(w->State().Modified);
    return w;
}

// Nor does the close, with the changes kept (a full save) and the layout save after it.
void closeKeepingChanges(Tmain& w) {
    const qsizetype asked = Dialogs::AskedLog().size();
    // The answers are taken in the order the close asks: Yes to leave, then No to the discard
    // question, which keeps the changes and leads to a full save.
    Dialogs::SetNextAnswer(Dialogs::Yes); // the exit command
    Dialogs::SetNextAnswer(Dialogs::No);  // keep the changes
    w.ZorvaneCloseClick();
    // Two questions plus one error each for the full save and the layout save.
    EXPECT_EQ(Dialogs::AskedLog().size(), asked + 4); // two questions and two failed saves
}

TEST_F(SettingsTest, AnUnreadableFileSurvivesAStartUnchanged) {
    // A link to itself cannot be opened, whoever runs the test.
    ASSERT_EQ(::symlink("Zorvane2.ini", QFile::encodeName(iniPath()).constData()), 0);
    // Reads the link's target without following it, which stays possible while the link cannot be
    // opened.
    const auto link = [&] { return QFile::encodeName(QFile::symLinkTarget(iniPath())); };
    const QByteArray before = link();
    {
        auto w = startWithUnreadableFile(iniPath(), link);
        closeKeepingChanges(*w);
        EXPECT_EQ(link(), before);
    }

    // Readable again, the file still holds what the window never loaded: saves wait for a
    // successful load.
    auto w = startWithUnreadableFile(iniPath(), link);
    ASSERT_TRUE(QFile::remove(iniPath()));
    writeIni(ThreeActions);
    // Triggered without the enabled check. The file keeps the bytes written just now, because a
    // window whose load failed does not save.
    Find<QAction>(*w, "saveIni")->trigger();
    EXPECT_EQ(iniBytes(), ThreeActions);
    Dialogs::SetNextAnswer(Dialogs::Yes);
    Find<QAction>(*w, "loadIni")->trigger();
    EXPECT_EQ(column(*w, colVerz), QStringList({"/src/b", "/src/C", "/src/a"}));
    // The successful reload saved back, writing the default 06:00:00 for the SperrVon that
    // ThreeActions lacks.
    EXPECT_EQ(read("Global", QStringLiteral("SperrVon")), u"06:00:00");
}

// What stands at the file's name is no settings file: a pipe would keep the start waiting for
// a writer, a device would be read without end.
TEST_F(SettingsTest, NoRegularFileOrAHugeOneSurvivesAStartUnchanged) {
    const QByteArray file = QFile::encodeName(iniPath());
    const QByteArray pipe = QFile::encodeName(tmp.Path(QStringLiteral("pipe")));
    // A second pipe outside the settings name, as the target of the link-to-a-pipe case.
    ASSERT_EQ(::mkfifo(pipe.constData(), 0600), 0);
    const QString notRegular = QStringLiteral("keine reguläre Datei");
    const struct {
        const char* name;
        std::function<int()> make;
        QString cause;
    } cases[] = {
        {"a pipe", [&] { return ::mkfifo(file.constData(), 0600); }, notRegular},
        {"a link to a pipe", [&] { return ::symlink(pipe.constData(), file.constData()); },
         notRegular},
        {"a link to /dev/zero", [&] { return ::symlink("/dev/zero", file.constData()); },
         notRegular},
        {"a file of 256 MiB and a byte",
         [&] {
             writeIni(ThreeActions);
             // Extends the file with truncate to one byte past the store's limit, so the size
             // check trips without writing that many bytes.
             return ::truncate(file.constData(), IniFile::MaxFileBytes + 1);
         },
         QStringLiteral("größer als 256 MiB")},
    };
    // What is there, looked at without opening it.
    const auto state = [&] {
        // lstat describes the name itself, so a link is described rather than its target. Inode,
        // mode, size, modification nanoseconds and link target together change if the name is
        // replaced or rewritten.
        struct stat st {};
        ::lstat(file.constData(), &st);
        return QByteArray::number(st.st_ino) + ' ' + QByteArray::number(st.st_mode) + ' ' +
               QByteArray::number(st.st_size) + ' ' + QByteArray::number(st.st_mtim.tv_nsec) + ' ' +
               QFile::encodeName(QFile::symLinkTarget(iniPath()));
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes whatever the previous case left at the name; the remove is unchecked because no
        // file may be there at the first pass.
        QFile::remove(iniPath());
        ASSERT_EQ(c.make(), 0);
        const QByteArray before = state();
        auto w = startWithUnreadableFile(iniPath(), state);
        // value(0) gives an empty entry when the log is empty, so the check fails rather than
        // reading out of range.
        EXPECT_TRUE(Dialogs::AskedLog().value(0).text.contains(c.cause));
        closeKeepingChanges(*w);
        EXPECT_EQ(state(), before);
    }
}

TEST_F(SettingsTest, AFileWithoutReadPermissionSurvivesAStartUnchanged) {
    // Root reads the file regardless of its mode, so the case cannot be built.
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not stop root from reading";
    writeIni(ThreeActions);
    ASSERT_TRUE(QFile::setPermissions(iniPath(), QFile::WriteOwner));
    // Grants read only for the test's own look and takes it back at once, so the window only ever
    // meets the write-only file.
    const auto bytes = [&] {
        QFile::setPermissions(iniPath(), QFile::ReadOwner | QFile::WriteOwner);
        const QByteArray b = iniBytes();
        QFile::setPermissions(iniPath(), QFile::WriteOwner);
        return b;
    };
    auto w = startWithUnreadableFile(iniPath(), bytes);
    closeKeepingChanges(*w);
    EXPECT_EQ(bytes(), ThreeActions);
}

TEST_F(SettingsTest, ASecondStartShowsWhatTheFirstSaved) {
    {
        auto first = start();
        first->SetActionField(colVerz, 1, QStringLiteral("/home/u/Dokumente"));
        first->SetActionField(colNach, 1, QStringLiteral("/media/u/stick/doku.Zip"));
        first->SetActionField(colTime, 1, QStringLiteral("03:30:00"));
        first->SetActionField(colP, 1, QStringLiteral("pw"));
        first->SetActionField(colVerz, 2, QStringLiteral("/home/u/Bilder"));
        Find<QTimeEdit>(*first, "sperrVon")->setTime(QTime(7, 0));
        Find<QCheckBox>(*first, "cbSperr")->setChecked(false);
        first->SetModified(true);
        // The full save stores the actions and the block times; the moves, widths and language set
        // after it reach the file only through the layout save at the close.
        trigger(Find<QAction>(*first, "saveIni"));
        first->move(123, 77);
        first->resize(700, 400);
        // Set in pixels, read back as 222 after the start, though the file keeps column widths in
        // design units.
        Grid(*first)->SetColWidth(colVerz, 222);
        Grid(*first)->SetColWidth(colLE, 90);
        Find<QComboBox>(*first, "cbLang")->setCurrentIndex(1);
        Dialogs::SetNextAnswer(Dialogs::Yes);
        first->ZorvaneCloseClick(); // the layout save
    }
    EXPECT_TRUE(errors().isEmpty()) << errors().join(u'\n').toStdString();
    auto second = start();
    EXPECT_EQ(column(*second, colVerz), QStringList({"/home/u/Dokumente", "/home/u/Bilder"}));
    EXPECT_EQ(Grid(*second)->Cell(colNach, 1), u"/media/u/stick/doku.Zip");
    EXPECT_EQ(Grid(*second)->Cell(colTime, 1), u"03:30:00");
    EXPECT_EQ(Grid(*second)->Cell(colP, 1), u"pw");
    // Row 2's history cell was saved empty and reads back empty.
    EXPECT_EQ(Grid(*second)->Cell(colHist, 2), QString()); // saved empty, read as saved
    EXPECT_EQ(Find<QTimeEdit>(*second, "sperrVon")->time(), QTime(7, 0));
    EXPECT_FALSE(Find<QCheckBox>(*second, "cbSperr")->isChecked());
    EXPECT_EQ(second->pos(), QPoint(123, 77));
    EXPECT_EQ(second->size(), QSize(700, 400));
    EXPECT_EQ(Grid(*second)->ColWidth(colVerz), 222);
    EXPECT_EQ(Grid(*second)->ColWidth(colLE), 90);
    // A column whose width was never set keeps -1 through the save and the load.
    EXPECT_EQ(Grid(*second)->ColWidth(colActionNumber), -1);
    EXPECT_EQ(Find<QComboBox>(*second, "cbLang")->currentIndex(), 1);
}

} // namespace
