// A backup run without a window: what goes into the archive, what the run reports, and what
// it leaves in place when it cannot complete.
#include "BackupJob.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "Archives.h"
#include "TestFolder.h"
#include "TextFormats.h"
#include "ZipComponent.h"
#include "ZipReader.h"
#include "lang.h"

namespace {

using Result = BackupOutcome::Result;

// The files below folder in the order the file system lists them, folders entered where they
// come: the order a run walks them in.
QStringList WalkOrder(const QString& folder, const QString& prefix = {}) {
    // The list is filled depth first: each subfolder's files are spliced in where readdir reports
    // the folder, so no sorting takes place.
    QStringList out;
    DIR* d = ::opendir(QFile::encodeName(folder).constData());
    // A folder that cannot be opened contributes nothing, so the caller gets an empty or shorter
    // list instead of an error.
    if (!d) return out;
    // readdir gives entries in the file system's own order, which is the order the archive entries
    // are expected to follow.
    while (dirent* e = ::readdir(d)) {
        const QString name = QFile::decodeName(e->d_name);
        // readdir also reports the "." and ".." entries, and entering them would recurse without
        // end.
        if (name == u"." || name == u"..") continue;
        // QFileInfo::isDir follows symbolic links, so a link to a folder is entered, while a
        // dangling link is not a folder and is listed as a file.
        if (QFileInfo(folder + u'/' + name).isDir())
            out += WalkOrder(folder + u'/' + name, prefix + name + u'/');
        else
            out << prefix + name;
    }
    ::closedir(d);
    return out;
}

// Only the permission bits are kept, so 0100600 compares as 0600. A path that stat cannot reach
// yields 0, which never equals an expected mode.
unsigned FileMode(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 0777 : 0;
}

// The nice values of this process's threads.
QList<int> ThreadNiceValues() {
    QList<int> values;
    // Each subfolder of /proc/self/task stands for one thread of this process at the moment of
    // listing.
    for (const QString& tid : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs)) {
        QFile f(QStringLiteral("/proc/self/task/") + tid + QStringLiteral("/stat"));
        // A thread that ends between the listing and the open is skipped and not counted.
        if (!f.open(QIODevice::ReadOnly)) continue;
        const QByteArray stat = f.readAll();
        // After the name in parentheses: state, then fields 4 to 19; nice is the 19th.
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        // A stat line too short to hold the nice field adds no value instead of a wrong one.
        if (fields.size() > 16) values << fields[16].toInt();
    }
    return values;
}

// Each test gets fresh source and target folders plus one component and one language. Every Run
// builds a new BackupJob on that same component, so hooks and limits set on `zip` apply to every
// later run in the test.
class BackupJobTest : public ::testing::Test {
protected:
    // Runs the action; during the run `job` is the job under way.
    BackupOutcome Run(const QString& source, const QString& target, const QString& filter = {},
                      const QString& password = {}) {
        // The job works on the fixture's component, so ReadFault, MaxInFlight and the other
        // settings made by a test take effect here.
        BackupJob j(zip, language);
        j.Source = source;
        j.Target = target;
        j.FilterText = filter;
        j.Password = password;
        // `start` holds the current folder at fixture construction. Tests that pass relative paths
        // overwrite it first.
        j.StartFolder = start;
        // Status texts get the "  - " prefix and messages go in bare, so the tests can tell a
        // status line from a message line.
        j.OnStatus = [this](const QString& t) { lines << QStringLiteral("  - ") + t; };
        j.OnMessage = [this](TZMMessageKind, const QString& t) { lines << t; };
        j.OnProgress = [this](const TZMProgressDetails& d, qint64 done) {
            // Only Progress events count. `farthest` keeps the largest position reached, so the
            // first test can expect it to end at the run's 3006 bytes.
            if (d.Kind == TZMProgressKind::Progress) farthest = qMax(farthest, done + d.Written);
            // std::exchange empties the hook before calling it, so it runs on the first NewItem
            // only, and an empty hook is never called.
            if (d.Kind == TZMProgressKind::NewItem && atFirstFile) std::exchange(atFirstFile, {})();
        };
        // The pointer lets a ReadFault hook call RequestAbort on the running job. It is reset
        // because `j` dies when Run returns.
        job = &j;
        const BackupOutcome out = j.Run();
        job = nullptr;
        return out;
    }
    QString Target() const { return dst.Path(QStringLiteral("Daten.Zip")); }
    std::string Lines() const { return lines.join(u'\n').toStdString(); }

    TestFolder src, dst;
    TZipComponent zip;
    TextLanguage language; // the job's texts follow it
    QString start = QDir::currentPath();
    BackupJob* job = nullptr;
    QStringList lines;
    qint64 farthest = 0;
    std::function<void()> atFirstFile; // called once, when the first entry begins
};

// A plain run over the sample tree: the archive, the counters, the single summary line and the
// progress all agree.
TEST_F(BackupJobTest, ACompletedRunHoldsEveryFileBelowTheSource) {
    WriteSampleTree(src);
    const QString cwd = QDir::currentPath();
    const BackupOutcome out = Run(src.Path(), Target());

    ExpectArchiveHolds(Target(), src);
    // The temporary name derived from the target must be gone once the archive has been renamed
    // into place.
    EXPECT_FALSE(QFile::exists(TZipComponent::TempFileName(Target())));
    EXPECT_EQ(out.State, Result::Completed);
    EXPECT_EQ(out.Found, 5);
    EXPECT_EQ(out.Added, 5);
    // Bytes sums the uncompressed sizes of the files found. The same 3006 reappears as "3.006" in
    // the summary line.
    EXPECT_EQ(out.Bytes, 3006);
    EXPECT_EQ(out.FilesText, u"5");
    EXPECT_EQ(out.ArchiveSize, QFileInfo(Target()).size());
    // A completed run sends exactly one line, the summary. The archive size is formatted the same
    // way, so the line is built from ArchiveSize.
    EXPECT_EQ(lines, QStringList{QStringLiteral("  - 5 Dateien  von 5 mit 3.006 Byte komprimiert "
                                                "zu ") +
                                 FormatInt64(0, out.ArchiveSize) + QStringLiteral(" Byte")});
    // The progress events have to reach the total byte count, not stop short of it.
    EXPECT_EQ(farthest, 3006);
    // The run leaves the process where it was.
    EXPECT_EQ(QDir::currentPath(), cwd);
}

// Names from old media or other systems need not be UTF-8: they go in with their bytes, also
// inside such a folder, and come back with the same bytes.
TEST_F(BackupJobTest, NamesThatAreNotUtf8AreKeptByteForByte) {
    // The map is keyed by raw name bytes and includes a folder whose own name is not valid UTF-8.
    // The comparison after extraction is therefore byte for byte.
    const QMap<QByteArray, QByteArray> files{{"\xFF\xFE", PackableText(300)},
                                             {"\xFF\xFE"
                                              "dir/inner.txt",
                                              "inner"},
                                             {"caf\xE9/\xE2\x82.txt", "cut sequence"},
                                             {"ok.txt", "ok"},
                                             {"back\\slash.txt", "one file"}};
    // WriteBytes takes the raw byte name, so no text conversion changes the names before the run
    // sees them.
    for (auto it = files.begin(); it != files.end(); ++it)
        ASSERT_TRUE(src.WriteBytes(it.key(), it.value()));
    EXPECT_EQ(Run(src.Path(), Target()).FilesText, u"5");
    // An external 7z test of the archive must exit with 0, so the archive is also well-formed for
    // a reader outside this code.
    EXPECT_EQ(RunCommand(QStringLiteral("7z t ") + Quoted(Target())), 0);
    TZipReader reader;
    ASSERT_TRUE(reader.Open(Target()));
    TestFolder restored;
    // Extract returns the number of files written back, and all five have to come out.
    EXPECT_EQ(reader.Extract(restored.Path()), 5);
    // Any name altered on the way in or out would make the two byte maps differ.
    EXPECT_EQ(restored.FileBytes(), files);
}

// A line must name such a file so that it cannot be taken for another: its bytes escaped, and
// a backslash that would read as an escape doubled.
TEST_F(BackupJobTest, AFileThatCannotBeAddedIsNamedEscaped) {
    // The run finds two files: one plain file and a link that cannot be opened.
    src.Write(QStringLiteral("a.txt"), "a");
    // A dangling link named with the byte 0xFF followed by a literal backslash and "x41". Opening
    // it fails with ENOENT.
    ASSERT_EQ(::symlink("nowhere", (QFile::encodeName(src.Path()) + "/\xFF\\x41").constData()), 0);
    const BackupOutcome out = Run(src.Path(), Target());
    // FilesText reads "2-1": two files found, one of them not added. The same pattern shows up
    // later as "11-3" and "32-1".
    EXPECT_EQ(out.FilesText, u"2-1");
    // The raw byte is shown as the text \xFF and the real backslash is doubled, so the "\x41" that
    // follows cannot be read as an escape.
    const QString shown = src.Path() + QStringLiteral("/\\xFF\\\\x41");
    // The message line carries the system's text for ENOENT, while a separate status line reports
    // the failed add under the same escaped name.
    EXPECT_TRUE(lines.contains(QStringLiteral("Kann ") + shown + QStringLiteral(" nicht öffnen: ") +
                               QString::fromLocal8Bit(std::strerror(ENOENT))))
        << Lines();
    EXPECT_TRUE(lines.contains(QStringLiteral("  - Fehler beim hinzufügen von ") + shown));
}

// Both runs use relative source and target names and resolve them against StartFolder, not the
// test's current folder.
TEST_F(BackupJobTest, RelativeFoldersAreTakenFromTheStartFolderAtEveryRun) {
    src.Write(QStringLiteral("sub/a.txt"), PackableText(100));
    start = src.Path();
    for (int run = 0; run < 2; ++run)
        EXPECT_EQ(Run(QStringLiteral("sub"), QStringLiteral("rel.Zip")).FilesText, u"1");
    // The archive lands in the start folder, and the second run replaces it in place instead of
    // leaving a second file.
    EXPECT_EQ(src.Files(), (QStringList{QStringLiteral("rel.Zip"), QStringLiteral("sub/a.txt")}));
    // Entry names are relative to the source folder, so "sub/a.txt" is stored as "a.txt".
    EXPECT_EQ(ArchiveNames(src.Path(QStringLiteral("rel.Zip"))), QStringList{"a.txt"});
}

TEST_F(BackupJobTest, APasswordEncryptsAndTextsFollowTheLanguage) {
    language.Set(TextLanguage::English);
    src.Write(QStringLiteral("a.txt"), PackableText(2000));
    src.Write(QStringLiteral("b/c.txt"), PackableText(20, 'x'));
    // A trailing slash on the source must not change the entry names. The password contains
    // non-ASCII letters.
    Run(src.Path() + u'/', Target(), QString(), QStringLiteral("pw äö"));
    ExpectArchiveHolds(Target(), src, {}, QStringLiteral("pw äö"));
    // 7z must reject a wrong password, which shows that the entries are really encrypted.
    EXPECT_NE(RunCommand(QStringLiteral("7z t -pfalsch ") + Quoted(Target())), 0);
    // One English summary line only. 2000 + 20 gives "2.020", with the same thousands separator as
    // in German.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(
        lines[0].startsWith(QStringLiteral("  - 2 Files  of 2 with 2.020 Byte compressed to ")))
        << lines[0].toStdString();
}

// One pattern excludes files named *.TMP and *.bak, while the folder sub.bak is still entered. A
// folder link is neither followed nor counted, and a file link is stored.
TEST_F(BackupJobTest, TheFilterDecidesAndLinkedFoldersAreNotFollowed) {
    src.Write(QStringLiteral("a.txt"), "a");
    src.Write(QStringLiteral("B.TMP"), "b");
    src.Write(QStringLiteral("sub.bak/c.bak"), "c");
    src.Write(QStringLiteral("sub.bak/d.doc"), "d");
    // The "schleife" link points back to its own parent, so following it would loop without end.
    ASSERT_TRUE(QFile::link(src.Path(QStringLiteral("sub.bak")),
                            src.Path(QStringLiteral("sub.bak/schleife"))));
    ASSERT_TRUE(QFile::link(src.Path(QStringLiteral("a.txt")), src.Path(QStringLiteral("y.txt"))));
    const BackupOutcome out = Run(src.Path(), Target(), QStringLiteral("Nicht:*.TMP; *.bak"));
    // Three files are found: a.txt, sub.bak/d.doc and y.txt. The excluded files and the folder
    // link are not counted at all.
    EXPECT_EQ(out.FilesText, u"3");
    EXPECT_EQ(ArchiveNames(Target()), (QStringList{"a.txt", "sub.bak/d.doc", "y.txt"}));
}

TEST_F(BackupJobTest, UnreadableFilesAreMissingAndNotOneReadableKeepsTheOldArchive) {
    for (int i = 0; i < 10; ++i)
        src.Write(QStringLiteral("f%1.txt").arg(i), PackableText(100 + i));
    // ReadFault returning true makes the component fail that read. Here f3.txt and f7.txt fail.
    zip.ReadFault = [](const QString& path, qint64) {
        return path.endsWith(QStringLiteral("f3.txt")) || path.endsWith(QStringLiteral("f7.txt"));
    };
    // And a file below folders nested until the path is longer than the system allows.
    const QString deep = QStringLiteral("o").repeated(200);
    const QString removeDeep = QStringLiteral("rm -rf ") + src.Path(deep);
    // The deep tree is removed by shell, also when an ASSERT below ends the test early.
    const auto removed = qScopeGuard([&] { RunCommand(removeDeep); });
    ASSERT_EQ(
        RunCommand(QStringLiteral("cd %1 && for i in $(seq 21); do mkdir %2 && cd -P %2; done "
                                  "&& echo tief > tief.txt")
                       .arg(src.Path(), deep)),
        0);
    BackupOutcome out = Run(src.Path(), Target());
    ExpectArchiveHolds(Target(), src, {QStringLiteral("f3.txt"), QStringLiteral("f7.txt")});
    EXPECT_EQ(out.State, Result::Completed);
    // Eleven found (ten plus tief.txt), three not added: f3.txt, f7.txt and the deep file.
    EXPECT_EQ(out.FilesText, u"11-3");
    EXPECT_EQ(lines.count(QStringLiteral("  - Fehler beim hinzufügen von ") +
                          src.Path(QStringLiteral("f3.txt"))),
              1);
    // Only f3.txt and f7.txt get the add-failure line. The deep file is reported once as a skipped
    // entry instead.
    EXPECT_EQ(lines.filter(QStringLiteral("  - Fehler beim hinzufügen von ")).size(), 2);
    EXPECT_EQ(lines.filter(QStringLiteral("  - !! Überspringe ") + src.Path()).size(), 1);
    // The component says why, without a prefix.
    EXPECT_EQ(lines.filter(QStringLiteral("Lesefehler in ")).size(), 2);
    // Eight added of eleven. The byte figure covers all files found: 100+…+109 = 1045, plus 5 for
    // "tief\n", gives 1050.
    EXPECT_TRUE(lines.last().startsWith(QStringLiteral("  - 8 Dateien  von 11 mit 1.050 Byte")));
    // The deep tree goes before the second run so that run counts only the ten files.
    RunCommand(removeDeep); // the rest runs without it

    // The archive of the first run is kept to show that a failed run leaves it untouched.
    const QByteArray good = dst.Read(QStringLiteral("Daten.Zip"));
    lines.clear();
    // Every read fails, so not one file can be added.
    zip.ReadFault = [](const QString&, qint64) { return true; };
    out = Run(src.Path(), Target());
    EXPECT_EQ(out.State, Result::Failed);
    // Only the old archive remains, byte for byte, with no temporary file beside it.
    ExpectOnlyFile(dst, QStringLiteral("Daten.Zip"), good);
    EXPECT_EQ(lines.filter(QStringLiteral("  - Fehler beim hinzufügen von ")).size(), 10);
    // The failure line names the last file attempted right after "Backup:". Which f-file that is
    // depends on the walk order, so it is taken from CurrentFile.
    EXPECT_EQ(out.FailureLine, QStringLiteral("!!! BO, Backup:") + out.CurrentFile +
                                   QStringLiteral(" nach ") + Target() +
                                   QStringLiteral(" :Keine der 10 gefundenen Dateien konnte "
                                                  "gesichert werden, ") +
                                   Target() + QStringLiteral(" bleibt unverändert"));
    EXPECT_TRUE(out.CurrentFile.startsWith(src.Path() + QStringLiteral("/f")));
}

TEST_F(BackupJobTest, AnAbortKeepsTheOldArchiveAndAnAbortAfterTheCommitIsIgnored) {
    for (int i = 0; i < 5; ++i)
        src.Write(QStringLiteral("f%1.txt").arg(i), PackableText(300));
    dst.Write(QStringLiteral("Daten.Zip"), "letzte gute Sicherung");
    int reads = 0;
    zip.ReadFault = [&](const QString&, qint64) {
        // The third read asks the running job to stop, through the fixture's `job` pointer.
        if (++reads == 3) job->RequestAbort();
        return false;
    };
    BackupOutcome out = Run(src.Path(), Target());
    EXPECT_EQ(out.State, Result::Aborted);
    EXPECT_EQ(out.FilesText, u"5-2");
    // An aborted run restores nothing new: the old archive stays and no temporary file is left.
    ExpectOnlyFile(dst, QStringLiteral("Daten.Zip"), QByteArray("letzte gute Sicherung"));
    // The abort is reported as the run's last status line.
    EXPECT_EQ(lines.last(), u"  - Aktion durch Benutzer abgebrochen");

    // Second part: an abort requested from OnCommitted, after the archive is in place, is dropped
    // and the run counts as completed.
    zip.ReadFault = nullptr;
    BackupJob j(zip, language);
    j.Source = src.Path();
    j.Target = Target();
    j.OnCommitted = [&] { j.RequestAbort(); };
    out = j.Run();
    EXPECT_EQ(out.State, Result::Completed);
    // The request must also be cleared, so it cannot stop a later run.
    EXPECT_FALSE(j.AbortRequested());
    ExpectArchiveHolds(Target(), src);

    // The scan gives the window its turns too; an abort there is no run that found nothing.
    const QByteArray archive = dst.Read(QStringLiteral("Daten.Zip"));
    // Third part: events of kind Other come during the scan, and an abort there must be reported
    // as an abort.
    BackupJob scanning(zip, language);
    scanning.Source = src.Path();
    scanning.Target = Target();
    QStringList said;
    scanning.OnStatus = [&](const QString& t) { said << t; };
    scanning.OnProgress = [&](const TZMProgressDetails& d, qint64) {
        if (d.Kind == TZMProgressKind::Other) scanning.RequestAbort();
    };
    out = scanning.Run();
    EXPECT_EQ(out.State, Result::Aborted);
    EXPECT_EQ(dst.Read(QStringLiteral("Daten.Zip")), archive);
    // Only the abort text reaches OnStatus, not a "no file found" line.
    EXPECT_EQ(said, QStringList{QStringLiteral("Aktion durch Benutzer abgebrochen")});
}

// Each case fails before any file is read. The old archive stays "alt" and no line is sent.
TEST_F(BackupJobTest, FailuresNameTheirReasonAndKeepTheOldArchive) {
    dst.Write(QStringLiteral("Daten.Zip"), "alt");
    src.Write(QStringLiteral("a.txt"), "a");
    struct Case {
        QString source, target, filter, line;
    } cases[] = {
        {src.Path(), Target(), QStringLiteral("nur:*.txt"),
         QStringLiteral("!!! BO, Backup: nach ") + Target() +
             QStringLiteral(" :Filter nur:*.txt unbekannte Filterart")},
        {QString(), Target(), QString(),
         QStringLiteral("!!! BO, Backup: nach ") + Target() +
             QStringLiteral(" :Kein Quellverzeichnis angegeben")},
        {src.Path(), QString(), QString(),
         QStringLiteral("!!! BO, Backup: nach  :Keine Zieldatei angegeben")},
        {src.Path(QStringLiteral("fehlt")), Target(), QString(),
         QStringLiteral("!!! BO, Backup: nach ") + Target() + QStringLiteral(" :Verzeichnis ") +
             src.Path(QStringLiteral("fehlt/")) + QStringLiteral(" existiert nicht")},
        {src.Path(QStringLiteral("a.txt")), Target(), QString(),
         QStringLiteral("!!! BO, Backup: nach ") + Target() + QStringLiteral(" :Verzeichnis ") +
             src.Path(QStringLiteral("a.txt/")) + QStringLiteral(" kann nicht gelesen werden: ") +
             QString::fromLocal8Bit(std::strerror(ENOTDIR))},
    };
    // The same fixture runs all cases, so `lines` collects across them and is checked once at the
    // end.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        const BackupOutcome out = Run(c.source, c.target, c.filter);
        EXPECT_EQ(out.State, Result::Failed);
        EXPECT_EQ(out.FailureLine, c.line);
        ExpectOnlyFile(dst, QStringLiteral("Daten.Zip"), QByteArray("alt"));
    }
    // Failures are reported only through FailureLine, never through OnStatus or OnMessage.
    EXPECT_TRUE(lines.isEmpty()) << Lines();
}

// b.txt breaks off inside its entry. The run starts the archive over without it and still
// completes.
TEST_F(BackupJobTest, AFileBreakingOffMidEntryRestartsTheArchiveWithoutIt) {
    src.Write(QStringLiteral("a.txt"), "a");
    src.Write(QStringLiteral("b.txt"), PackableText(500));
    src.Write(QStringLiteral("c.txt"), PackableText(300));
    // With a limit of 10 bytes, both larger files are streamed in pieces, so the fault strikes
    // while the entry is partly written.
    zip.WholeReadLimit = 10; // streamed
    zip.ReadFault = [](const QString& path, qint64) { return path.endsWith("b.txt"); };
    const BackupOutcome out = Run(src.Path(), Target());
    EXPECT_EQ(out.State, Result::Completed);
    EXPECT_EQ(out.FilesText, u"3-1");
    EXPECT_TRUE(lines.contains(QStringLiteral("  - Fehler beim hinzufügen von ") +
                               src.Path(QStringLiteral("b.txt"))))
        << Lines();
    ExpectArchiveHolds(Target(), src, {QStringLiteral("b.txt")});
    // The abandoned attempt leaves no temporary archive behind.
    EXPECT_EQ(dst.Files(), QStringList{QStringLiteral("Daten.Zip")});
}

TEST_F(BackupJobTest, AWriteErrorEndsTheWalkWithOneLineAndKeepsTheOldArchive) {
    dst.Write(QStringLiteral("Daten.Zip"), "alt");
    // A plain file named "keinOrdner" is later used as the target's folder.
    dst.Write(QStringLiteral("keinOrdner"), "x");
    // Stored entries: the archive library keeps its compressor's memory when a write fails
    // inside a deflated entry, which the leak check would report.
    for (int i = 0; i < 8; ++i)
        src.Write(QStringLiteral("f%1.jpg").arg(i), Noise(100000, i));
    QStringList opened;
    // A read at offset 0 marks a file being opened, so `opened` lists the files the walk began.
    zip.ReadFault = [&](const QString& path, qint64 offset) {
        if (offset == 0) opened << path;
        return false;
    };
    // The folder of a drive that is not mounted, and a file where the folder should be: the
    // run stops before the first file and creates no folder.
    for (const QString& folder : {dst.Path(QStringLiteral("fehlt")), dst.Path("keinOrdner")}) {
        const QString target = folder + QStringLiteral("/Daten.Zip");
        const BackupOutcome out = Run(src.Path(), target);
        EXPECT_EQ(out.State, Result::Failed);
        EXPECT_EQ(out.FailureLine, QStringLiteral("!!! BO, Backup: nach ") + target +
                                       QStringLiteral(" :Zielordner ") + folder +
                                       QStringLiteral(" existiert nicht"));
    }
    // Neither missing-folder case opened a single file, so the check comes before the walk.
    EXPECT_TRUE(opened.isEmpty());

    // A disk that fills up: the file size limit makes the writes fail as a full disk does.
    // One file in flight, so what the walk read ahead of the failing entry stays countable.
    // With the read hook the archive is written in the run's thread; without it, on the
    // archive's own thread, where the error reaches the run a few files later.
    zip.MaxInFlight = 1;
    ::signal(SIGXFSZ, SIG_IGN);
    for (const bool hook : {true, false}) {
        SCOPED_TRACE(hook ? "written in the run's thread" : "written on the archive's thread");
        lines.clear();
        // The second pass drops the hook, so the archive is written on the component's own thread.
        if (!hook) zip.ReadFault = nullptr;
        // Only the soft limit is lowered, to 150000 bytes. Eight stored files of 100000 bytes
        // exceed it within the second file, and the saved limit is restored right after the run.
        rlimit saved{};
        ::getrlimit(RLIMIT_FSIZE, &saved);
        rlimit small = saved;
        small.rlim_cur = 150000;
        ::setrlimit(RLIMIT_FSIZE, &small);
        const BackupOutcome out = Run(src.Path(), Target());
        ::setrlimit(RLIMIT_FSIZE, &saved);
        EXPECT_EQ(out.State, Result::Failed);
        EXPECT_TRUE(out.FailureLine.startsWith(QStringLiteral("!!! BO, Backup: nach ") + Target() +
                                               QStringLiteral(" :")));
        EXPECT_TRUE(out.FailureLine.endsWith(QString::fromLocal8Bit(std::strerror(EFBIG))))
            << out.FailureLine.toStdString();
        if (hook) {
            // Fewer than four files were opened, so the walk stopped soon after the write failed.
            EXPECT_LT(opened.size(), 4); // the walk stopped at the error
        }
        EXPECT_TRUE(lines.isEmpty()) << Lines();
        // No temporary archive and no extra folder remain, and the old archive still reads "alt".
        EXPECT_EQ(dst.Files(),
                  (QStringList{QStringLiteral("Daten.Zip"), QStringLiteral("keinOrdner")}));
        EXPECT_EQ(dst.Read(QStringLiteral("Daten.Zip")), QByteArray("alt"));
    }
}

// Where the target is gone but its archive lies as generation 1, the new one takes its mode.
TEST_F(BackupJobTest, TheNewArchiveIsAsPrivateAsThePreviousOneMovedOn) {
    // QFile::permissions also reports the User flags for a file the test owns, so both sets are
    // listed for the comparison.
    const auto ownerOnly =
        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;
    src.Write(QStringLiteral("a.txt"), PackableText(300));
    ASSERT_EQ(Run(src.Path(), Target()).State, Result::Completed);
    QFile::setPermissions(Target(), ownerOnly);
    // After the rename, the target is missing and the previous archive lies as generation 1.
    ASSERT_TRUE(QFile::rename(Target(), dst.Path(QStringLiteral("Daten1.Zip"))));
    ASSERT_EQ(Run(src.Path(), Target()).State, Result::Completed);
    EXPECT_EQ(QFile::permissions(Target()), ownerOnly);
}

// The temporary archive is owner-only while it is written; the archive takes its final mode
// at the rename: the previous archive's, or that of any new file.
TEST_F(BackupJobTest, TheTemporaryArchiveIsOwnerOnlyUntilItIsInPlace) {
    // Each case gives the previous archive's mode (or none), whether a password is set, and the
    // mode expected after the rename.
    struct Case {
        const char* what;
        int previous; // mode of the archive replaced; -1: none
        bool password;
        unsigned final;
    };
    // With umask 022 a new file gets 0644. A password makes the result 0600 even where the old
    // archive was readable by others.
    const Case cases[] = {{"new archive", -1, false, 0644},
                          {"new encrypted archive", -1, true, 0600},
                          {"owner-only archive", 0600, false, 0600},
                          {"group-readable archive", 0640, false, 0640},
                          {"readable archive, now encrypted", 0644, true, 0600}};
    // A fixed umask makes the mode of a new file predictable: 0644.
    const mode_t oldMask = ::umask(022);
    src.Write(QStringLiteral("geheim.txt"), PackableText(300));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with no target, so nothing carries over from the case before.
        QFile::remove(Target());
        if (c.previous >= 0) {
            // The placeholder gets the case's mode before the run replaces it.
            dst.Write(QStringLiteral("Daten.Zip"), "alt");
            ::chmod(QFile::encodeName(Target()).constData(), mode_t(c.previous));
        }
        unsigned during = 0;
        // The mode is sampled at the first entry, while the temporary archive is being written.
        atFirstFile = [&] { during = FileMode(TZipComponent::TempFileName(Target())); };
        ASSERT_EQ(
            Run(src.Path(), Target(), {}, c.password ? QStringLiteral("pw") : QString()).State,
            Result::Completed);
        EXPECT_EQ(during, 0600u);
        EXPECT_EQ(FileMode(Target()), c.final);
    }
    ::umask(oldMask);
}

// A run over an empty folder completes with zero counts and leaves the old archive as it was.
TEST_F(BackupJobTest, AnEmptyFolderCompletesWithZeroAndKeepsTheArchive) {
    dst.Write(QStringLiteral("Daten.Zip"), "alt");
    // Temporary archives of ended runs go; one of a process that still runs stays.
    dst.Write(QStringLiteral("Daten.Zip.part"), "Rest einer älteren Version");
    // The number of a process that has ended marks the leftover of a crashed run.
    dst.Write(QStringLiteral("Daten.Zip.%1.part").arg(EndedProcessId()), "Rest eines Absturzes");
    // Process 1 always exists on Linux, so this file belongs to a live process and must stay.
    dst.Write(QStringLiteral("Daten.Zip.1.part"), "läuft noch");
    src.MakeDir(QStringLiteral("leer"));
    const BackupOutcome out = Run(src.Path(QStringLiteral("leer")), Target());
    EXPECT_EQ(out.State, Result::Completed);
    EXPECT_EQ(out.FilesText, u"0");
    EXPECT_EQ(out.Bytes, 0);
    // No archive is written, so ArchiveSize stays 0.
    EXPECT_EQ(out.ArchiveSize, 0);
    EXPECT_EQ(dst.Files(),
              (QStringList{QStringLiteral("Daten.Zip"), QStringLiteral("Daten.Zip.1.part")}));
    EXPECT_EQ(dst.Read(QStringLiteral("Daten.Zip")), QByteArray("alt"));
    // The only line names the source with its trailing slash and says the target is unchanged.
    EXPECT_EQ(lines, QStringList{QStringLiteral("  - Keine Datei gefunden in ") +
                                 src.Path(QStringLiteral("leer/, ")) + Target() +
                                 QStringLiteral(" bleibt unverändert")});
}

// The run leaves out the target and its own generation and temporary names in the source folder
// root. Other names that only look similar, and any such name in a subfolder, are kept.
TEST_F(BackupJobTest, TheActionsOwnArchivesBelowTheSourceAreLeftOut) {
    src.Write(QStringLiteral("brief.txt"), "b");
    src.Write(QStringLiteral("Daten.txt"), "t");
    // Each of these differs from the action's names, by letter case, a leading zero, a missing
    // number, a non-numeric part or the folder, and must be backed up.
    for (const char* user : {"Daten01.Zip", "Daten1.zip", "DatenKW.Zip", "Daten.Zip.x.part"})
        src.Write(QString::fromLatin1(user), "u");
    src.Write(QStringLiteral("sub/Daten1.Zip"), "another folder's");
    for (const char* own : {"Daten1.Zip", "Daten12.Zip", "DatenKW7.Zip", "DatenMon2.Zip",
                            "DatenMon2.Zip.tmp", "Daten.Zip.1.part"})
        src.Write(QString::fromLatin1(own), "own");
    // A link to the source folder lets the third run reach the same files under another path.
    const QString link = dst.Path(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(src.Path(), link));
    const QStringList kept = {"Daten.Zip.x.part", "Daten.txt", "Daten01.Zip",   "Daten1.zip",
                              "DatenKW.Zip",      "brief.txt", "sub/Daten1.Zip"};
    // Run twice, so the first archive lies in the source; also through a link to the source.
    for (const QString& source : {src.Path(), src.Path(), link}) {
        const BackupOutcome out = Run(source, src.Path(QStringLiteral("Daten.Zip")));
        // Seven found: the left-out names are not even counted.
        EXPECT_EQ(out.FilesText, u"7");
        EXPECT_EQ(ArchiveNames(src.Path(QStringLiteral("Daten.Zip"))), kept);
    }
}

// Also: the archive's worker runs at the lowest priority, the caller does not, and no lowered
// thread outlives the run.
TEST_F(BackupJobTest, OnOneLoweredWorkerEntriesKeepTheWalkOrderAndOutcomesTheirFiles) {
    // On Linux, PRIO_PROCESS with id 0 reads the nice value of the calling thread.
    const int own = ::getpriority(PRIO_PROCESS, 0);
    QList<int> during;
    // The caller's own nice value is appended last, so takeLast separates it from the thread list.
    atFirstFile = [&] { during = ThreadNiceValues() << ::getpriority(PRIO_PROCESS, 0); };
    // 30 files spread over four folders, sized 200 to 1650 bytes.
    for (int i = 0; i < 30; ++i)
        src.Write(QStringLiteral("d%1/f%2.txt").arg(i % 4).arg(i),
                  PackableText(200 + i * 50, char('a' + i % 20)));
    // 300 KiB in 64 KiB pieces gives five pieces for one entry.
    src.Write(QStringLiteral("d1/gross.log"), PackableText(300 * 1024, 'g')); // several pieces
    // A dangling link is found but cannot be added.
    ASSERT_TRUE(QFile::link(src.Path(QStringLiteral("weg")), src.Path(QStringLiteral("d2/link"))));
    zip.Threads = 1;
    zip.MaxInFlight = 3; // the bound is reached again and again
    zip.PieceSize = 64 * 1024;
    const BackupOutcome out = Run(src.Path(), Target());

    // A process already at nice 19 cannot show a lowered worker, so the priority checks are
    // skipped.
    if (own < 19) {
        ASSERT_FALSE(during.isEmpty());
        EXPECT_EQ(during.takeLast(), own);
        EXPECT_TRUE(during.contains(19)) << "no lowered worker";
        EXPECT_FALSE(ThreadNiceValues().contains(19)) << "a lowered thread outlived the run";
    }
    EXPECT_EQ(out.State, Result::Completed);
    // 30 files, gross.log and the link make 32 found. The link is the one not added.
    EXPECT_EQ(out.FilesText, u"32-1");
    EXPECT_EQ(lines.filter(QStringLiteral("  - Fehler beim hinzufügen von ")),
              QStringList{QStringLiteral("  - Fehler beim hinzufügen von ") +
                          src.Path(QStringLiteral("d2/link"))});
    // Progress reaches the run's total bytes, with the worker and the bound on files in flight.
    EXPECT_EQ(farthest, out.Bytes);
    ExpectArchiveHolds(Target(), src, {QStringLiteral("d2/link")});
    // The dangling link is listed by WalkOrder but not archived, so it is dropped from the
    // expected order.
    QStringList expected = WalkOrder(src.Path());
    expected.removeAll(QStringLiteral("d2/link"));
    TZipReader reader;
    ASSERT_TRUE(reader.Open(Target()));
    QStringList names;
    for (int i = 0; i < reader.Count(); ++i)
        names << reader.Entry(i).Name;
    EXPECT_EQ(names, expected);
}

// The expected scales fit the ceiling of total/1000, at least 1; for example 3006 → 4 and 1001 →
// 2.
TEST(ProgressBar, ScaleKeepsTheBarBelowAThousandStepsAndThePositionInRange) {
    struct Case {
        qint64 total, scale;
    } scales[] = {{0, 1},    {999, 1},        {1000, 1},      {1001, 2},
                  {3006, 4}, {5000000, 5000}, {2500000, 2500}};
    for (const Case& c : scales)
        EXPECT_EQ(ProgressScaleFor(c.total), c.scale) << c.total;
    // Four GiB does not fit in 32 bits. 4294967296 / 5000000 = 858.99, truncated to 858.
    EXPECT_EQ(ProgressBarPosition((qint64(3) << 30) + (qint64(1) << 30), 5000000, 1000), 858);
    // A position far past the end is clamped to the maximum of 1000.
    EXPECT_EQ(ProgressBarPosition(qint64(1) << 40, 5000000, 1000), 1000);
    // A negative position is clamped to 0.
    EXPECT_EQ(ProgressBarPosition(-5, 1, 1000), 0);
    // A scale of 0 leaves the position unscaled: 7 stays 7.
    EXPECT_EQ(ProgressBarPosition(7, 0, 1000), 7);
}

} // namespace
