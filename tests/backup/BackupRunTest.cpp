/*
 * Drives the main window through its backup actions as a user would, then checks log lines, a
 * row's statistics cells, the status label, the progress bar, the abort button, the scheduler
 * timer and the files left in the target folder. The fixture fixes the clock, moves settings and
 * the program folder into temporary folders, and builds a fresh window with an empty log. Rows are
 * added with AddRow and started with RunRow or RunAll. ReadFault hooks on the window's component
 * fire from inside a run, so tests can click, close or reload while the run is under way and check
 * afterwards what the window did.
 */
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

#include "Archives.h"
#include "Clock.h"
#include "Dialogs.h"
#include "Priority.h"
#include "Shell.h"
#include "ShellFolders.h"
#include "SortGrid.h"
#include "TestFolder.h"
#include "TestRegistry.h"
#include "TextFormats.h"
#include "WindowFixture.h"
#include "ZipComponent.h"
#include "ZorvaneMain.h"
#include "lang.h"

namespace {

// Tests change the current folder, the clock and the program folder, and TearDown puts each back.
class BackupRun : public ::testing::Test {
protected:
    void SetUp() override {
        // Every temporary folder must exist before the environment points at them.
        ASSERT_TRUE(prog.IsValid() && config.IsValid() && src.IsValid() && dst.IsValid());
        // Settings are read from and written to the temporary config folder, not the user's own.
        qputenv("XDG_CONFIG_HOME", config.Path().toUtf8());
        // A fixed clock makes timestamps in log lines and cells predictable, and keeps durations
        // at 00:00:00 unless a test advances it.
        Clock::SetFixed(QDateTime(QDate(2026, 12, 7), QTime(2, 0, 1)));
        ShellFolders::SetProgramFolder(prog.Path());
        savedCwd = QDir::currentPath();
        // The window is created only after the environment is set, so it starts with these folders
        // and this clock.
        NewWindow();
    }
    // A window with an empty log and no action rows yet.
    void NewWindow() {
        w = std::make_unique<Tmain>(QStringList{});
        // With an empty log, log indices count only lines from the test. With one grid row left,
        // the first action row added is row 1.
        Find<QPlainTextEdit>(*w, "Memo1")->clear();
        w->SetGridRowCount(1);
    }
    void TearDown() override {
        // The window is destroyed first, while the program folder and the fixed clock are still
        // set.
        w.reset();
        ShellFolders::SetProgramFolder(QString());
        Clock::UseSystem();
        QDir::setCurrent(savedCwd);
    }

    // Adds an action row; returns its row number.
    int AddRow(const QString& source, const QString& target, const QString& filter = {},
               const QString& password = {}) {
        // The new row goes at the current row count, so right after NewWindow it is row 1.
        const int row = Grid(*w)->RowCount();
        w->SetGridRowCount(row + 1);
        w->SetActionField(colVerz, row, source);
        w->SetActionField(colNach, row, target);
        w->SetActionField(colTime, row, QStringLiteral("02:00:00"));
        w->SetActionField(colCount, row, QStringLiteral("3"));
        // The action number is set to the row number.
        w->SetActionField(colActionNumber, row, QString::number(row));
        w->SetActionField(colFilter, row, filter);
        w->SetActionField(colP, row, password);
        return row;
    }
    // "Backup" on a row, as the user clicks it.
    void RunRow(int row) {
        // The focused cell picks the row the action works on.
        Grid(*w)->SetFocusCell(0, row);
        // The action is enabled before the trigger, so the run starts whatever state the window
        // left it in.
        Find<QAction>(*w, "backupSelected")->setEnabled(true);
        Find<QAction>(*w, "backupSelected")->trigger();
    }
    void RunAll() {
        Find<QAction>(*w, "backupSelected")->setEnabled(true);
        Find<QAction>(*w, "backupAll")->setEnabled(true);
        Find<QAction>(*w, "backupAll")->trigger();
    }
    // Five cells in order: last run, files, bytes, archive size, duration. Five empty strings mean
    // the run wrote no statistics.
    QStringList Stats(int row) const {
        return {Grid(*w)->Cell(colLast, row), Grid(*w)->Cell(colDateien, row),
                Grid(*w)->Cell(colBytes, row), Grid(*w)->Cell(colArc, row),
                Grid(*w)->Cell(colDauer, row)};
    }
    QString Target() const { return dst.Path(QStringLiteral("Daten.Zip")); }
    // The log's last line of a run from the source to Target() that ended `how`.
    QString ClosingLine(const QString& how) const {
        // The closing line repeats the source and target and ends with the fixed clock's time.
        return QStringLiteral("Backup von ") + src.Path() + QStringLiteral(" nach ") + Target() +
               u' ' + how + QStringLiteral(", 07.12.2026 02:00:01");
    }
    // Two rows over five files with an old archive in the first row's place; returns that row.
    int LayTwoRows() {
        // Five 300-byte files. Only the first row's target already exists.
        for (int i = 0; i < 5; ++i)
            src.Write(QStringLiteral("f%1.txt").arg(i), PackableText(300));
        dst.Write(QStringLiteral("Daten.Zip"), "letzte gute Sicherung");
        const int row = AddRow(src.Path(), Target());
        AddRow(src.Path(), dst.Path(QStringLiteral("Zwei.Zip")));
        return row;
    }
    // The two rows run; while the first row adds its second file, `answer` is queued and
    // `interrupt` called. Returns that row.
    int RunTwoRowsInterruptedBy(int answer, std::function<void()> interrupt) {
        const int row = LayTwoRows();
        // Shown, so the window handles dialogs and events as it would for a user.
        w->show();
        // The component keeps copies of the hook, so the count lives outside it.
        auto reads = std::make_shared<int>(0);
        w->Zip().ReadFault = [answer, interrupt, reads](const QString&, qint64) {
            if (++*reads == 2) {
                // The answer is queued before `interrupt` opens its dialog, so the dialog returns
                // without waiting.
                Dialogs::SetNextAnswer(answer);
                interrupt();
            }
            return false;
        };
        RunAll();
        return row;
    }

    TestFolder prog, config, src, dst;
    std::unique_ptr<Tmain> w;
    QString savedCwd;
};

// A log that already holds a line gets an empty line before the run's lines.
TEST_F(BackupRun, CompletedRunWritesArchiveStatisticsAndLines) {
    WriteSampleTree(src);
    w->LogLine(QStringLiteral("alt"));
    const int row = AddRow(src.Path(), Target());
    RunRow(row);

    EXPECT_EQ(ArchiveNames(Target()).size(), 5);
    const qint64 arc = QFileInfo(Target()).size();
    const QStringList log = w->LogLines();
    ASSERT_EQ(log.size(), 5) << log.join(u'\n').toStdString();
    // The empty separator line sits between the older line and the start line.
    EXPECT_EQ(log[1], QString());
    EXPECT_EQ(log[2], QStringLiteral("Beginne Backup von ") + src.Path() +
                          QStringLiteral(" nach ") + Target() +
                          QStringLiteral(", 07.12.2026 02:00:01, Manuell, einzeln"));
    EXPECT_EQ(log[3], QStringLiteral("  - 5 Dateien  von 5 mit 3.006 Byte komprimiert zu ") +
                          FormatInt64(0, arc) + QStringLiteral(" Byte"));
    EXPECT_EQ(log[4], ClosingLine(QStringLiteral("abgeschlossen")));
    // The duration reads 00:00:00 because the clock stands still during the run.
    EXPECT_EQ(Stats(row), (QStringList{QStringLiteral("07.12.2026 02:00:01"), QStringLiteral("5"),
                                       QStringLiteral("3.006"), FormatInt64(0, arc),
                                       QStringLiteral("00:00:00")}));
    EXPECT_EQ(Find<QLabel>(*w, "Status")->text(), QStringLiteral("Bereit"));
    // 3006 bytes give a scale of 4, and 3006 / 4 = 751.5 is truncated to a maximum of 751.
    EXPECT_EQ(w->State().ProgressScale, 4);
    EXPECT_EQ(Find<QProgressBar>(*w, "pb")->maximum(), 751);
    // The bar goes back to 0 after the run.
    EXPECT_EQ(Find<QProgressBar>(*w, "pb")->value(), 0);
    EXPECT_FALSE(w->State().Busy);
    EXPECT_TRUE(Find<QPushButton>(*w, "btnAbort")->isHidden());
    // The scheduler timer runs again after a manual run.
    EXPECT_TRUE(Find<QTimer>(*w, "Timer2")->isActive());
    // The process priority is back to normal after the run.
    EXPECT_FALSE(Priority::IsIdle());
    // The history was saved with the run.
    EXPECT_TRUE(prog.Read(QStringLiteral("Zorvane.hist")).contains("abgeschlossen"));
}

TEST_F(BackupRun, RelativeFoldersAreTakenFromTheFolderTheProgramStartedIn) {
    src.Write(QStringLiteral("sub/a.txt"), PackableText(100));
    // The window is made while the current folder is src, and that becomes the start folder.
    ASSERT_TRUE(QDir::setCurrent(src.Path()));
    NewWindow();
    // The later change of folder must not affect how the row's relative paths resolve.
    ASSERT_TRUE(QDir::setCurrent(dst.Path()));
    const int row = AddRow(QStringLiteral("sub"), QStringLiteral("rel.Zip"));
    RunRow(row);
    EXPECT_EQ(Grid(*w)->Cell(colDateien, row), QStringLiteral("1"));
    EXPECT_EQ(ArchiveNames(src.Path(QStringLiteral("rel.Zip"))), QStringList{"a.txt"});
    // The run leaves the current folder where the test put it.
    EXPECT_EQ(QDir::currentPath(), dst.Path());
}

TEST_F(BackupRun, EnglishTexts) {
    // Index 1 of the language list switches the texts to English.
    Find<QComboBox>(*w, "cbLang")->setCurrentIndex(1);
    src.Write(QStringLiteral("a.txt"), PackableText(2000));
    src.Write(QStringLiteral("b/c.txt"), PackableText(20, 'x'));
    const int row = AddRow(src.Path() + u'/', Target(), QString(), QStringLiteral("pw äö"));
    RunRow(row);
    const QStringList log = w->LogLines();
    // Three lines, with no empty separator, because the log was empty before the start line.
    ASSERT_EQ(log.size(), 3) << log.join(u'\n').toStdString();
    EXPECT_EQ(log[0], QStringLiteral("Start Backup of ") + src.Path() + QStringLiteral("/ to ") +
                          Target() + QStringLiteral(", 07.12.2026 02:00:01, Manually, single"));
    EXPECT_TRUE(
        log[1].startsWith(QStringLiteral("  - 2 Files  of 2 with 2.020 Byte compressed to ")));
    EXPECT_TRUE(log[2].startsWith(QStringLiteral("Backup of ")));
    EXPECT_EQ(Find<QLabel>(*w, "Status")->text(), QStringLiteral("Ready"));
}

TEST_F(BackupRun, AbortKeepsOldArchiveAndStopsGesamtBackup) {
    // The second row would write Zwei.Zip, and the test expects it never to run.
    const int row1 = LayTwoRows(), row2 = row1 + 1;
    bool commandsOffDuringRun = false;
    int reads = 0;
    // The user clicks "Abbrechen" while the third file is being added.
    w->Zip().ReadFault = [&](const QString&, qint64) {
        // On the third read the hook acts as a user would during the run.
        if (++reads == 3) {
            // A click on a row and both commands, while messages are processed, start nothing.
            w->sgClick(Grid(*w));
            w->backupSelectedExecute(Tmain::RunKind::Selected);
            w->backupAllExecute();
            commandsOffDuringRun = !Find<QAction>(*w, "backupSelected")->isEnabled() &&
                                   !Find<QAction>(*w, "backupAll")->isEnabled() &&
                                   !Find<QToolButton>(*w, "btnRestore")->isEnabled() &&
                                   !Find<QPushButton>(*w, "btnAbort")->isHidden();
            // The click on the abort button is what ends the run.
            Find<QPushButton>(*w, "btnAbort")->click();
        }
        return false;
    };
    // The restore button is enabled beforehand, so the test can check it is turned back on
    // afterwards.
    Find<QToolButton>(*w, "btnRestore")->setEnabled(true);
    RunAll();
    EXPECT_TRUE(commandsOffDuringRun);
    ExpectOnlyFile(dst, QStringLiteral("Daten.Zip"), QByteArray("letzte gute Sicherung"));
    const QStringList log = w->LogLines();
    EXPECT_EQ(log.filter(QStringLiteral("Beginne Backup von")).size(), 1);
    // Only one start line for the whole "all rows" run: the second row never started.
    EXPECT_EQ(log.filter(QStringLiteral(", Manuell, alle")).size(), 1);
    EXPECT_EQ(log.filter(QStringLiteral("  - Aktion durch Benutzer abgebrochen")).size(), 1);
    EXPECT_EQ(log.last(), ClosingLine(QStringLiteral("abgebrochen")));
    EXPECT_EQ(Find<QLabel>(*w, "Status")->text(),
              QStringLiteral("Aktion durch Benutzer abgebrochen"));
    // Neither row gets statistics after an abort.
    EXPECT_EQ(Stats(row1), QStringList(5, QString()));
    EXPECT_EQ(Stats(row2), QStringList(5, QString()));
    EXPECT_FALSE(w->State().Busy);
    // The commands come back as they were.
    EXPECT_TRUE(Find<QAction>(*w, "backupSelected")->isEnabled());
    EXPECT_TRUE(Find<QAction>(*w, "backupAll")->isEnabled());
    EXPECT_TRUE(Find<QToolButton>(*w, "btnRestore")->isEnabled());
}

// The click is queued before the run starts and arrives with the run's first event processing.
TEST_F(BackupRun, AClickOnAbbrechenWaitingAmongTheWindowMessagesStopsTheRun) {
    for (int i = 0; i < 40; ++i)
        src.Write(QStringLiteral("f%1.txt").arg(i), PackableText(3000));
    dst.Write(QStringLiteral("Daten.Zip"), "letzte gute Sicherung");
    const int row = AddRow(src.Path(), Target());
    // Delivered when the run first processes messages, as the user's click would be.
    QTimer::singleShot(0, Find<QPushButton>(*w, "btnAbort"),
                       [this] { Find<QPushButton>(*w, "btnAbort")->click(); });
    RunRow(row);
    // The queued click ended the run as an abort.
    EXPECT_EQ(w->LogLines().last(), ClosingLine(QStringLiteral("abgebrochen")));
    ExpectOnlyFile(dst, QStringLiteral("Daten.Zip"), QByteArray("letzte gute Sicherung"));
}

TEST_F(BackupRun, GesamtBackupRunsEveryRowInGridOrder) {
    src.Write(QStringLiteral("a.txt"), "a");
    AddRow(src.Path(), dst.Path(QStringLiteral("Eins.Zip")));
    AddRow(src.Path(), dst.Path(QStringLiteral("Zwei.Zip")));
    // A count of "0" on row 2 does not keep that row from running.
    w->SetActionField(colCount, 2, QStringLiteral("0"));
    // An abort requested before the run must not stop it.
    w->btnAbortClick(); // an abort left over from earlier
    // A click on "Abbrechen" that arrives with the summary line, after the archive is in place,
    // does not turn the completed run into an aborted one.
    bool abortHidden = false;
    // textChanged fires on each new log line. The handler reacts to row 1's summary, which comes
    // after its archive is in place.
    QObject::connect(Find<QPlainTextEdit>(*w, "Memo1"), &QPlainTextEdit::textChanged, w.get(), [&] {
        if (w->LogLines().last().contains(QStringLiteral("komprimiert zu")) &&
            Grid(*w)->Row() == 1) {
            // By then the abort button must already be hidden.
            abortHidden = Find<QPushButton>(*w, "btnAbort")->isHidden();
            w->btnAbortClick();
        }
    });
    RunAll();
    // The handler saw the summary line, so the late abort click really happened.
    EXPECT_TRUE(abortHidden);
    EXPECT_EQ(dst.Files(), (QStringList{QStringLiteral("Eins.Zip"), QStringLiteral("Zwei.Zip")}));
    EXPECT_EQ(w->LogLines().filter(QStringLiteral("abgeschlossen")).size(), 2);
    // Row 1 still gets its statistics, so its run counted as completed.
    EXPECT_FALSE(Grid(*w)->Cell(colLast, 1).isEmpty());
}

TEST_F(BackupRun, FailuresGiveTheirLineAndWriteNoStatistics) {
    dst.Write(QStringLiteral("Daten.Zip"), "alt");
    src.Write(QStringLiteral("a.txt"), "a");
    // An unknown filter kind fails before any file is touched.
    int row = AddRow(src.Path(), Target(), QStringLiteral("nur:*.txt"));
    // The status text is preset so the test can show the failed run leaves it unchanged.
    Find<QLabel>(*w, "Status")->setText(QStringLiteral("vorher"));
    RunRow(row);
    EXPECT_EQ(w->LogLines().last(), QStringLiteral("!!! BO, Backup: nach ") + Target() +
                                        QStringLiteral(" :Filter nur:*.txt unbekannte Filterart"));
    EXPECT_EQ(Stats(row), QStringList(5, QString()));
    EXPECT_EQ(Find<QLabel>(*w, "Status")->text(), QStringLiteral("vorher"));
    // The run gives up before the priority is lowered, or puts it back.
    EXPECT_FALSE(Priority::IsIdle());
    EXPECT_FALSE(w->State().Busy);

    // Not one file readable: the component's lines, the file in the failed line.
    w->SetActionField(colFilter, row, QString());
    w->Zip().ReadFault = [](const QString&, qint64) { return true; };
    RunRow(row);
    const QStringList log = w->LogLines();
    // One file gives one read-error message and one add-failure line.
    EXPECT_EQ(log.filter(QStringLiteral("Lesefehler in ")).size(), 1);
    EXPECT_EQ(log.filter(QStringLiteral("  - Fehler beim hinzufügen von ")).size(), 1);
    // The status line keeps the run's last line, not the caption of the file before it.
    EXPECT_EQ(Find<QLabel>(*w, "Status")->text(),
              QStringLiteral("Fehler beim hinzufügen von ") + src.Path(QStringLiteral("a.txt")));
    EXPECT_TRUE(log.last().startsWith(QStringLiteral("!!! BO, Backup:") +
                                      src.Path(QStringLiteral("a.txt")) + QStringLiteral(" nach ")))
        << log.last().toStdString();
    // A run where no file could be added writes no statistics and keeps the old archive.
    EXPECT_EQ(Stats(row), QStringList(5, QString()));
    EXPECT_EQ(dst.Read(QStringLiteral("Daten.Zip")), QByteArray("alt"));
}

TEST_F(BackupRun, SettingsReloadDuringARunWaitsForItsEnd) {
    src.Write(QStringLiteral("a.txt"), "a");
    const int row = AddRow(src.Path(), dst.Path(QStringLiteral("Eins.Zip")));
    // The settings file now holds Eins.Zip as the row's target.
    w->saveIniExecute(Find<QAction>(*w, "saveIni"));
    // The grid differs from the file, as after a sort, until the reload.
    w->SetActionField(colNach, row, dst.Path(QStringLiteral("Zwei.Zip")));
    QString targetDuringRun;
    bool allOffDuringRun = false;
    w->Zip().ReadFault = [&](const QString&, qint64) {
        // A reload asked for during the run must not change the grid while the run uses it.
        w->loadIniExecute(Find<QAction>(*w, "loadIni"));
        targetDuringRun = Grid(*w)->Cell(colNach, row);
        // The backup commands are off while the run is under way.
        allOffDuringRun = !Find<QAction>(*w, "backupAll")->isEnabled();
        return false;
    };
    RunRow(row);
    EXPECT_EQ(targetDuringRun, dst.Path(QStringLiteral("Zwei.Zip")));
    EXPECT_TRUE(allOffDuringRun);
    // The run used the grid's target, so only Zwei.Zip is written.
    EXPECT_EQ(dst.Files(), QStringList{QStringLiteral("Zwei.Zip")});
    // The reload came after the run.
    EXPECT_EQ(Grid(*w)->Cell(colNach, row), dst.Path(QStringLiteral("Eins.Zip")));
    // The deferred reload took place after the run and is no longer pending.
    EXPECT_FALSE(w->State().ReloadPending);
    EXPECT_TRUE(Find<QAction>(*w, "backupAll")->isEnabled());
}

TEST_F(BackupRun, EmptyFolderCompletesWithZeroAndKeepsTheArchive) {
    dst.Write(QStringLiteral("Daten.Zip"), "alt");
    src.MakeDir(QStringLiteral("leer"));
    const int row = AddRow(src.Path(QStringLiteral("leer")), Target());
    // A stale 99 in the files cell proves the run writes 0 over it.
    w->SetActionField(colDateien, row, QStringLiteral("99"));
    RunRow(row);
    EXPECT_EQ(Stats(row).mid(1, 3),
              (QStringList{QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")}));
    ExpectOnlyFile(dst, QStringLiteral("Daten.Zip"), QByteArray("alt"));
    const QStringList log = w->LogLines();
    // The start line, the "no file found" line and the closing line.
    ASSERT_EQ(log.size(), 3);
    EXPECT_EQ(log[1], QStringLiteral("  - Keine Datei gefunden in ") +
                          src.Path(QStringLiteral("leer/, ")) + Target() +
                          QStringLiteral(" bleibt unverändert"));
    EXPECT_TRUE(log[2].contains(QStringLiteral("abgeschlossen")));
}

TEST_F(BackupRun, AConfirmedExitDuringARunAbortsItAndLeavesTheSchedulerOff) {
    // "Beenden" in the tray menu while the second file is added, answered Yes.
    const int row = RunTwoRowsInterruptedBy(Dialogs::Yes,
                                            [&] { Find<QAction>(*w, "ZorvaneClose")->trigger(); });
    EXPECT_TRUE(w->State().ExitConfirmed);
    // After a confirmed exit the scheduler timer stays stopped.
    EXPECT_FALSE(Find<QTimer>(*w, "Timer2")->isActive());
    ExpectOnlyFile(dst, QStringLiteral("Daten.Zip"), QByteArray("letzte gute Sicherung"));
    EXPECT_EQ(Stats(row), QStringList(5, QString()));
    const QStringList log = w->LogLines();
    EXPECT_EQ(log.filter(QStringLiteral("Beginne Backup von")).size(), 1);
    EXPECT_EQ(log.last(), ClosingLine(QStringLiteral("abgebrochen")));
    // The run's last lines reach the history.
    EXPECT_TRUE(prog.Read(QStringLiteral("Zorvane.hist")).contains("abgebrochen"));
    // A show from the tray during the close does not start the scheduler either.
    w->FormShow();
    EXPECT_FALSE(Find<QTimer>(*w, "Timer2")->isActive());
}

TEST_F(BackupRun, AnExitAfterARowsArchiveIsInPlaceRunsNoFurtherRow) {
    src.Write(QStringLiteral("a.txt"), PackableText(300));
    const int row = AddRow(src.Path(), Target());
    AddRow(src.Path(), dst.Path(QStringLiteral("Zwei.Zip")));
    w->show();
    // "Beenden" answered Yes while the first row's closing line pumps messages: its archive
    // is in place, so there is nothing left to abort.
    bool asked = false;
    QObject::connect(Find<QPlainTextEdit>(*w, "Memo1"), &QPlainTextEdit::textChanged, w.get(), [&] {
        // `asked` makes the close happen only once, on the first row's summary line.
        if (asked || !w->LogLines().last().contains(QStringLiteral("komprimiert zu"))) return;
        asked = true;
        Dialogs::SetNextAnswer(Dialogs::Yes);
        Find<QAction>(*w, "ZorvaneClose")->trigger();
    });
    RunAll();
    EXPECT_TRUE(asked);
    // The second row never ran, so Zwei.Zip does not exist.
    EXPECT_EQ(dst.Files(), QStringList{QStringLiteral("Daten.Zip")});
    // The first row's statistics are written, because its archive was in place before the exit.
    EXPECT_EQ(Stats(row)[1], QStringLiteral("1"));
    EXPECT_EQ(w->LogLines().filter(QStringLiteral("Beginne Backup von")).size(), 1);
}

TEST_F(BackupRun, AHandOverDuringARunStartsTheUpdaterOnlyOnceTheRunHasStopped) {
    // The test registry is kept under the temporary config folder.
    TestRegistry registry{config.Path(QStringLiteral("reg"))};
    // These files are written in the program folder before the window is made, so it finds them at
    // start.
    prog.Write(QStringLiteral("KelvoIUpdate"), "x");
    prog.Write(QStringLiteral("iup.ini"), "[iups]\r\n");
    NewWindow();
    QStringList filesAtStart;
    int linesAtStart = -1;
    // The start handler stands in for launching a program. It records the target folder and the
    // log length at that moment and reports success.
    Shell::SetStartHandler([&](const QString&, const QStringList&, const QString&) {
        filesAtStart = dst.Files();
        linesAtStart = w->LogLineCount();
        return true;
    });
    const int row =
        RunTwoRowsInterruptedBy(Dialogs::Ok, [&] { Find<QToolButton>(*w, "btnIupdate")->click(); });
    // The hand-over closes the window, and the test waits until it is closing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->Closing(); }));
    Shell::SetStartHandler(nullptr);
    // Started after the run had put the old archive back in its place and said so.
    EXPECT_EQ(filesAtStart, QStringList{QStringLiteral("Daten.Zip")});
    const QStringList log = w->LogLines();
    ASSERT_GT(linesAtStart, 0);
    // The line just before the start is the aborted run's closing line.
    EXPECT_EQ(log[linesAtStart - 1], ClosingLine(QStringLiteral("abgebrochen")));
    EXPECT_TRUE(log.last().startsWith(QStringLiteral("  - Zorvane wird beendet")));
    EXPECT_EQ(log.filter(QStringLiteral("Beginne Backup von")).size(), 1);
    EXPECT_EQ(dst.Read(QStringLiteral("Daten.Zip")), QByteArray("letzte gute Sicherung"));
    EXPECT_EQ(Stats(row), QStringList(5, QString()));
    EXPECT_FALSE(Find<QTimer>(*w, "Timer2")->isActive());
}

TEST_F(BackupRun, ProgressScaleAndEmptyFiles) {
    // Two empty files make a total of zero bytes.
    src.Write(QStringLiteral("leer1"), QByteArray());
    src.Write(QStringLiteral("leer2"), QByteArray());
    const int row = AddRow(src.Path(), Target());
    RunRow(row);
    // 0 bytes give scale 1.
    EXPECT_EQ(w->State().ProgressScale, 1);
    // One step, not none: a bar of none would be a busy indicator moving on after the run.
    EXPECT_EQ(Find<QProgressBar>(*w, "pb")->maximum(), 1);
    EXPECT_EQ(Stats(row)[1], QStringLiteral("2"));

    // The bar follows the bytes across files and stands at its maximum after the last.
    src.Write(QStringLiteral("k.txt"), PackableText(2500000));
    src.Write(QStringLiteral("m.txt"), PackableText(2500000, 'm'));
    int top = 0;
    // Each read samples the bar, and the connection below catches the values set between reads.
    w->Zip().ReadFault = [&](const QString&, qint64) {
        top = qMax(top, Find<QProgressBar>(*w, "pb")->value());
        return false;
    };
    const auto c =
        QObject::connect(Find<QProgressBar>(*w, "pb"), &QProgressBar::valueChanged,
                         Find<QProgressBar>(*w, "pb"), [&](int v) { top = qMax(top, v); });
    RunRow(row);
    QObject::disconnect(c);
    EXPECT_EQ(w->State().ProgressScale, 5000);
    EXPECT_EQ(Find<QProgressBar>(*w, "pb")->maximum(), 1000);
    // The bar reached its maximum during the run.
    EXPECT_EQ(top, 1000);
}

TEST_F(BackupRun, DurationWrapsAtADay) {
    src.Write(QStringLiteral("a.txt"), "a");
    const int row = AddRow(src.Path(), Target());
    // Each read moves the clock 25 hours and 61 seconds forward, and the single file gives one
    // read.
    w->Zip().ReadFault = [](const QString&, qint64) {
        Clock::Advance(qint64(25) * 3600 * 1000 + 61000);
        return false;
    };
    RunRow(row);
    // 25:01:01 wraps at a day to 01:01:01.
    EXPECT_EQ(Stats(row)[4], QStringLiteral("01:01:01"));
    // The last-run cell shows the end time: 02:00:01 plus 25:01:01 gives 03:01:02 on the next day.
    EXPECT_EQ(Stats(row)[0], QStringLiteral("08.12.2026 03:01:02"));
}

TEST_F(BackupRun, ScheduledRunLeavesBusySet) {
    src.Write(QStringLiteral("a.txt"), "a");
    const int row = AddRow(src.Path(), Target());
    Grid(*w)->SetFocusCell(0, row);
    // A scheduled run leaves Busy set, and its start line ends with ", Automatisch".
    w->backupSelectedExecute(Tmain::RunKind::Scheduled);
    EXPECT_TRUE(w->State().Busy);
    EXPECT_TRUE(w->LogLines()[0].endsWith(QStringLiteral(", Automatisch")));
    EXPECT_TRUE(QFile::exists(Target()));
}

TEST_F(BackupRun, AFailureEscapingARunLeavesTheWindowIdleForTheNextRun) {
    // Nothing of ours throws past the run's own handling, so a foreign type stands for it.
    struct Escaped {};
    const struct {
        const char* how;
        std::function<void()> start;
    } cases[] = {
        {"Backup", [this] { w->backupSelectedExecute(Tmain::RunKind::Selected); }},
        {"Gesamt Backup", [this] { w->backupAllExecute(); }},
        {"scheduler tick", [this] { w->Timer2Timer(); }},
    };
    src.Write(QStringLiteral("a.txt"), "a");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        // Each case starts from a fresh window.
        NewWindow();
        const int row = AddRow(src.Path(), Target());
        Grid(*w)->SetFocusCell(0, row);
        Find<QCheckBox>(*w, "cbSperr")->setChecked(false); // due now for the tick
        // The exception is thrown from inside the run, at the first read.
        w->Zip().ReadFault = [](const QString&, qint64) -> bool { throw Escaped{}; };
        // The exception reaches the caller of each entry point.
        EXPECT_THROW(c.start(), Escaped);
        // The window is idle again, with the abort button hidden and the scheduler running.
        EXPECT_EQ(w->State().Doing, Tmain::Activity::Idle);
        EXPECT_TRUE(Find<QPushButton>(*w, "btnAbort")->isHidden());
        EXPECT_TRUE(Find<QTimer>(*w, "Timer2")->isActive());

        w->Zip().ReadFault = nullptr;
        // The next run on the same window completes and writes statistics.
        RunRow(row);
        EXPECT_FALSE(Stats(row)[0].isEmpty());
        EXPECT_TRUE(QFile::exists(Target()));
        // The archive is removed so the next case starts without a target.
        QFile::remove(Target());
    }
}

TEST_F(BackupRun, ComponentEventsReachStatusBarAndLog) {
    TZMProgressDetails d;
    d.Kind = TZMProgressKind::NewItem;
    d.ItemName = QStringLiteral("/daten/a.txt");
    d.TotalSize = 1536;
    // A new item shows its name and its size in whole KiB, rounded down: 1536 bytes give 1.
    w->zipProgress(d);
    EXPECT_EQ(Find<QLabel>(*w, "Status")->text(), QStringLiteral("/daten/a.txt [1 Kb]"));
    // 1023 bytes round down to 0 KiB.
    d.TotalSize = 1023;
    w->zipProgress(d);
    EXPECT_EQ(Find<QLabel>(*w, "Status")->text(), QStringLiteral("/daten/a.txt [0 Kb]"));

    using K = TZMMessageKind;
    // Item and summary messages are not logged. Problem messages are logged verbatim, even where
    // their text resembles an item or summary line.
    const std::pair<K, const char*> messages[] = {{K::Item, "  adding: a.txt"},
                                                  {K::Summary, "Unzipped 3 files"},
                                                  {K::Problem, " adding: b.txt"},
                                                  {K::Problem, "unzipped x"},
                                                  {K::Problem, "xx adding"}};
    for (const auto& [kind, m] : messages)
        w->zipMessage(kind, QString::fromLatin1(m));
    EXPECT_EQ(w->LogLines(),
              (QStringList{QStringLiteral(" adding: b.txt"), QStringLiteral("unzipped x"),
                           QStringLiteral("xx adding")}));
}

} // namespace
