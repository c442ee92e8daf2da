// The restore command and its dialog, driven as a user would through the dialog seam.
#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QToolButton>
#include <gtest/gtest.h>

#include <functional>

#include "Archives.h"
#include "DesignScale.h"
#include "SortGrid.h"
#include "WindowFixture.h"
#include "ZipComponent.h"
#include "fzPw.h"
#include "uRestore.h"

#include <zip.h>

namespace {

// Drives the restore command end to end through the dialog seam. Each test builds a source tree
// and an archive with the zip tool, python's zipfile or the program's own backup action, and
// points one grid action at it. It then clicks the restore button with a callback queued as the
// next dialog, so the callback works inside TfRestore and returns the dialog's result. Afterwards
// it checks the restored bytes and dates, the log lines, the messages asked, the folder opened and
// the progress and button states. SetAction must come before RunRestore. The fixed time has an
// even second because zip times keep two-second precision.
const QDateTime When(QDate(2012, 11, 17), QTime(14, 3, 22));

// A password other than the archive's that its first encrypted entry refuses at once (a wrong
// one passes the two-byte check of AES once in 65,536 times).
QString refusedPassword(const QString& archive) {
    // The archive is opened read-only; the loop below needs at least one encrypted entry in it.
    zip_t* za = zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY, nullptr);
    // Scans by index until an entry reports an encryption method, so i ends at the first encrypted
    // entry.
    zip_uint64_t i = 0;
    for (zip_stat_t st; zip_stat_index(za, i, 0, &st) == 0 && st.encryption_method == ZIP_EM_NONE;)
        ++i;
    // Each candidate is tried in turn, and a '1' is appended whenever the entry still accepts it,
    // so the returned password is one the entry's check turns down.
    QByteArray candidate = "neu";
    // zip_fopen_index_encrypted returns a handle only when the password passes the entry's check,
    // so the loop ends on the first candidate that is refused.
    for (zip_file_t* f; (f = zip_fopen_index_encrypted(za, i, 0, candidate.constData()));) {
        zip_fclose(f);
        candidate += '1';
    }
    // zip_discard closes the archive without writing anything back.
    zip_discard(za);
    return QString::fromLatin1(candidate);
}

// Sets only the modification time, which the restore is expected to carry into the extracted
// files.
void setDate(const QString& path, const QDateTime& when) {
    QFile f(path);
    // QFileDevice::setFileTime acts on an open file, so the file is opened read-write first.
    f.open(QIODevice::ReadWrite);
    f.setFileTime(when, QFileDevice::FileModificationTime);
}

// Fixture for the restore tests; RestoreSorting derives from it to add a mixed archive.
class Restore : public WindowTest {
protected:
    // The base setup runs first, then Start, then the dialog state is cleared.
    void SetUp() override {
        WindowTest::SetUp();
        Start();
        // Done after Start, so nothing recorded while starting shows up in a test's Asked()
        // checks.
        Dialogs::ResetTestState();
    }

    // One action whose target archive is given; the row is focused as after a click.
    void SetAction(const QString& target, const QString& password = {}) {
        // Row 0 is the header, so two rows give exactly one action row, row 1.
        m->SetGridRowCount(2);
        // Every archive in these tests is made from the src folder, so that folder is the action's
        // source.
        m->SetActionField(colVerz, 1, t.Path(QStringLiteral("src")));
        m->SetActionField(colNach, 1, target);
        m->SetActionField(colP, 1, password);
        Grid(*m)->SetFocusCell(0, 1);
        // Enabled directly, because the button's state is not set here by a real click on the
        // grid.
        Find<QToolButton>(*m, "btnRestore")->setEnabled(true);
    }

    // The source tree the archives are made of, dated on an even second.
    QMap<QString, QByteArray> MakeSource() {
        // QMap keeps its keys sorted, so a.txt, sub/b.txt, sub/deep/c.txt, z.txt is the order
        // tests walk. The sizes add up to 3000 + 3 + 1 + 4 = 3008 bytes.
        const QMap<QString, QByteArray> files{
            {QStringLiteral("a.txt"), QByteArray(3000, 'a')},
            {QStringLiteral("sub/b.txt"), "bbb"},
            {QStringLiteral("sub/deep/c.txt"), "c"},
            {QStringLiteral("z.txt"), "last"},
        };
        for (auto it = files.begin(); it != files.end(); ++it)
            setDate(t.Write(QStringLiteral("src/") + it.key(), it.value()), When);
        return files;
    }
    // Zips the whole src folder into the archive at rel and returns the archive's full path.
    QString Zip(const QString& rel, const QString& options = {}) {
        const QString archive = t.Path(rel);
        QString out;
        EXPECT_EQ(
            RunCommand(QStringLiteral("mkdir -p \"$(dirname %3)\" && cd %1 && zip -q -r %2 %3 .")
                           .arg(Quoted(t.Path(QStringLiteral("src"))), options, Quoted(archive)),
                       &out),
            0)
            << out.toStdString();
        return archive;
    }

    // Presses the restore command; the user then acts in the dialog.
    void RunRestore(std::function<int(TfRestore&)> user) {
        // The restore dialog is a TfRestore, so the cast is exact; the callback's return value
        // becomes the dialog's result.
        Dialogs::SetNextDialog([user](QDialog& d) { return user(static_cast<TfRestore&>(d)); });
        // The tests check results right after this click, so the whole restore, dialog included,
        // has run by the time it returns.
        Find<QToolButton>(*m, "btnRestore")->click();
    }
    // Selects the entry rows given, through the selection model: selectRow would consult the
    // keyboard modifiers that an earlier test in this process may have left pressed.
    static void Select(TfRestore& f, std::initializer_list<int> rows) {
        // These are model rows, one below the dialog's entry rows: EntryCell row r is model row r
        // - 1.
        auto* sel = f.stringgrid1->selectionModel();
        // The first row replaces any earlier selection, and each later one is added to it; the
        // Rows flag widens the index to the whole row.
        auto how = QItemSelectionModel::ClearAndSelect;
        for (int r : rows) {
            sel->select(f.stringgrid1->model()->index(r, 0), how | QItemSelectionModel::Rows);
            how = QItemSelectionModel::Select;
        }
    }
    // A validation message leaves the dialog open, so result() is then still Rejected; Press
    // serves as a callback directly.
    static int Press(TfRestore& f) {
        f.BitBtn1->click();
        return f.result();
    }
    // Matches a whole log line exactly, not a part of one.
    bool Logged(const QString& line) const { return m->LogLines().contains(line); }
};

} // namespace

TEST_F(Restore, ListsEveryGenerationSortedByName) {
    MakeSource();
    const QString newest = Zip(QStringLiteral("Sich/Daten.Zip"));
    // Only the names matching the target's base name, compared without case, become generations.
    // Other.Zip, Daten.txt and .Daten3.Zip are never listed, and every generation gets 1234 bytes.
    for (const char* name : {"DatenMon11.Zip", "Daten1.Zip", "DatenXyz.Zip", "DatenKW45.Zip",
                             "daten2.ZIP", "Other.Zip", "Daten.txt", ".Daten3.Zip"})
        setDate(t.Write(QStringLiteral("Sich/") + QString::fromLatin1(name), QByteArray(1234, 'x')),
                When);
    // Dated again after the other writes, so the newest archive also lists at When.
    setDate(newest, When);
    // Listed at two-second precision.
    setDate(t.Path(QStringLiteral("Sich/DatenXyz.Zip")), When.addMSecs(1900));
    SetAction(newest);
    QStringList names, sizes, dates;
    RunRestore([&](TfRestore& f) {
        // Row 0 of the generation grid is its header, so the loop starts at 1.
        for (int r = 1; r < f.GenerationRowCount(); ++r) {
            names << f.GenerationCell(0, r);
            sizes << f.GenerationCell(1, r);
            dates << f.GenerationCell(2, r);
        }
        EXPECT_EQ(f.GenerationCell(1, 0), QStringLiteral("Größe"));
        EXPECT_EQ(f.lDatei->text(), t.Path(QStringLiteral("Sich/Daten.Zip")));
        EXPECT_EQ(f.EntryCount, 6); // four files and two folders
        // The tooltip is the archive's base name without its extension.
        EXPECT_EQ(f.verzeichnis->toolTip(), QStringLiteral("Daten"));
        // Another generation lists its own entries (a file that is no archive: none).
        f.sg->setCurrentCell(1, 0);
        EXPECT_EQ(f.lDatei->text(), t.Path(QStringLiteral("Sich/Daten1.Zip")));
        EXPECT_EQ(f.EntryCount, 0);
        // An empty listing still has two rows, the header and one blank row.
        EXPECT_EQ(f.EntryRowCount(), 2);
        return int(QDialog::Rejected);
    });
    // Sorted by name without regard to case: daten2.ZIP sits between Daten1.Zip and DatenKW45.Zip.
    EXPECT_EQ(names, QStringList({"Daten.Zip", "Daten1.Zip", "daten2.ZIP", "DatenKW45.Zip",
                                  "DatenMon11.Zip", "DatenXyz.Zip"}));
    // The newest archive's size depends on the zip tool, so only the five written generations are
    // compared; 1234 is shown with a dot as the thousands separator.
    EXPECT_EQ(sizes.mid(1), QStringList(5, QStringLiteral("1.234")));
    EXPECT_EQ(dates, QStringList(6, QStringLiteral("17.11.12 14:03:22")));
    // Closing the dialog restores nothing.
    EXPECT_TRUE(opened.isEmpty());
    // The abort button is hidden again once the command ends.
    EXPECT_FALSE(Find<QPushButton>(*m, "btnAbort")->isVisible());
}

TEST_F(Restore, MissingFolderOrDriveRestoresNothing) {
    SetAction(t.Path(QStringLiteral("nirgends/Daten.Zip")));
    // No dialog is queued, because the restore stops with a message before its dialog.
    Find<QToolButton>(*m, "btnRestore")->click();
    EXPECT_EQ(Asked(), QStringList({QStringLiteral("Keine Sicherungen gefunden")}));

    Dialogs::ResetTestState();
    // A path on a drive letter is checked for its drive, which is not there.
    SetAction(QStringLiteral("Q:\\Sich\\Daten.Zip"));
    Find<QToolButton>(*m, "btnRestore")->click();
    EXPECT_EQ(Asked(), QStringList({QStringLiteral(" Laufwerk Q: nicht gefunden")}));
    // No entry in the log is the restore dialog itself.
    for (const Dialogs::Asked& a : Dialogs::AskedLog())
        EXPECT_NE(a.what, QStringLiteral("dialog"));
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(Restore, AllEntriesRestoreByteForByteIntoTheProposedFolder) {
    const auto files = MakeSource();
    SetAction(Zip(QStringLiteral("Sich/Daten.Zip")));
    QString dir;
    RunRestore([&](TfRestore& f) {
        // The folder picker returns out, and the proposal appends the archive's base name plus
        // "Restore".
        Dialogs::SetNextDirectory(t.Path(QStringLiteral("out")));
        f.SpeedButton1->click();
        dir = f.verzeichnis->text();
        return Press(f);
    });
    EXPECT_EQ(dir, t.Path(QStringLiteral("out/DatenRestore/")));
    for (auto it = files.begin(); it != files.end(); ++it) {
        EXPECT_EQ(t.Read(QStringLiteral("out/DatenRestore/") + it.key()), it.value());
        // Every restored file keeps the modification time it had in the archive.
        EXPECT_EQ(QFileInfo(dir + it.key()).lastModified(), When);
    }
    // Only the four files count toward the total: 3000 + 3 + 1 + 4.
    EXPECT_EQ(m->State().TotalBytes, 3000 + 3 + 1 + 4);
    EXPECT_TRUE(Logged(QStringLiteral("  - Entpacke ") + t.Path(QStringLiteral("Sich/Daten.Zip")) +
                       QStringLiteral(" nach ") + dir));
    EXPECT_TRUE(Logged(QStringLiteral("  - 4 Dateie(n) entpackt")));
    // The target folder is opened once, after the extraction.
    EXPECT_EQ(opened, QStringList({dir}));
    EXPECT_EQ(Find<QLabel>(*m, "Status")->text(), QStringLiteral("Bereit"));
    // The progress bar and the status label are back at rest after the run.
    EXPECT_EQ(Find<QProgressBar>(*m, "pb")->value(), 0);
    EXPECT_FALSE(Find<QPushButton>(*m, "btnAbort")->isVisible());
    EXPECT_TRUE(Grid(*m)->isEnabled());
    // While a file manager is available, the fallback line is not logged.
    EXPECT_FALSE(Logged(QStringLiteral("Verzeichnis ") + dir +
                        QStringLiteral(" konnte nicht geöffnet werden (kein Programm zum "
                                       "Anzeigen von Ordnern?)")));

    // A desktop without a file manager opens nothing; the log says where the files went.
    Shell::SetOpenHandler([](const QString&) { return false; });
    // The dialog is left as it is; the restore goes to the same folder, as the last log line
    // shows.
    RunRestore(Press);
    EXPECT_EQ(m->LogLines().last(), QStringLiteral("Verzeichnis ") + dir +
                                        QStringLiteral(" konnte nicht geöffnet werden (kein "
                                                       "Programm zum Anzeigen von Ordnern?)"));
}

TEST_F(Restore, SelectedEntriesIncludingTheLast) {
    MakeSource();
    SetAction(Zip(QStringLiteral("Sich/Daten.Zip")));
    RunRestore([&](TfRestore& f) {
        f.verzeichnis->setText(t.Path(QStringLiteral("sel")));
        // RadioButton2 restores only the selected entries.
        f.RadioButton2->setChecked(true);
        // Sorted by name: a.txt, b.txt, c.txt, z.txt; the folder entries have empty names.
        const int last = f.EntryRowCount() - 1;
        EXPECT_EQ(f.EntryCell(0, last), QStringLiteral("z.txt"));
        // Model rows last - 1 and last - 2 are entry rows last and last - 1, that is z.txt and
        // c.txt.
        Select(f, {last - 1, last - 2});
        EXPECT_EQ(f.EntryCell(0, last - 1), QStringLiteral("c.txt"));
        return Press(f);
    });
    // Entries are restored with their folders, so c.txt lands in sub/deep.
    EXPECT_EQ(t.Files(QStringLiteral("sel")),
              QStringList({QStringLiteral("sub/deep/c.txt"), QStringLiteral("z.txt")}));
    // Only the chosen files count: c.txt 1 byte plus z.txt 4.
    EXPECT_EQ(m->State().TotalBytes, 1 + 4);
    EXPECT_TRUE(Logged(QStringLiteral("  - 2 Dateie(n) entpackt")));
}

// A name that is not UTF-8 is listed readable, and choosing it restores it with its bytes.
TEST_F(Restore, ASelectedNameThatIsNotUtf8IsRestoredWithItsBytes) {
    t.Write(QStringLiteral("src/a.txt"), "a");
    // Neither byte is valid UTF-8, so the file name cannot be read as text.
    ASSERT_TRUE(t.WriteBytes("src/\xFF\xFE.txt", "raw"));
    SetAction(Zip(QStringLiteral("Sich/Daten.Zip")));
    RunRestore([&](TfRestore& f) {
        f.verzeichnis->setText(t.Path(QStringLiteral("sel")));
        f.RadioButton2->setChecked(true);
        const int last = f.EntryRowCount() - 1;
        // The name is listed with one replacement character for each bad byte.
        EXPECT_EQ(f.EntryCell(0, last),
                  QString(2, QChar::ReplacementCharacter) + QStringLiteral(".txt"));
        // Model row last - 1 is the last entry row, the unreadable name.
        Select(f, {last - 1});
        return Press(f);
    });
    // The file is written under its original bytes, not under the listed text.
    EXPECT_EQ(t.FileBytes(QStringLiteral("sel")),
              (QMap<QByteArray, QByteArray>{{"\xFF\xFE.txt", "raw"}}));
}

TEST_F(Restore, ValidationMessagesKeepTheDialogOpen) {
    MakeSource();
    SetAction(Zip(QStringLiteral("Sich/Daten.Zip")));
    const QString blocker = t.Write(QStringLiteral("datei"), "a file, no folder");
    RunRestore([&](TfRestore& f) {
        // A folder of blanks and tabs only counts as no folder.
        f.verzeichnis->setText(QStringLiteral(" \t "));
        EXPECT_EQ(Press(f), int(QDialog::Rejected));
        // A folder below a regular file cannot be created, which brings the second message.
        f.verzeichnis->setText(blocker + QStringLiteral("/unter"));
        EXPECT_EQ(Press(f), int(QDialog::Rejected));
        f.verzeichnis->setText(t.Path(QStringLiteral("ziel")));
        f.RadioButton2->setChecked(true);
        // In selection mode with no row selected, the third message comes.
        f.stringgrid1->clearSelection();
        EXPECT_EQ(Press(f), int(QDialog::Rejected));
        return int(QDialog::Rejected); // the close box
    });
    EXPECT_EQ(Asked(),
              QStringList({QStringLiteral("Bitte ein Verzeichnis zum Wiederherstellen angeben"),
                           QStringLiteral("Verzeichnis ") + blocker +
                               QStringLiteral("/unter\r\nkonnte nicht angelegt werden"),
                           QStringLiteral("Keine Dateien ausgewählt")}));
    // None of the refused presses wrote anything.
    EXPECT_TRUE(t.Files(QStringLiteral("ziel")).isEmpty());
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(Restore, EmptyArchive) {
    t.MakeDir(QStringLiteral("Sich"));
    const QString archive = t.Path(QStringLiteral("Sich/Leer.Zip"));
    // python's zipfile writes an archive with no entries at all.
    ASSERT_EQ(RunCommand(QStringLiteral(
                             "python3 -c \"import zipfile; zipfile.ZipFile('%1', 'w').close()\"")
                             .arg(archive)),
              0);
    SetAction(archive);
    RunRestore([&](TfRestore& f) {
        EXPECT_EQ(f.EntryCount, 0);
        // Header plus the blank row, as for a file that is no archive.
        EXPECT_EQ(f.EntryRowCount(), 2);
        f.verzeichnis->setText(t.Path(QStringLiteral("leer")));
        f.RadioButton2->setChecked(true);
        f.stringgrid1->selectRow(0); // the blank row is no entry
        EXPECT_EQ(Press(f), int(QDialog::Rejected));
        // With allFiles checked the empty archive restores, extracting nothing.
        f.allFiles->setChecked(true);
        return Press(f);
    });
    EXPECT_EQ(Asked(), QStringList({QStringLiteral("Keine Dateien ausgewählt")}));
    EXPECT_EQ(m->State().TotalBytes, 0);
    // A total of 0 bytes still gives scale 1, and the bar gets a maximum of 1.
    EXPECT_EQ(m->State().ProgressScale, 1);
    // A bar of no steps would be a busy indicator, moving on for good.
    EXPECT_EQ(Find<QProgressBar>(*m, "pb")->maximum(), 1);
    EXPECT_TRUE(Logged(QStringLiteral("  - 0 Dateie(n) entpackt")));
}

TEST_F(Restore, EntryColumnsAlignmentAndSorting) {
    t.MakeDir(QStringLiteral("Sich"));
    const QString archive = t.Path(QStringLiteral("Sich/Daten.Zip"));
    QString out;
    // Four deflated entries with a fixed date: an empty file, 100 random bytes that grow when
    // deflated, 500 repeated bytes that shrink a lot, and 90 repeated bytes. No folder entry is
    // written, so sub/ shows only as the folder of zufall.bin.
    ASSERT_EQ(RunCommand(QStringLiteral(
                             "python3 -c \"import zipfile, os\n"
                             "z = zipfile.ZipFile('%1', 'w', zipfile.ZIP_DEFLATED)\n"
                             "d = (2012, 11, 17, 14, 3, 22)\n"
                             "for n, b in [('leer.dat', b''), ('sub/zufall.bin', os.urandom(100)),"
                             " ('aaa.txt', b'a' * 500), ('B.txt', b'b' * 90)]:\n"
                             "    z.writestr(zipfile.ZipInfo(n, d), b, zipfile.ZIP_DEFLATED)\n"
                             "z.close()\"")
                             .arg(archive),
                         &out),
              0)
        << out.toStdString();
    SetAction(archive);
    RunRestore([&](TfRestore& f) {
        EXPECT_EQ(f.EntryCount, 4);
        QStringList names;
        for (int r = 1; r <= 4; ++r)
            names << f.EntryCell(0, r);
        // Sorted by name without case, so B.txt follows aaa.txt.
        EXPECT_EQ(names, QStringList({"aaa.txt", "B.txt", "leer.dat", "zufall.bin"}));
        EXPECT_EQ(f.EntryCell(2, 1), QStringLiteral("500"));
        EXPECT_EQ(f.EntryCell(3, 1), QStringLiteral("17.11.2012  14:03:22"));
        // The empty file's ratio is 0%; ratio cells end with a blank after the sign.
        EXPECT_EQ(f.EntryCell(4, 3), QStringLiteral("0% "));
        // Random data grows when deflated, so its ratio is negative.
        EXPECT_TRUE(f.EntryCell(4, 4).startsWith(u'-')) << f.EntryCell(4, 4).toStdString();
        EXPECT_TRUE(f.EntryCell(4, 4).endsWith(QStringLiteral("% ")));
        // chopped(2) drops the "% ", leaving the ratio of the 500 repeated bytes, which is above
        // 90.
        EXPECT_GT(f.EntryCell(4, 1).chopped(2).toInt(), 90);
        EXPECT_EQ(f.EntryCell(5, 4), QStringLiteral("sub/"));
        EXPECT_EQ(f.EntryCell(5, 1), QString());
        EXPECT_EQ(f.EntryCell(4, 0), QStringLiteral("%"));
        EXPECT_TRUE(f.stringgrid1->isColumnHidden(4));
        // Column widths are design pixels scaled by DesignScale.
        EXPECT_EQ(f.stringgrid1->columnWidth(0), DesignScale::Px(300));
        EXPECT_EQ(f.stringgrid1->columnWidth(5), DesignScale::Px(150));
        // The header row and the entry at model row 1 are both checked; only columns 1 to 4 are
        // right-aligned.
        for (int c = 0; c < 6; ++c)
            for (int r : {0, 2}) {
                const auto* item =
                    r == 0 ? f.stringgrid1->horizontalHeaderItem(c) : f.stringgrid1->item(r - 1, c);
                const bool right = Qt::Alignment(item->textAlignment()) & Qt::AlignRight;
                EXPECT_EQ(right, c >= 1 && c <= 4) << c << "/" << r;
            }
        // A title click sorts the sizes as numbers, a second one reverses.
        f.stringgrid1->HeaderClick(2);
        QStringList sizes;
        for (int r = 1; r <= 4; ++r)
            sizes << f.EntryCell(2, r);
        EXPECT_EQ(sizes, QStringList({"0", "90", "100", "500"}));
        // The second click on the same column reverses it, so the 500-byte aaa.txt comes first.
        f.stringgrid1->HeaderClick(2);
        EXPECT_EQ(f.EntryCell(0, 1), QStringLiteral("aaa.txt"));
        EXPECT_FALSE(f.stringgrid1->SortAscending);
        EXPECT_EQ(f.stringgrid1->SortColumn, 2);
        return int(QDialog::Rejected);
    });
}

// The reader tests cover the password kinds; here: the action's password is the one used.
TEST_F(Restore, TheActionsPasswordIsUsed) {
    const auto files = MakeSource();
    // zip's -P encrypts every entry with the given traditional password.
    const QString archive = Zip(QStringLiteral("Sich/Daten.Zip"), QStringLiteral("-P geheim"));
    // Each run restores into a folder named after the password used, so the two results can be
    // told apart.
    for (const char* password : {"geheim", "falsch"}) {
        SetAction(archive, QString::fromLatin1(password));
        RunRestore([&](TfRestore& f) {
            f.verzeichnis->setText(t.Path(QString::fromLatin1(password)));
            return Press(f);
        });
    }
    for (auto it = files.begin(); it != files.end(); ++it)
        EXPECT_EQ(t.Read(QStringLiteral("geheim/") + it.key()), it.value());
    // With the wrong password nothing is written.
    EXPECT_TRUE(t.Files(QStringLiteral("falsch")).isEmpty());
    const QStringList log = m->LogLines();
    // Asked for the archive's password, nobody answered. (A wrong traditional password may
    // pass its one-byte check; the data check fails then.)
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const QString& l) {
        return l.endsWith(u" verschlüsselte Datei(en) nicht entpackt: Passwortabfrage abgebrochen");
    })) << log.join(u'\n').toStdString();
    // The run with the wrong password is the last, and it extracted nothing.
    EXPECT_EQ(log.last(), QStringLiteral("  - 0 Dateie(n) entpackt"));
}

TEST_F(Restore, ProgressScaleAndSizeTexts) {
    // Size texts use dots as thousands separators.
    EXPECT_EQ(SizeTextToInt64(QStringLiteral("1.234.567")), 1234567);
    EXPECT_EQ(SizeTextToInt64(QStringLiteral("0")), 0);
    // A comma is no separator here and throws.
    EXPECT_THROW(SizeTextToInt64(QStringLiteral("1,5")), std::runtime_error);
    // The scale is 1 up to 999 and for 0, and 1001 gives 2.
    EXPECT_EQ(ProgressScaleFor(999), 1);
    EXPECT_EQ(ProgressScaleFor(0), 1);
    EXPECT_EQ(ProgressScaleFor(1001), 2);

    // The only file in this source, so the total is 2,500,000 bytes.
    setDate(t.Write(QStringLiteral("src/big.dat"), QByteArray(2500000, '\0')), When);
    SetAction(Zip(QStringLiteral("Sich/Daten.Zip")));
    RunRestore([&](TfRestore& f) {
        f.verzeichnis->setText(t.Path(QStringLiteral("gross")));
        return Press(f);
    });
    // Scale 2500 brings 2,500,000 bytes down to 1000 steps, the bar's maximum.
    EXPECT_EQ(m->State().ProgressScale, 2500);
    EXPECT_EQ(Find<QProgressBar>(*m, "pb")->maximum(), 1000);
    EXPECT_EQ(QFileInfo(t.Path(QStringLiteral("gross/big.dat"))).size(), 2500000);
}

TEST_F(Restore, FolderChoiceProposals) {
    MakeSource();
    SetAction(Zip(QStringLiteral("Sich/Daten.Zip")));
    QStringList proposals;
    RunRestore([&](TfRestore& f) {
        // Each choice gets the proposal appended in the choice's own separator style; an empty
        // choice is proposed like the root.
        for (const char* chosen : {"C:\\", "D:\\Temp", "/srv/ablage", "/", ""}) {
            Dialogs::SetNextDirectory(QString::fromLatin1(chosen));
            f.SpeedButton1->click();
            proposals << f.verzeichnis->text();
        }
        return int(QDialog::Rejected);
    });
    EXPECT_EQ(proposals,
              QStringList({"C:\\DatenRestore\\", "D:\\Temp\\DatenRestore\\",
                           "/srv/ablage/DatenRestore/", "/DatenRestore/", "/DatenRestore/"}));
    // The folder picker is the last thing asked, under this caption.
    EXPECT_EQ(Dialogs::AskedLog().last().text, QStringLiteral("Wiederherstellen in Verzeichnis"));
}

TEST_F(Restore, AbortStopsTheExtractionAndTheClosingStepsStillRun) {
    MakeSource();
    SetAction(Zip(QStringLiteral("Sich/Daten.Zip")));
    RunRestore([&](TfRestore& f) {
        // The folder is set, so the press passes validation before the abort arrives.
        f.verzeichnis->setText(t.Path(QStringLiteral("abbruch")));
        // The click waits in the queue until the restore processes messages.
        QMetaObject::invokeMethod(Find<QPushButton>(*m, "btnAbort"), "click", Qt::QueuedConnection);
        return Press(f);
    });
    // The abort came before the first file was written.
    EXPECT_TRUE(t.Files(QStringLiteral("abbruch")).isEmpty());
    EXPECT_TRUE(Logged(QStringLiteral("  - 0 Dateie(n) entpackt")));
    // The folder is still opened after an abort, as one of the closing steps.
    EXPECT_EQ(opened, QStringList({t.Path(QStringLiteral("abbruch"))}));
    EXPECT_FALSE(Find<QPushButton>(*m, "btnAbort")->isVisible());

    // The next restore is not affected by the earlier abort.
    RunRestore([&](TfRestore& f) {
        f.verzeichnis->setText(t.Path(QStringLiteral("danach")));
        return Press(f);
    });
    EXPECT_EQ(t.Files(QStringLiteral("danach")).size(), 4);
}

TEST_F(Restore, OwnArchivesWithAndWithoutPasswordRestoreByteForByte) {
    QMap<QString, QByteArray> files{
        {QStringLiteral("text.txt"), QByteArray(100000, 't')},
        {QStringLiteral("bild.jpg"), QByteArray(70000, 'j')}, // stored, not deflated
        {QStringLiteral("sub/leer.dat"), QByteArray()},
    };
    // Deterministic bytes that compress poorly: (i * 7919) % 251 mixed with i >> 5, so each run
    // writes the same data.
    QByteArray noise(150000, Qt::Uninitialized);
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 7919) % 251 ^ (i >> 5));
    files[QStringLiteral("sub/tief/zufall.bin")] = noise;
    for (auto it = files.begin(); it != files.end(); ++it)
        setDate(t.Write(QStringLiteral("src/") + it.key(), it.value()), When);

    // One pass without a password and one with "geheim", each in its own folders.
    for (const QString& password : {QString(), QStringLiteral("geheim")}) {
        SCOPED_TRACE(password.toStdString());
        // The archive folder is Sich or Sichgeheim, so each pass has its own generations.
        const QString folder = QStringLiteral("Sich") + password;
        const QString target = t.MakeDir(folder) + QStringLiteral("/Daten.Zip");
        SetAction(target, password);
        // Clicking the grid enables the backup action for the focused row.
        m->sgClick(Grid(*m));
        ASSERT_TRUE(Find<QAction>(*m, "backupSelected")->isEnabled());
        // The program's own backup writes the archive that is then restored.
        Find<QAction>(*m, "backupSelected")->trigger();
        ASSERT_TRUE(QFileInfo::exists(target)) << m->LogLines().join(u'\n').toStdString();

        const QString to = QStringLiteral("zurueck") + password;
        RunRestore([&](TfRestore& f) {
            for (int i = 0; i < f.zip->Count(); ++i) {
                const ZipEntry& e = f.zip->Entry(i);
                // Only non-empty entries are encrypted, so the empty sub/leer.dat can come back
                // without any password.
                EXPECT_EQ(e.Encrypted, !password.isEmpty() && e.UnpackedSize > 0)
                    << e.Name.toStdString();
            }
            f.allFiles->setChecked(true);
            f.verzeichnis->setText(t.Path(to));
            return Press(f);
        });
        EXPECT_EQ(t.Files(to), QStringList(files.keys()));
        for (auto it = files.begin(); it != files.end(); ++it) {
            EXPECT_EQ(t.Read(to + u'/' + it.key()), it.value()) << it.key().toStdString();
            EXPECT_EQ(QFileInfo(t.Path(to + u'/' + it.key())).lastModified(), When);
        }
        EXPECT_EQ(m->LogLines().last(), QStringLiteral("  - 4 Dateie(n) entpackt"))
            << m->LogLines().join(u'\n').toStdString();
        // The pass without a password ends here.
        if (password.isEmpty()) continue;

        // The action's password changed since: the archive's own is asked for once and serves
        // every entry; without it only the file without password comes back.
        SetAction(target, refusedPassword(target));
        // The prompt is first refused, then answered with the archive's password.
        for (const bool answered : {false, true}) {
            const QString into = answered ? u"gefragt"_qs : u"abgebrochen"_qs;
            RunRestore([&](TfRestore& f) {
                // The next dialog after the restore dialog is the password prompt.
                Dialogs::SetNextDialog([&](QDialog& d) {
                    static_cast<TfPw&>(d).ePw->setText(password);
                    return int(answered ? QDialog::Accepted : QDialog::Rejected);
                });
                f.verzeichnis->setText(t.Path(into));
                return Press(f);
            });
        }
        const QStringList log = m->LogLines();
        // Only the refused prompt logs a password line: the three non-empty files were left out.
        EXPECT_EQ(log.filter(u"Passwort"_qs),
                  QStringList{u"3 verschlüsselte Datei(en) nicht entpackt: "
                              u"Passwortabfrage abgebrochen"_qs});
        // In the refused run only the empty file came back.
        EXPECT_TRUE(log.contains(u"  - 1 Dateie(n) entpackt"_qs));
        EXPECT_EQ(log.last(), QStringLiteral("  - 4 Dateie(n) entpackt"));
        for (auto it = files.begin(); it != files.end(); ++it)
            EXPECT_EQ(t.Read(u"gefragt/"_qs + it.key()), it.value()) << it.key().toStdString();
        EXPECT_EQ(t.Files(QStringLiteral("abgebrochen")), QStringList{u"sub/leer.dat"_qs});
        // One prompt per run, not one per encrypted entry.
        EXPECT_EQ(Asked(QStringLiteral("dialog")).count(u"fPw"_qs), 2);
    }
}

// A backup that replaces the archive while the dialog is open changes nothing of the restore.
TEST_F(Restore, TheListedArchiveIsTheOneRestored) {
    const auto files = MakeSource();
    const QString archive = Zip(QStringLiteral("Sich/Daten.Zip"));
    // The changed a.txt makes the second archive differ from the first.
    t.Write(QStringLiteral("src/a.txt"), "replaced");
    const QString other = Zip(QStringLiteral("other.zip"));
    SetAction(archive);
    RunRestore([&](TfRestore& f) {
        // The archive is swapped on disk while the dialog is open.
        EXPECT_TRUE(QFile::remove(archive));
        EXPECT_TRUE(QFile::rename(other, archive));
        // A new password set on Zip() meanwhile has no effect on this restore.
        m->Zip().Password = QStringLiteral("vom Backup");
        f.verzeichnis->setText(t.Path(QStringLiteral("ziel")));
        return Press(f);
    });
    // The original bytes come back, so the restore reads the archive it listed.
    for (auto it = files.begin(); it != files.end(); ++it)
        EXPECT_EQ(t.Read(QStringLiteral("ziel/") + it.key()), it.value());
}

TEST_F(Restore, NoRunCanBeStartedFromTheToolBarWhileARestoreIsUnderWay) {
    MakeSource();
    // A target in small letters lists itself and its generations.
    const QString archive = Zip(QStringLiteral("Sich/d.zip"));
    // The copy is a second generation of the lowercase target.
    QFile::copy(archive, t.Path(QStringLiteral("Sich/d1.Zip")));
    SetAction(archive);
    // Enabled now so that the check inside the dialog shows the restore disabled them.
    Find<QAction>(*m, "backupSelected")->setEnabled(true);
    Find<QAction>(*m, "backupAll")->setEnabled(true);
    // Due now, so a scheduler tick during the restore would rotate and run it.
    m->SetActionField(colTime, 1, QStringLiteral("02:00:00"));
    // Keeps five generations; a run would rotate d1.Zip to d2.Zip.
    m->SetActionField(colCount, 1, QStringLiteral("5"));
    Find<QToolButton>(*m, "btnTimer")->setChecked(true);
    Find<QCheckBox>(*m, "cbSperr")->setChecked(false);
    bool runCommandsOff = false;
    QStringList names;
    RunRestore([&](TfRestore& f) {
        // Captured while the dialog is open, that is while the restore is under way.
        runCommandsOff = !Find<QAction>(*m, "backupSelected")->isEnabled() &&
                         !Find<QAction>(*m, "backupAll")->isEnabled() &&
                         !Find<QToolButton>(*m, "btnRestore")->isEnabled();
        for (int r = 1; r < f.GenerationRowCount(); ++r)
            names << f.GenerationCell(0, r);
        // A scheduler tick called directly, during the restore.
        m->Timer2Timer();
        f.verzeichnis->setText(t.Path(QStringLiteral("ziel")));
        return Press(f);
    });
    EXPECT_EQ(names, QStringList({"d.zip", "d1.Zip"}));
    // No rotation happened: d2.Zip does not exist.
    EXPECT_FALSE(t.Exists(QStringLiteral("Sich/d2.Zip")));
    // The tick recorded no run in the action's row and counted no bytes.
    EXPECT_TRUE(Grid(*m)->Cell(colLast, 1).isEmpty());
    EXPECT_EQ(m->State().DoneBytes, 0);
    EXPECT_TRUE(runCommandsOff);
    // The run commands are enabled again once the restore ends.
    EXPECT_TRUE(Find<QAction>(*m, "backupSelected")->isEnabled());
    EXPECT_TRUE(Find<QAction>(*m, "backupAll")->isEnabled());
    EXPECT_TRUE(Find<QToolButton>(*m, "btnRestore")->isEnabled());
    EXPECT_EQ(t.Files(QStringLiteral("ziel")).size(), 4);
}

// An archive whose columns exercise every sort rule: names differing in case only and equal
// names (equal cells keep their order), sizes on both sides of the thousands separator (a
// column holding one is text), dates on both sides of a change of summer time.
class RestoreSorting : public Restore {
protected:
    // Each entry holds s bytes: s / 256 copies of 0..255 plus s % 256 'q' bytes; 1000 gives three
    // copies and 232 'q' bytes. The doubled backslashes reach python as escapes in the names.
    QString MixedArchive() {
        t.MakeDir(QStringLiteral("Sich"));
        const QString archive = t.Path(QStringLiteral("Sich/Daten.Zip"));
        QString out;
        EXPECT_EQ(
            RunCommand(QStringLiteral(
                           "python3 -c \"import zipfile\n"
                           "z = zipfile.ZipFile('%1', 'w', zipfile.ZIP_DEFLATED)\n"
                           "for n, s, d in [('b.txt', 5, (2012, 11, 17, 14, 3, 22)),"
                           " ('B.txt', 1000, (2012, 7, 1, 2, 30, 0)),"
                           " ('x/a.txt', 999, (2012, 11, 17, 14, 3, 22)),"
                           " ('a.txt', 2000000, (2013, 3, 31, 1, 59, 58)),"
                           " ('y/a.txt', 0, (2013, 3, 31, 3, 0, 0)),"
                           " ('10', 123456, (2011, 1, 2, 23, 59, 58)),"
                           " ('\\u00e4.txt', 3, (2012, 1, 1, 0, 0, 0)),"
                           " ('\\u00c4b.txt', 3, (2012, 1, 1, 0, 0, 0)),"
                           " ('\\u00df.txt', 3, (2012, 1, 1, 0, 0, 0)),"
                           " ('SS.txt', 3, (2012, 1, 1, 0, 0, 0)),"
                           " ('\\U00010400.txt', 3, (2012, 1, 1, 0, 0, 0)),"
                           " ('\\U00010428.txt', 3, (2012, 1, 1, 0, 0, 0)),"
                           " ('\\U0001F600.txt', 3, (2012, 1, 1, 0, 0, 0)),"
                           " ('\\uffe0.txt', 3, (2012, 1, 1, 0, 0, 0))]:\n"
                           "    z.writestr(zipfile.ZipInfo(n, d), bytes(range(256)) * (s // 256)"
                           " + b'q' * (s % 256), zipfile.ZIP_DEFLATED)\n"
                           "z.close()\"")
                           .arg(archive),
                       &out),
            0)
            << out.toStdString();
        return archive;
    }
};

// Every column sorts, both ways and one after another, as the sort grid sorts the same texts.
TEST_F(RestoreSorting, EveryColumnSortsAsTheSortGridSortsItsTexts) {
    SetAction(MixedArchive());
    RunRestore([&](TfRestore& f) {
        const int n = f.EntryRowCount() - 1;
        // Fourteen files and no folder entries, since writestr writes only the named files.
        EXPECT_EQ(n, 14);
        // The dates are the archive's own wall times.
        QStringList dates;
        for (int r = 1; r <= n; ++r)
            dates << f.EntryCell(3, r);
        EXPECT_TRUE(dates.contains(QStringLiteral("01.07.2012  02:30:00")))
            << dates.join(u'|').toStdString();
        EXPECT_TRUE(dates.contains(QStringLiteral("31.03.2013  01:59:58")));
        // A reference grid of six columns holds the same texts as the dialog's entry rows.
        TSortGrid ref(6);
        ref.SetRowCount(n + 1);
        for (int r = 1; r <= n; ++r)
            for (int c = 0; c < 6; ++c)
                ref.SetCell(c, r, f.EntryCell(c, r));
        // Column 0 comes twice: equal cells keep their order, so its second result depends on the
        // sorts run before it.
        for (int c : {2, 0, 3, 1, 5, 4, 0})
            for (bool ascending : {true, false}) {
                f.stringgrid1->SortByColumn(c, ascending);
                // Both grids get the same sort, and every cell must then match.
                ref.SortByColumn(c, ascending);
                for (int r = 1; r <= n; ++r)
                    for (int k = 0; k < 6; ++k)
                        EXPECT_EQ(f.EntryCell(k, r), ref.Cell(k, r))
                            << "column " << c << (ascending ? " up" : " down") << ", row " << r;
            }
        return int(QDialog::Rejected);
    });
}

// After a sort the selected rows are the entries they show, and the listing outlives the
// reader, which the restore closes.
TEST_F(RestoreSorting, SelectedRowsAfterASortRestoreTheirEntries) {
    SetAction(MixedArchive());
    RunRestore([&](TfRestore& f) {
        f.verzeichnis->setText(t.Path(QStringLiteral("sel")));
        f.RadioButton2->setChecked(true);
        // Twice on column 5 gives descending order, so y/ and x/ lead.
        f.stringgrid1->HeaderClick(5); // by folder: "", "", "", "", "x/", "y/"
        f.stringgrid1->HeaderClick(5); // reversed: "y/", "x/", then the top level
        EXPECT_EQ(f.EntryCell(5, 1), QStringLiteral("y/"));
        EXPECT_EQ(f.EntryCell(5, 2), QStringLiteral("x/"));
        // Model rows 0 and 1 are entry rows 1 and 2: y/a.txt and x/a.txt.
        Select(f, {0, 1});
        return Press(f);
    });
    EXPECT_EQ(t.Files(QStringLiteral("sel")),
              QStringList({QStringLiteral("x/a.txt"), QStringLiteral("y/a.txt")}));
    EXPECT_EQ(QFileInfo(t.Path(QStringLiteral("sel/x/a.txt"))).size(), 999);
    // 999 bytes plus 0, counted from the entries behind the selected rows.
    EXPECT_EQ(m->State().TotalBytes, 999);
    // The dialog is still a child of the window after the restore, found by its object name.
    auto* f = m->findChild<TfRestore*>(QStringLiteral("fRestore"));
    ASSERT_NE(f, nullptr);
    // The listing keeps header plus 14 rows, sorted as it was left.
    EXPECT_EQ(f->EntryRowCount(), 15);
    EXPECT_EQ(f->EntryCell(0, 1), QStringLiteral("a.txt"));
    EXPECT_EQ(f->EntryCell(5, 1), QStringLiteral("y/"));
}
