// The restore's archive reader against archives written by other tools, good and hostile.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QtEndian>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include "Archives.h"
#include "SafeFile.h"
#include "TestFolder.h"
#include "ZipDirectory.h"
#include "ZipReader.h"
#include "ZipWriter.h"

namespace {

// Seeded, so every run gets the same bytes. Random bytes hardly compress, which keeps an offset
// into an entry's data inside its compressed bytes.
QByteArray randomBytes(int n, quint32 seed) {
    QRandomGenerator gen(seed);
    QByteArray b(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i)
        b[i] = char(gen.bounded(256));
    return b;
}

// Every file below root, hidden ones included. Folders themselves are not listed, so a tree of
// empty folders gives an empty list.
QStringList filesBelow(const QString& root) {
    QStringList out;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next();
    return out;
}

// A reader that keeps its messages and their kinds.
struct Reader {
    TZipReader r;
    QStringList messages;
    QList<TZipReaderMessageKind> kinds;
    Reader() {
        // Each message and its kind are added together, so index i of messages and index i of
        // kinds always belong to the same report.
        r.OnMessage = [this](TZipReaderMessageKind k, const QString& m) {
            messages << m;
            kinds << k;
        };
    }
    // All messages joined into one text for a failing assertion's output.
    std::string all() const { return messages.join(u'\n').toStdString(); }
    // True when any message contains part as a substring.
    bool said(const QString& part) const {
        return std::any_of(messages.begin(), messages.end(),
                           [&](const QString& m) { return m.contains(part); });
    }
};

// Every path below a folder, folders included, with each file's contents.
QMap<QString, QByteArray> snapshot(const QString& root) {
    // Keys are relative paths, with folders ending in '/'. A link is stored as "link:" plus its
    // target, an unreadable file as "?".
    QMap<QString, QByteArray> out;
    QDir dir(root);
    const auto infos = dir.entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& fi : infos) {
        // Links are checked before isDir(), which follows links; this keeps the walk from going
        // down into a linked folder.
        if (fi.isSymLink()) {
            out.insert(fi.fileName(), "link:" + fi.symLinkTarget().toUtf8());
        } else if (fi.isDir()) {
            out.insert(fi.fileName() + u'/', {});
            // The sub-folder's own keys get the folder's name as a prefix.
            const auto sub = snapshot(fi.filePath());
            for (auto it = sub.begin(); it != sub.end(); ++it)
                out.insert(fi.fileName() + u'/' + it.key(), it.value());
        } else {
            QFile f(fi.filePath());
            out.insert(fi.fileName(), f.open(QIODevice::ReadOnly) ? f.readAll() : "?");
        }
    }
    return out;
}

// A source tree with sub-folders, an empty file and dates on even seconds.
struct Source {
    TestFolder t;
    // 22 seconds is even. DOS times have two-second steps, so only an even second comes back
    // exactly from an archive.
    QDateTime when = QDateTime(QDate(2012, 11, 17), QTime(14, 3, 22));
    QMap<QString, QByteArray> files;
    Source() {
        // Four files: 5000 bytes of 'a' that compress well, 70,000 random bytes that don't, a file
        // two folders down, and an empty file.
        files.insert(QStringLiteral("a.txt"), QByteArray(5000, 'a'));
        files.insert(QStringLiteral("sub/b.bin"), randomBytes(70000, 1));
        files.insert(QStringLiteral("sub/deeper/c.txt"), "c");
        files.insert(QStringLiteral("empty.dat"), QByteArray());
        for (auto it = files.begin(); it != files.end(); ++it) {
            // Dated after writing: a date set before the file is flushed would not hold.
            QFile f(t.Write(QStringLiteral("src/") + it.key(), it.value()));
            // The file is opened without truncating it, so its modification time can be set.
            f.open(QIODevice::ReadWrite);
            f.setFileTime(when, QFileDevice::FileModificationTime);
        }
    }
    // Runs zip inside src so entry names are relative to it, with options placed before the
    // archive's name. A failing exit code is reported with zip's output, but the path is still
    // returned.
    QString Zip(const QString& name, const QString& options = {}) {
        const QString archive = t.Path(name);
        QString out;
        const int rc =
            RunCommand(QStringLiteral("cd %1 && zip -q -r %2 %3 .")
                           .arg(Quoted(t.Path(QStringLiteral("src"))), options, Quoted(archive)),
                       &out);
        EXPECT_EQ(rc, 0) << out.toStdString();
        return archive;
    }
};

// Each source file must exist under dest with the same bytes and the source's modification date.
// An ASSERT stops at the first missing file.
void expectRestored(const Source& s, const QString& dest) {
    for (auto it = s.files.begin(); it != s.files.end(); ++it) {
        QFile f(dest + u'/' + it.key());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << it.key().toStdString();
        EXPECT_EQ(f.readAll(), it.value()) << it.key().toStdString();
        EXPECT_EQ(QFileInfo(f).lastModified(), s.when) << it.key().toStdString();
    }
}

// Writes an archive with python's zipfile; entries are (name, data[, external attr[, host[,
// extra field[, date and time]]]]), made on Unix unless a host is given (0: MS-DOS).
QString pythonZip(const TestFolder& t, const QString& name, const QString& entries) {
    // The Python script is written into the test folder next to the archive.
    const QString script = t.Path(QStringLiteral("make.py"));
    QFile f(script);
    // The script stores ASCII names as they are, marks UTF-8 names with flag 0x800, and stores
    // names with undecodable bytes raw, without the flag. Each entry gets the date 2012-11-17
    // 14:03:22 unless e[5] gives one. e[2] makes the entry a Unix one with that mode in the top 16
    // bits of its external attribute, and e[6] picks the compression, deflate by default.
    f.open(QIODevice::WriteOnly);
    // u(b'...') gives a name by its bytes, stored as they are and without the UTF-8 flag.
    f.write(QStringLiteral("import zipfile, sys\n"
                           "u = lambda b: b.decode('utf-8', 'surrogateescape')\n"
                           "def names(i):\n"
                           "    try: return i.filename.encode('ascii'), i.flag_bits\n"
                           "    except UnicodeEncodeError: pass\n"
                           "    try: return i.filename.encode('utf-8'), i.flag_bits | 0x800\n"
                           "    except UnicodeEncodeError: pass\n"
                           "    return i.filename.encode('utf-8', 'surrogateescape'), i.flag_bits\n"
                           "zipfile.ZipInfo._encodeFilenameFlags = names\n"
                           "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n"
                           "for e in %1:\n"
                           "    i = zipfile.ZipInfo(e[0], (2012, 11, 17, 14, 3, 22))\n"
                           "    if len(e) > 2:\n"
                           "        i.create_system = 3\n"
                           "        i.external_attr = e[2] << 16\n"
                           "    if len(e) > 3: i.create_system = e[3]\n"
                           "    if len(e) > 4: i.extra = e[4]\n"
                           "    if len(e) > 5: i.date_time = e[5]\n"
                           "    i.compress_type = e[6] if len(e) > 6 else zipfile.ZIP_DEFLATED\n"
                           "    z.writestr(i, e[1])\n"
                           "z.close()\n")
                .arg(entries)
                .toUtf8());
    f.close();
    // The entries text is put into the script as a Python expression, so callers may write list
    // comprehensions.
    const QString archive = t.Path(name);
    QString out;
    // A failing run is reported with Python's output, but the path is returned all the same.
    EXPECT_EQ(
        RunCommand(QStringLiteral("python3 %1 %2").arg(Quoted(script), Quoted(archive)), &out), 0)
        << out.toStdString();
    return archive;
}

// Writes the entries with pythonZip and opens the archive.
bool openPython(Reader& rd, const TestFolder& t, const QString& entries,
                const QString& name = QStringLiteral("d.zip")) {
    // Returns Open's result, so callers can ASSERT on it.
    return rd.r.Open(pythonZip(t, name, entries));
}

} // namespace

TEST(ZipReader, ListsEntriesWithSizesDatesAndFolders) {
    Source s;
    Reader rd;
    ASSERT_TRUE(rd.r.Open(s.Zip(QStringLiteral("d.zip"))));
    // Entries are keyed by name, so the checks do not depend on the order zip wrote them in.
    QMap<QString, ZipEntry> byName;
    for (int i = 0; i < rd.r.Count(); ++i)
        byName.insert(rd.r.Entry(i).Name, rd.r.Entry(i));
    for (auto it = s.files.begin(); it != s.files.end(); ++it) {
        ASSERT_TRUE(byName.contains(it.key())) << it.key().toStdString();
        const ZipEntry& e = byName[it.key()];
        EXPECT_EQ(e.UnpackedSize, it.value().size());
        // The dates come back exactly because the source's times are on even seconds.
        EXPECT_EQ(e.DateTime(), s.when);
        EXPECT_FALSE(e.IsDir);
        EXPECT_FALSE(e.Encrypted);
    }
    // 5000 equal bytes deflate to far fewer than 5000.
    EXPECT_LT(byName[QStringLiteral("a.txt")].PackedSize, 5000);
    // zip -r also stores each folder as its own entry, named with a trailing slash.
    EXPECT_TRUE(byName[QStringLiteral("sub/")].IsDir);
}

TEST(ZipReader, ExtractsAllOrNamedEntriesIntoTheirFoldersAndOverwrites) {
    Source s;
    const QString archive = s.Zip(QStringLiteral("d.zip"));
    Reader rd;
    ASSERT_TRUE(rd.r.Open(archive));
    // The count of 4 covers a.txt, sub/b.bin, sub/deeper/c.txt and empty.dat. The folder entries
    // sub/ and sub/deeper/ do not count.
    const QString all = s.t.Path(QStringLiteral("all"));
    // Folders count as created, not as extracted files.
    EXPECT_EQ(rd.r.Extract(all), 4);
    expectRestored(s, all);
    EXPECT_TRUE(rd.messages.isEmpty()) << rd.all();

    const QString some = s.t.Path(QStringLiteral("some"));
    // The old file is longer than the new one, so it must be truncated. Without that, the file
    // would read "cld and longer" instead of "c".
    s.t.Write(QStringLiteral("some/sub/deeper/c.txt"), "old and longer");
    // Only the two named entries are written, and the count says so.
    EXPECT_EQ(rd.r.Extract(some, {QStringLiteral("sub/deeper/c.txt"), QStringLiteral("empty.dat")}),
              2);
    EXPECT_EQ(s.t.Files(QStringLiteral("some")),
              QStringList({QStringLiteral("empty.dat"), QStringLiteral("sub/deeper/c.txt")}));
    EXPECT_EQ(s.t.Read(QStringLiteral("some/sub/deeper/c.txt")), "c");

    // A name that is not in the archive extracts nothing and is named in a message.
    EXPECT_EQ(rd.r.Extract(some, {QStringLiteral("nicht/da.txt")}), 0);
    EXPECT_TRUE(rd.said(QStringLiteral("nicht/da.txt")));
}

TEST(ZipReader, TraditionalAndAesPasswords) {
    Source s;
    // zip -P writes traditional encryption, and 7z with -mem=AES256 writes AES. Both archives go
    // through the same checks below.
    const QString trad = s.Zip(QStringLiteral("trad.zip"), QStringLiteral("-P geheim"));
    const QString aes = s.t.Path(QStringLiteral("aes.zip"));
    QString out;
    ASSERT_EQ(RunCommand(QStringLiteral("cd %1 && 7z a -tzip -mem=AES256 -pgeheim %2 . >/dev/null")
                             .arg(Quoted(s.t.Path(QStringLiteral("src"))), Quoted(aes)),
                         &out),
              0)
        << out.toStdString();
    for (const QString& archive : {trad, aes}) {
        SCOPED_TRACE(archive.toStdString());
        Reader rd;
        ASSERT_TRUE(rd.r.Open(archive));
        // The first entry 7z writes may be a folder, which is not encrypted.
        EXPECT_TRUE(rd.r.Entry(0).Encrypted || rd.r.Entry(0).IsDir);

        rd.r.Password = QStringLiteral("geheim");
        const QString good = archive + QStringLiteral(".good");
        EXPECT_EQ(rd.r.Extract(good), 4) << rd.all();
        expectRestored(s, good);

        // Without or with a wrong password nothing is written, and one line says why.
        rd.r.Password.clear();
        const QString none = archive + QStringLiteral(".none");
        EXPECT_EQ(rd.r.Extract(none), 0);
        // Exactly one line: the good extraction gave no messages, and the four skipped files are
        // reported in one line instead of one each.
        EXPECT_EQ(rd.messages, QStringList{u"4 verschlüsselte Datei(en) nicht entpackt: "
                                           u"kein Passwort"_qs});
        rd.r.Password = QStringLiteral("falsch");
        const QString wrong = archive + QStringLiteral(".wrong");
        // A wrong traditional password may pass its one-byte check; the checksum then fails
        // (and an empty file, which has nothing to check, comes out right).
        EXPECT_LE(rd.r.Extract(wrong), 1);
        EXPECT_TRUE(rd.messages.last().endsWith(
            QStringLiteral(" verschlüsselte Datei(en) nicht entpackt: falsches Passwort")))
            << rd.all();
        // The archive's own password, asked for once, serves the rest.
        Reader asked;
        // A new reader without a Password, so the extraction has to ask for it.
        ASSERT_TRUE(asked.r.Open(archive));
        int questions = 0;
        asked.r.AskPassword = [&] {
            ++questions;
            return std::optional(u"geheim"_qs);
        };
        const QString into = archive + QStringLiteral(".asked");
        EXPECT_EQ(asked.r.Extract(into), 4) << asked.all();
        // The password is asked for once for the whole archive, not once per entry.
        EXPECT_EQ(questions, 1);
        expectRestored(s, into);
        // A flipped byte in an entry's data is caught (checksum or authentication code).
        const QString damaged = QFileInfo(archive).baseName() + QStringLiteral(".damaged");
        QByteArray bytes = s.t.Read(QFileInfo(archive).fileName());
        // Skips the 9 characters of "sub/b.bin" where the name first appears and goes 40,000 bytes
        // further, well inside that entry's 70,000 random bytes.
        const qsizetype at = bytes.indexOf("sub/b.bin") + 9 + 40000;
        ASSERT_GT(bytes.size(), at);
        // Flips the lowest bit of that one byte.
        bytes[at] = char(bytes[at] ^ 0x01);
        Reader broken;
        ASSERT_TRUE(broken.r.Open(s.t.Write(damaged + QStringLiteral(".zip"), bytes)));
        broken.r.Password = QStringLiteral("geheim");
        // Three of the four files come out; sub/b.bin is not written at all.
        EXPECT_EQ(broken.r.Extract(s.t.Path(damaged)), 3);
        EXPECT_FALSE(s.t.Exists(damaged + QStringLiteral("/sub/b.bin")));
        EXPECT_TRUE(broken.said(QStringLiteral("Fehler beim Entpacken von sub/b.bin")))
            << broken.all();
        // Past the password check, a failing AES entry is as likely damaged.
        EXPECT_TRUE(broken.said(
            archive == aes ? QStringLiteral("(falsches Passwort oder beschädigter Eintrag)")
                           : QStringLiteral("(falsches Passwort?)")))
            << broken.all();
        // Without a password nothing was written. With the wrong one, at most empty.dat was, since
        // it has no data to check.
        EXPECT_TRUE(filesBelow(none).isEmpty());
        const QStringList wrongFiles = filesBelow(wrong);
        EXPECT_TRUE(wrongFiles.isEmpty() ||
                    wrongFiles == QStringList({wrong + QStringLiteral("/empty.dat")}));
    }
}

TEST(ZipReader, HostileNamesWriteNothingOutsideTheTarget) {
    TestFolder t;
    t.Write(QStringLiteral("outside/keep.txt"), "keep");
    Reader rd;
    // "\\\\" in this C++ text becomes one backslash in the Python name. Entries given host 0 come
    // from MS-DOS, where the backslash separates folders; entries with a Unix mode keep it as part
    // of the name.
    ASSERT_TRUE(openPython(
        rd, t,
        QStringLiteral("[('../evil', b'x'), ('..\\\\evil2', b'x', 0, 0), ('/etc/x', b'x'), "
                       "('C:\\\\x', b'x'), ('c:/y', b'x'), ('a/../../evil3', b'x'), "
                       "('good/./ok.txt', b'ok'), ('dir\\\\win.txt', b'win', 0, 0), "
                       // Made on Unix, a backslash is part of the file's name.
                       "('back\\\\slash.txt', b'unix', 0o100644), "
                       "('back/slash.txt', b'folder'), ('..\\\\x', b'dots', 0o100644)]")));
    // The target is made after the archive, so the "before" snapshot already contains it, the
    // script and the archive.
    const QString target = t.MakeDir(QStringLiteral("outside/target"));
    const auto before = snapshot(t.Path());
    // Five entries are written: good/./ok.txt, dir\win.txt, back\slash.txt, back/slash.txt and
    // ..\x. The six other names are skipped.
    EXPECT_EQ(rd.r.Extract(target), 5);

    // Each expected new path is taken out of the snapshot. What is left must equal the snapshot
    // from before, so nothing else appeared or changed anywhere in the test folder.
    auto after = snapshot(t.Path());
    EXPECT_EQ(after.take(QStringLiteral("outside/target/good/")), QByteArray());
    EXPECT_EQ(after.take(QStringLiteral("outside/target/good/ok.txt")), "ok");
    EXPECT_EQ(after.take(QStringLiteral("outside/target/dir/")), QByteArray());
    EXPECT_EQ(after.take(QStringLiteral("outside/target/dir/win.txt")), "win");
    // From a Unix entry, the backslash stays inside the file's name.
    EXPECT_EQ(after.take(QStringLiteral("outside/target/back\\slash.txt")), "unix");
    EXPECT_EQ(after.take(QStringLiteral("outside/target/back/")), QByteArray());
    EXPECT_EQ(after.take(QStringLiteral("outside/target/back/slash.txt")), "folder");
    // From a Unix entry, "..\x" is one plain name in the target, not a step up.
    EXPECT_EQ(after.take(QStringLiteral("outside/target/..\\x")), "dots");
    EXPECT_EQ(after, before);
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/etc/x")));
    // Each refused name gets its own skip line.
    for (const char* name : {"../evil", "..\\evil2", "/etc/x", "C:\\x", "c:/y", "a/../../evil3"})
        EXPECT_TRUE(rd.said(QStringLiteral("Überspringe ") + QString::fromUtf8(name) +
                            QStringLiteral(": Pfad außerhalb")))
            << name;
}

// Names that are not UTF-8 keep every protection of the restore, and a name this file system
// cannot hold is named, escaped, in its line.
TEST(ZipReader, RawNamesKeepTheProtectionsAndAreNamedEscaped) {
    TestFolder t;
    Reader rd;
    // u(b'...') gives each name by its raw bytes. There are two names that climb out, a link (mode
    // 0o120777), a name whose last part is 300 bytes long, and one good entry.
    ASSERT_TRUE(
        openPython(rd, t,
                   QStringLiteral("[(u(b'../\\xff'), b'x'), (u(b'\\xff/../../evil'), b'x'), "
                                  "(u(b'\\xfelink'), b'/etc', 0o120777), "
                                  "(u(b'\\xff\\xfedir/' + b'\\xff' * 300), b'long'), "
                                  "(u(b'\\xff\\xfedir/ok'), b'ok')]")));
    const QString target = t.MakeDir(QStringLiteral("target"));
    // Only the good entry is written: two names leave the target, one is a link, and the file
    // system refuses the 300-byte name part.
    EXPECT_EQ(rd.r.Extract(target), 1);
    // FileBytes keys are raw bytes, so the folder name that is not UTF-8 can be compared exactly.
    EXPECT_EQ(t.FileBytes(QStringLiteral("target")).keys(), QList<QByteArray>{"\xFF\xFE"
                                                                              "dir/ok"});
    EXPECT_FALSE(t.Exists(QStringLiteral("evil")));
    // Undecodable bytes appear in messages as \xHH escapes.
    for (const char* line :
         {"Überspringe ../\\xFF: Pfad außerhalb", "Überspringe \\xFF/../../evil: Pfad außerhalb",
          "Überspringe \\xFElink: symbolische Verknüpfung"})
        EXPECT_TRUE(rd.said(QString::fromUtf8(line))) << line;
    // The write error names the full target path with the escaped name, followed by the C
    // library's text for ENAMETOOLONG.
    EXPECT_TRUE(rd.said(QStringLiteral("Fehler beim Schreiben von ") + target +
                        QStringLiteral("/\\xFF\\xFEdir/") + QStringLiteral("\\xFF").repeated(300) +
                        QStringLiteral(": ") +
                        QString::fromLocal8Bit(std::strerror(ENAMETOOLONG))));
}

TEST(ZipReader, FilesGetThePermissionsTheyWereBackedUpWith) {
    TestFolder t;
    // Replacing a file takes the archive's permissions, not the old file's.
    t.Write(QStringLiteral("target/geheim.key"), "alt");
    // The old file has mode 0604 (owner read and write, others read). The restore must leave 0600,
    // without the others' read.
    QFile::setPermissions(t.Path(QStringLiteral("target/geheim.key")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    Reader rd;
    // nurlesen has mode 0o444 without any file-type bits and is still restored as a plain file.
    ASSERT_TRUE(openPython(
        rd, t,
        QStringLiteral("[(u(b'geheim.key'), b'k', 0o100600), (u(b'bin/start'), b'#!', 0o100755), "
                       "(u(b'nurlesen'), b'r', 0o444)]")));
    EXPECT_EQ(rd.r.Extract(t.Path(QStringLiteral("target"))), 3);
    // The umask can only be read by setting it, so it is set to 0 and put straight back.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // The permission bits of a restored file, read with stat.
    const auto mode = [&](const char* name) {
        struct stat st {};
        ::stat(
            QFile::encodeName(t.Path(QStringLiteral("target/") + QLatin1String(name))).constData(),
            &st);
        return int(st.st_mode & 0777);
    };
    // Each file gets the archive's mode with the umask bits cleared; with umask 027, for example,
    // 0755 would become 0750.
    EXPECT_EQ(mode("geheim.key"), 0600 & ~mask);
    EXPECT_EQ(mode("bin/start"), 0755 & ~mask);
    EXPECT_EQ(mode("nurlesen"), 0444 & ~mask);
    EXPECT_EQ(t.Read(QStringLiteral("target/geheim.key")), "k");
}

TEST(ZipReader, NoLinksCreatedNorFollowed) {
    TestFolder t;
    Reader rd;
    // The entries are a link to /etc, a file through that link, a file through a link placed in
    // the target beforehand, and a plain file where a link already sits.
    ASSERT_TRUE(
        openPython(rd, t,
                   QStringLiteral("[('link', b'/etc', 0o120777), ('link/passwd', b'x'), "
                                  "('planted/f.txt', b'x'), ('plain.txt', b'p', 0o100644)]")));
    const QString target = t.MakeDir(QStringLiteral("target"));
    const QString outside = t.MakeDir(QStringLiteral("outside"));
    // planted is a link inside the target to a folder outside it.
    ASSERT_TRUE(QFile::link(outside, target + QStringLiteral("/planted")));
    const QString victim = t.Write(QStringLiteral("victim.txt"), "unchanged");
    // plain.txt in the target is a link to a file outside it.
    ASSERT_TRUE(QFile::link(victim, target + QStringLiteral("/plain.txt")));
    // IsLink comes from the Unix link mode 0o120777 in the entry's external attribute.
    EXPECT_TRUE(rd.r.Entry(0).IsLink);
    EXPECT_EQ(rd.r.Extract(target), 2); // plain.txt and link/passwd as a real folder
    // link was made as a real folder to hold link/passwd, not as a link.
    EXPECT_FALSE(QFileInfo(target + QStringLiteral("/link")).isSymLink());
    EXPECT_EQ(t.Read(QStringLiteral("target/link/passwd")), "x");
    // A link where a file is restored is replaced, not written through.
    EXPECT_EQ(t.Read(QStringLiteral("target/plain.txt")), "p");
    // The link was replaced by a real file; the file it pointed to is checked next.
    EXPECT_FALSE(QFileInfo(target + QStringLiteral("/plain.txt")).isSymLink());
    EXPECT_EQ(t.Read(QStringLiteral("victim.txt")), "unchanged");
    // Nothing was written through planted into the folder outside.
    EXPECT_TRUE(QDir(outside).isEmpty());
    EXPECT_TRUE(rd.said(QStringLiteral("Überspringe link: symbolische Verknüpfung")));
    EXPECT_TRUE(rd.said(QStringLiteral("Überspringe planted/f.txt: Verknüpfung im Zielpfad")));
}

TEST(ZipReader, DamagedOrOversizedEntryLeavesTheOldFile) {
    TestFolder t;
    // 20,000 random bytes stay about that long when deflated, so a byte 10,000 in lies inside
    // data.bin's data.
    const QByteArray data = randomBytes(20000, 7);
    QString archive =
        pythonZip(t, QStringLiteral("d.zip"),
                  QStringLiteral("[('first.txt', b'1'), ('data.bin', open(%1,'rb').read()), "
                                 "('big.txt', b'A' * 100000)]")
                      .arg(Quoted(t.Write(QStringLiteral("data.in"), data))));
    // Flip one byte in the middle of data.bin's compressed bytes; declare big.txt as 10 bytes.
    QFile f(archive);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray zip = f.readAll();
    // The first match is in the local header. Since pythonZip writes no extra field here, the data
    // starts right after the 8-byte name.
    const qsizetype local = zip.indexOf("data.bin");
    ASSERT_GT(local, 0);
    // XOR with 0x55 changes four bits of that byte.
    zip[local + 8 + 10000] = char(zip[local + 8 + 10000] ^ 0x55);
    // Unpacked size field of big.txt's local (30-byte) and central (46-byte) headers.
    const auto declareTen = [&](const char* signature, qsizetype headerSize, qsizetype field) {
        // Visits every match of the signature, moving 4 bytes on each time, and patches only
        // headers whose name, right after the fixed part, is big.txt. The 10 is written as a
        // 4-byte little-endian value.
        for (qsizetype at = zip.indexOf(signature); at >= 0; at = zip.indexOf(signature, at + 4)) {
            if (zip.mid(at + headerSize, 7) != "big.txt") continue;
            zip.replace(at + field, 4, QByteArray("\x0a\0\0\0", 4));
        }
    };
    // The local header's fixed part is 30 bytes, with the unpacked size at offset 22. The central
    // header's is 46 bytes, with the size at offset 24.
    declareTen("PK\x03\x04", 30, 22);
    declareTen("PK\x01\x02", 46, 24);
    f.seek(0);
    f.write(zip);
    f.close();

    // An old data.bin whose content must survive the failed replacement.
    t.Write(QStringLiteral("target/data.bin"), "old data");
    Reader rd;
    ASSERT_TRUE(rd.r.Open(archive));
    // Only first.txt counts: data.bin fails its check, and big.txt gives more than its declared 10
    // bytes.
    EXPECT_EQ(rd.r.Extract(t.Path(QStringLiteral("target"))), 1);
    EXPECT_EQ(t.Files(QStringLiteral("target")),
              QStringList({QStringLiteral("data.bin"), QStringLiteral("first.txt")}));
    EXPECT_EQ(t.Read(QStringLiteral("target/data.bin")), "old data");
    EXPECT_TRUE(rd.said(QStringLiteral("Fehler beim Entpacken von data.bin")));
    EXPECT_TRUE(
        rd.said(QStringLiteral("Fehler beim Entpacken von big.txt: mehr Daten als angegeben")))
        << rd.all();
}

// An entry that fails its checks on the way to a name nobody held leaves no file there, nor
// anything else; entries above the size unpacked in one piece go through the stream.
TEST(ZipReader, ADamagedEntryForANewNameLeavesNothing) {
    // Each damage has a name for the trace, a local-header offset (or -1 for a data byte), the
    // value written there, and text the messages must contain.
    struct Damage {
        const char* what;
        qsizetype field; // in the local (30-byte) header, or -1 for a byte of the data
        quint32 value;
        const char* said;
    };
    // Offset 14 is the CRC-32 and 22 the unpacked size. 6000 claims more than a.txt's 5000 bytes,
    // and 10 claims fewer.
    const Damage damages[] = {
        {"checksum", 14, 0x12345678, "CRC"},
        {"size too large", 22, 6000, "weniger Daten als angegeben"},
        {"size too small", 22, 10, "mehr Daten als angegeben"},
        {"data", -1, 0, "Fehler beim Entpacken von a.txt"},
    };
    TestFolder t;
    const QByteArray data = randomBytes(5000, 3);
    // Deflated and stored entries are both read whole before their file is made.
    for (const char* method : {"", ", 0o100644, 3, b'', (2012, 11, 17, 14, 3, 22), 0"}) {
        // The second method string fills e[2] to e[6]: a Unix mode, host 3, an empty extra field,
        // the usual date and compression 0, which stores the entry. big.bin is 256 × 20,000 =
        // 5,120,000 bytes and must arrive whole every time.
        const QString sound = pythonZip(
            t, QStringLiteral("d.zip"),
            QStringLiteral(
                "[('a.txt', open(%1,'rb').read()%2), ('big.bin', bytes(range(256)) * 20000)]")
                .arg(Quoted(t.Write(QStringLiteral("a.in"), data)), QString::fromLatin1(method)));
        QFile f(sound);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray zip = f.readAll();
        f.close();
        for (const Damage& d : damages) {
            SCOPED_TRACE(std::string(d.what) + (*method ? " (stored)" : " (deflated)"));
            QByteArray bad = zip;
            if (d.field < 0) {
                // 30 fixed bytes plus the 5-byte name "a.txt" plus 100: the 101st byte of a.txt's
                // data, since the first local header starts the file.
                bad[30 + 5 + 100] = char(bad[30 + 5 + 100] ^ 0x55);
            } else {
                // The same field in the central header, 2 bytes further on.
                const qsizetype central = bad.indexOf("PK\x01\x02");
                // Writes the value little-endian into both headers, so they agree with each other
                // and the damage is caught only by the data.
                for (qsizetype at : {d.field, central + d.field + 2})
                    for (int i = 0; i < 4; ++i)
                        bad[at + i] = char(d.value >> (8 * i));
            }
            const QString archive = t.Write(QStringLiteral("bad.zip"), bad);
            // A separate target for each damage and method, for example ziel-14-d for the deflated
            // CRC case and ziel--1-s for the stored data case.
            const QString dest =
                t.Path(QStringLiteral("ziel-%1-%2").arg(d.field).arg(*method ? 's' : 'd'));
            Reader rd;
            ASSERT_TRUE(rd.r.Open(archive));
            // Only big.bin is counted; a.txt leaves no file behind.
            EXPECT_EQ(rd.r.Extract(dest), 1) << rd.all();
            EXPECT_EQ(t.Files(QStringLiteral("ziel-%1-%2").arg(d.field).arg(*method ? 's' : 'd')),
                      QStringList({QStringLiteral("big.bin")}));
            EXPECT_EQ(QFileInfo(dest + QStringLiteral("/big.bin")).size(), 256 * 20000);
            EXPECT_TRUE(rd.said(QString::fromLatin1(d.said))) << rd.all();
        }
    }
}

TEST(ZipReader, EmptyUnreadableAndAborted) {
    TestFolder t;
    Reader rd;
    // An archive with no entries opens, lists 0 and extracts 0.
    EXPECT_TRUE(openPython(rd, t, QStringLiteral("[]"), QStringLiteral("empty.zip")));
    EXPECT_EQ(rd.r.Count(), 0);
    EXPECT_EQ(rd.r.Extract(t.Path(QStringLiteral("e"))), 0);

    // A file that is no archive fails to open, and the listing from the earlier open is gone.
    EXPECT_FALSE(rd.r.Open(t.Write(QStringLiteral("junk.zip"), "no archive at all")));
    EXPECT_EQ(rd.r.Count(), 0);
    EXPECT_TRUE(rd.said(QStringLiteral("junk.zip kann nicht gelesen werden")));
    // Extracting after a failed open writes nothing.
    EXPECT_EQ(rd.r.Extract(t.Path(QStringLiteral("j"))), 0);

    // An abort during the first file lets it finish and stops before the second.
    ASSERT_TRUE(openPython(rd, t,
                           QStringLiteral("[('1', b'a' * 200000), ('2', b'b'), ('3', b'c')]"),
                           QStringLiteral("three.zip")));
    QList<TZipReader::ProgressDetails> reports;
    // Cancel is called at every progress report, so the very first report already asks to stop.
    rd.r.OnProgress = [&](const TZipReader::ProgressDetails& d) {
        reports << d;
        rd.r.Cancel();
    };
    // Entry "1" is finished even though the cancel came at its first report; entries "2" and "3"
    // never start.
    EXPECT_EQ(rd.r.Extract(t.Path(QStringLiteral("a"))), 1);
    EXPECT_EQ(t.Files(QStringLiteral("a")), QStringList({QStringLiteral("1")}));
    ASSERT_GE(reports.size(), 2);
    // The first report announces the new entry with its full size, and the last one shows all
    // 200,000 bytes written.
    EXPECT_EQ(reports.first().Kind, TZipReader::ProgressKind::NewItem);
    EXPECT_EQ(reports.first().ItemSize, 200000);
    EXPECT_EQ(reports.last().Written, 200000);
}

// What a killed extraction left behind goes at the next one into that folder, and only that:
// names of another pattern, folders and links stay, and nothing is removed through a link.
TEST(ZipReader, LeftoversOfAKilledExtractionAreRemoved) {
    TestFolder t;
    const QString archive =
        pythonZip(t, QStringLiteral("d.zip"), QStringLiteral("[('sub/neu.txt', b'neu')]"));
    // Leftovers of the pattern: ".zvrestore-" followed by six letters or digits, at the top of the
    // target and two folders down.
    const QStringList ours = {QStringLiteral("ziel/.zvrestore-Ab12Cd"),
                              QStringLiteral("ziel/fremd/tief/.zvrestore-zzzzzz")};
    // These must stay: five or seven characters, a hyphen among the six, no leading dot, another
    // name after the dot, and a matching name outside the target.
    const QStringList others = {
        QStringLiteral("ziel/.zvrestore-Ab12C"),   QStringLiteral("ziel/.zvrestore-Ab12Cde"),
        QStringLiteral("ziel/.zvrestore-Ab-2Cd"),  QStringLiteral("ziel/zvrestore-Ab12Cd"),
        QStringLiteral("ziel/sub/.zvrestore.txt"), QStringLiteral("draussen/.zvrestore-Ab12Cd")};
    for (const QString& f : ours + others)
        t.Write(f, "x");
    // A folder whose name fits the pattern (the six letters "Ordner") must stay.
    t.MakeDir(QStringLiteral("ziel/.zvrestore-Ordner"));
    // ziel/link leads to draussen. Nothing may be removed through it, such as
    // draussen/.zvrestore-Ab12Cd.
    ASSERT_TRUE(
        QFile::link(t.Path(QStringLiteral("draussen")), t.Path(QStringLiteral("ziel/link"))));
    // A link whose name fits the pattern and which points to a matching file outside. The link
    // itself must stay, and so must its target.
    ASSERT_TRUE(QFile::link(t.Path(QStringLiteral("draussen/.zvrestore-Ab12Cd")),
                            t.Path(QStringLiteral("ziel/.zvrestore-LinkAb"))));

    Reader rd;
    ASSERT_TRUE(rd.r.Open(archive));
    EXPECT_EQ(rd.r.Extract(t.Path(QStringLiteral("ziel"))), 1);
    for (const QString& f : ours)
        EXPECT_FALSE(t.Exists(f)) << f.toStdString();
    // The only message is the clean-up note, counting 2 files and naming the target.
    EXPECT_EQ(rd.messages,
              QStringList({QStringLiteral("Reste einer abgebrochenen Wiederherstellung entfernt: 2 "
                                          "Datei(en) in ") +
                           t.Path(QStringLiteral("ziel"))}));
    for (const QString& f : others)
        EXPECT_TRUE(t.Exists(f)) << f.toStdString();
    EXPECT_TRUE(QFileInfo(t.Path(QStringLiteral("ziel/.zvrestore-Ordner"))).isDir());
    EXPECT_TRUE(QFileInfo(t.Path(QStringLiteral("ziel/.zvrestore-LinkAb"))).isSymLink());
    EXPECT_EQ(t.Read(QStringLiteral("ziel/sub/neu.txt")), "neu");
}

// Two entries that land on one file: the later one wins, and the log says so.
TEST(ZipReader, EntriesOfTheSameNameAreLogged) {
    TestFolder t;
    Reader rd;
    // b\c.txt with host 0 is b/c.txt again; ./b/d.txt is the same as b/d.txt.
    ASSERT_TRUE(openPython(rd, t,
                           QStringLiteral("[('a.txt', b'erste'), ('b/c.txt', b'eins'), "
                                          "('a.txt', b'zweite'), ('b\\\\c.txt', b'zwei', 0, 0), "
                                          "('./b/d.txt', b'd')]")));
    // 5 counts every entry written, including the two that were written over.
    EXPECT_EQ(rd.r.Extract(t.Path(QStringLiteral("ziel"))), 5);
    EXPECT_EQ(t.Read(QStringLiteral("ziel/a.txt")), "zweite");
    // The later MS-DOS entry wins over the first b/c.txt.
    EXPECT_EQ(t.Read(QStringLiteral("ziel/b/c.txt")), "zwei");
    // The second note names the entry as it is stored, with its backslash. ./b/d.txt causes no
    // note, since nothing else lands on it.
    EXPECT_EQ(rd.messages,
              QStringList({QStringLiteral("Datei a.txt steht mehrfach im Archiv: der spätere "
                                          "Eintrag wird über den früheren geschrieben"),
                           QStringLiteral("Datei b\\c.txt steht mehrfach im Archiv: der spätere "
                                          "Eintrag wird über den früheren geschrieben")}));
}

// Each message says what kind of trouble it reports; the restore's log takes all of them.
TEST(ZipReader, EveryMessageSaysItsKind) {
    using K = TZipReaderMessageKind;
    TestFolder t;
    Source s;
    // An archive under the traditional password from Source's files.
    const QString locked = s.Zip(QStringLiteral("locked.zip"), QStringLiteral("-P geheim"));
    // A file b/block where an entry will need a folder.
    t.Write(QStringLiteral("b/block"), "a file where a folder belongs");
    // A leftover of the clean-up pattern in rest, so extracting there gives the clean-up note.
    t.Write(QStringLiteral("rest/.zvrestore-Ab12Cd"), "x");
    // Writes the entries with pythonZip (d.zip is written over each time), opens it, and extracts
    // into the given folder, only the named entries if specs is not empty.
    const auto extract = [&](Reader& rd, const QString& entries, const QString& into,
                             const QStringList& specs = {}) {
        ASSERT_TRUE(openPython(rd, t, entries));
        rd.r.Extract(t.Path(into), specs);
    };
    // Each case has a phrase its message contains, the kind that message must report, and an
    // action that produces it.
    const struct {
        const char* says;
        K kind;
        std::function<void(Reader&)> act;
    } cases[] = {
        {"kann nicht gelesen werden", K::Unreadable,
         [&](Reader& rd) { rd.r.Open(t.Write(QStringLiteral("junk.zip"), "no archive")); }},
        {"nicht entpackt: kein Passwort", K::Password,
         [&](Reader& rd) {
             ASSERT_TRUE(rd.r.Open(locked));
             rd.r.Extract(t.Path(QStringLiteral("p")));
         }},
        {"Pfad außerhalb", K::Skipped,
         [&](Reader& rd) { extract(rd, QStringLiteral("[('../evil', b'x')]"), "s"); }},
        {"nicht im Archiv", K::Skipped,
         [&](Reader& rd) {
             extract(rd, QStringLiteral("[('a.txt', b'a')]"), "n", {QStringLiteral("fehlt.txt")});
         }},
        {"ist kein Verzeichnis", K::Skipped,
         [&](Reader& rd) { extract(rd, QStringLiteral("[('block/a.txt', b'a')]"), "b"); }},
        {"konnte nicht angelegt werden", K::Unwritable,
         [&](Reader& rd) { extract(rd, QStringLiteral("[('a.txt', b'a')]"), "b/block/ziel"); }},
        {"mehrfach im Archiv", K::Note,
         [&](Reader& rd) {
             extract(rd, QStringLiteral("[('a.txt', b'1'), ('a.txt', b'2')]"), "m");
         }},
        {"Reste einer abgebrochenen", K::Note,
         [&](Reader& rd) { extract(rd, QStringLiteral("[('a.txt', b'a')]"), "rest"); }},
    };
    // Each case gets a new reader, so no messages carry over from one case to the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        Reader rd;
        c.act(rd);
        // Kinds and messages must stay paired one to one.
        ASSERT_EQ(rd.kinds.size(), rd.messages.size());
        int seen = 0;
        // Every message that contains the phrase must have the case's kind; other messages of the
        // case are not checked.
        for (qsizetype i = 0; i < rd.messages.size(); ++i)
            if (rd.messages[i].contains(QString::fromUtf8(c.says))) {
                ++seen;
                EXPECT_EQ(rd.kinds[i], c.kind) << rd.messages[i].toStdString();
            }
        // At least one message must contain the phrase.
        EXPECT_GT(seen, 0) << rd.all();
    }
}

// Dates are converted with one look-up for each day without a change of the clocks: every
// entry's date is the instant and the wall time local time gives, before and after the clocks
// change (the doubled autumn hour included), with the days visited out of order.
TEST(ZipReader, DatesAreTheLocalTimesOnBothSidesOfAChangeOfTheClocks) {
    // The earlier TZ is saved, whether set or not, so it can be restored at the end. tzset() makes
    // the C library read the new zone.
    const QByteArray oldTz = qgetenv("TZ");
    const bool hadTz = qEnvironmentVariableIsSet("TZ");
    qputenv("TZ", "Europe/Berlin");
    tzset();
    TestFolder t;
    const QString archive = t.Path(QStringLiteral("tz.zip"));
    // The times lie around Berlin's changes of 2013. On 31 March, 01:00 and 01:59:58 come before
    // the skipped hour and 03:00 after it. On 27 October, 01:59:58, 02:30 and 03:00 surround the
    // doubled hour. 1980-01-01 and 2107-12-31 23:59:58 are the ends of the DOS range. The days are
    // out of order.
    const char* const times = "[(2013, 3, 31, 1, 59, 58), (2012, 7, 1, 12, 0, 0),"
                              " (2013, 3, 31, 3, 0, 0), (2013, 10, 27, 2, 30, 0),"
                              " (2013, 10, 27, 1, 59, 58), (2013, 10, 27, 3, 0, 0),"
                              " (1980, 1, 1, 0, 0, 0), (2012, 11, 17, 14, 3, 22),"
                              " (2013, 3, 31, 1, 0, 0), (2107, 12, 31, 23, 59, 58)]";
    QString out;
    ASSERT_EQ(RunCommand(QStringLiteral("python3 -c \"import zipfile\n"
                                        "z = zipfile.ZipFile('%1', 'w')\n"
                                        "for i, d in enumerate(%2):\n"
                                        "    z.writestr(zipfile.ZipInfo('f' + str(i), d), b'x')\n"
                                        "z.close()\"")
                             .arg(archive, QString::fromLatin1(times)),
                         &out),
              0)
        << out.toStdString();
    Reader rd;
    ASSERT_TRUE(rd.r.Open(archive));
    ASSERT_EQ(rd.r.Count(), 10);
    const QList<QDateTime> written{
        {QDate(2013, 3, 31), QTime(1, 59, 58)},  {QDate(2012, 7, 1), QTime(12, 0)},
        {QDate(2013, 3, 31), QTime(3, 0)},       {QDate(2013, 10, 27), QTime(2, 30)},
        {QDate(2013, 10, 27), QTime(1, 59, 58)}, {QDate(2013, 10, 27), QTime(3, 0)},
        {QDate(1980, 1, 1), QTime(0, 0)},        {QDate(2012, 11, 17), QTime(14, 3, 22)},
        {QDate(2013, 3, 31), QTime(1, 0)},       {QDate(2107, 12, 31), QTime(23, 59, 58)}};
    for (int i = 0; i < rd.r.Count(); ++i) {
        const ZipEntry& e = rd.r.Entry(i);
        // ModTime is in seconds since the epoch; a negative value would mean the date was not
        // converted.
        ASSERT_GE(e.ModTime, 0) << i;
        const QDateTime local = QDateTime::fromSecsSinceEpoch(e.ModTime);
        // DateTime() must be exactly the instant ModTime gives, in local time.
        EXPECT_EQ(e.DateTime(), local) << i;
        EXPECT_EQ(e.DateTime().date(), local.date()) << i;
        EXPECT_EQ(e.DateTime().time(), local.time()) << i;
        // The hour of October that comes twice may stand for either instant; its wall time
        // is the written one all the same.
        EXPECT_EQ(e.DateTime().date(), written[i].date()) << i;
        EXPECT_EQ(e.DateTime().time(), written[i].time()) << i;
    }
    if (hadTz)
        qputenv("TZ", oldTz);
    else
        qunsetenv("TZ");
    tzset();
}

// Many entries are unpacked at once: whatever goes wrong among them is logged in the archive's
// order, a file placed by an earlier entry stops a later one that needs a folder of that name,
// and a second extraction replaces every file, each time without leftovers.
TEST(ZipReader, ManyEntriesAtOnceKeepTheArchivesOrder) {
    TestFolder t;
    // Entry 'a', then 120 entries d(i % 5)/f(i).txt: entry 60 holds 20,000 random bytes, the
    // others "i " repeated 7i times. After them come a/b.txt under the file a, ../out.txt and a
    // second d1/f001.txt.
    const QString archive =
        pythonZip(t, QStringLiteral("many.zip"),
                  QStringLiteral("[('a', b'file a')] + [('d%d/f%03d.txt' % (i % 5, i), "
                                 "__import__('random').Random(i).randbytes(20000) if i == 60 else "
                                 "b'%d ' % i * (i * 7)) for i in range(120)] + "
                                 "[('a/b.txt', b'under a file'), ('../out.txt', b'x'), "
                                 "('d1/f001.txt', b'again')]"));
    QFile f(archive);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray zip = f.readAll();
    // Skipping the 11 characters of "d0/f060.txt" and 10,000 bytes more lands inside its random
    // data.
    const qsizetype local = zip.indexOf("d0/f060.txt");
    ASSERT_GT(local, 0);
    zip[local + 11 + 10000] = char(zip[local + 11 + 10000] ^ 0x55);
    f.seek(0);
    f.write(zip);
    f.close();

    const QString target = t.Path(QStringLiteral("ziel"));
    // Two rounds into the same target: the second finds every file already there and must end the
    // same way.
    for (int round = 0; round < 2; ++round) {
        Reader rd;
        ASSERT_TRUE(rd.r.Open(archive));
        // 121 = 'a', plus 119 of the 120 numbered entries (f060 fails), plus the second
        // d1/f001.txt. The archive holds 124 entries in all.
        EXPECT_EQ(rd.r.Extract(target), 121);
        // Four messages, in the archive's order of the entries that caused them.
        ASSERT_EQ(rd.messages.size(), 4) << rd.all();
        EXPECT_TRUE(rd.messages[0].startsWith(QStringLiteral("Fehler beim Entpacken von d0/f060")))
            << rd.all();
        EXPECT_TRUE(rd.messages[1].startsWith(QStringLiteral("Überspringe a/b.txt: ")));
        EXPECT_TRUE(rd.messages[1].endsWith(QStringLiteral(" ist kein Verzeichnis")));
        EXPECT_EQ(rd.messages[2],
                  QStringLiteral("Überspringe ../out.txt: Pfad außerhalb des Zielverzeichnisses"));
        EXPECT_TRUE(rd.messages[3].startsWith(QStringLiteral("Datei d1/f001.txt steht mehrfach")));
        EXPECT_EQ(t.Read(QStringLiteral("ziel/a")), "file a");
        EXPECT_EQ(t.Read(QStringLiteral("ziel/d1/f001.txt")), "again");
        // Starts at 2; f001 was replaced with "again", which is checked above.
        for (int i = 2; i < 120; ++i) {
            const QString name =
                QStringLiteral("ziel/d%1/f%2.txt").arg(i % 5).arg(i, 3, 10, QChar(u'0'));
            if (i == 60) {
                EXPECT_FALSE(t.Exists(name));
                continue;
            }
            // For example, i = 3 must read "3 " repeated 21 times.
            EXPECT_EQ(t.Read(name), QByteArray::number(i).append(' ').repeated(i * 7)) << i;
            EXPECT_EQ(QFileInfo(t.Path(name)).lastModified(),
                      QDateTime(QDate(2012, 11, 17), QTime(14, 3, 22)));
        }
        // 120 files: 'a' and the 119 numbered ones that came out, f001 only once. No temporary
        // file may be left over.
        EXPECT_EQ(filesBelow(target).size(), 120) << filesBelow(target).join(u'\n').toStdString();
        EXPECT_FALSE(t.Exists(QStringLiteral("out.txt")));
    }
}

// An abort among many entries under way: the entries before it and the one being reported are
// restored, nothing after them, and the files already unpacked for later entries are removed.
TEST(ZipReader, AnAbortAmongManyEntriesLeavesNothingOfTheLaterOnes) {
    TestFolder t;
    Reader rd;
    // 300 entries, f000 to f299, of i × 100 bytes each.
    ASSERT_TRUE(
        openPython(rd, t, QStringLiteral("[('f%03d' % i, b'x' * (i * 100)) for i in range(300)]")));
    QStringList begun;
    qint64 lastWritten = 0;
    bool ascending = true;
    // Written counts bytes for the whole extraction, so it may never drop from one report to the
    // next.
    rd.r.OnProgress = [&](const TZipReader::ProgressDetails& d) {
        ascending = ascending && d.Written >= lastWritten;
        lastWritten = d.Written;
        if (d.Kind != TZipReader::ProgressKind::NewItem) return;
        begun << d.ItemName;
        // Cancel is asked for when f050 is announced.
        if (d.ItemName == u"f050") rd.r.Cancel();
    };
    // 51 = f000 to f050.
    EXPECT_EQ(rd.r.Extract(t.Path(QStringLiteral("a"))), 51);
    QStringList expected;
    for (int i = 0; i <= 50; ++i)
        expected << QStringLiteral("f%1").arg(i, 3, 10, QChar(u'0'));
    EXPECT_EQ(begun, expected);
    EXPECT_EQ(t.Files(QStringLiteral("a")), expected);
    // No other file is left, such as one unpacked for a later entry.
    EXPECT_EQ(filesBelow(t.Path(QStringLiteral("a"))).size(), 51);
    EXPECT_TRUE(ascending);
    // Written ends at 100 × (0 + 1 + … + 50) = 100 × 1275 = 127,500.
    EXPECT_EQ(lastWritten, 100 * 50 * 51 / 2);
    EXPECT_TRUE(rd.messages.isEmpty()) << rd.all();
}

namespace {

// The archive as the ZIP library reads it, entry by entry; false when it refuses it.
bool libraryListing(const QString& archive, QList<ZipEntry>& out) {
    int code = 0;
    // libzip opens the archive read-only and returns null when it refuses it.
    zip_t* za = zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY, &code);
    if (!za) return false;
    // Entries for which LibraryEntry gives no value are left out of the list.
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i)
        if (const std::optional<ZipEntry> e = ZipDirectory::LibraryEntry(za, i)) out << *e;
    // zip_discard closes the archive without writing anything back.
    zip_discard(za);
    return true;
}

// Names the first index where the two lists differ, with both entries' names. If one list is a
// prefix of the other, it gives their sizes.
std::string firstDifference(const QList<ZipEntry>& a, const QList<ZipEntry>& b) {
    for (qsizetype i = 0; i < std::min(a.size(), b.size()); ++i)
        if (!(a[i] == b[i]))
            return "entry " + std::to_string(i) + " " + a[i].Name.toStdString() + " / " +
                   b[i].Name.toStdString();
    return "counts " + std::to_string(a.size()) + " / " + std::to_string(b.size());
}

// Our writer's archive of empty entries; past 65,535 of them it has Zip64 end records.
QString ownArchive(const TestFolder& t, int count) {
    QFile f(t.Path(QStringLiteral("own.zip")));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    // The writer writes through f's file descriptor, so f must stay open until Finish().
    TZipWriter w(f.handle());
    for (int i = 0; i < count; ++i) {
        TZipEntryHeader h;
        h.Name = "f" + QByteArray::number(i);
        // Each entry gets a different second, so entries can be told apart by date too.
        h.ModTime = 1354000000 + i;
        h.Deflated = false;
        w.BeginEntry(h);
        w.EndEntry(0, 0, 0);
    }
    // Finish() writes the central directory and the end records after the last entry.
    w.Finish();
    return f.fileName();
}

// Names with odd bytes: a NUL, code page 437 from MS-DOS, the same bytes from Unix, a control
// character, a Unicode name field made from the stored name and one made from another.
QString oddNames(TestFolder& t) {
    // up(raw, name) builds an extra field with id 0x7075: its length, version 1, the CRC-32 of
    // raw, then the UTF-8 name. The first such field matches its entry's stored name. The second
    // holds the CRC of "anders", which does not match its entry's name.
    const QString archive = pythonZip(
        t, QStringLiteral("names.zip"),
        QStringLiteral("(lambda up: [('nulXx.txt', b'1'), (u(b'\\x81ber.txt'), b'2', 0, 0), "
                       "(u(b'\\x81ber.txt'), b'3', 0o100644), ('a\\x01b', b'4', 0, 0), "
                       "(u(b'alt\\x84.txt'), b'5', 0, 0, up(b'alt\\x84.txt', 'neu-ä.txt')), "
                       "(u(b'alt\\x84.txt'), b'6', 0, 0, up(b'anders', 'falsch.txt')), "
                       "('dir\\\\win.txt', b'7', 0, 0)])(lambda raw, name: "
                       "__import__('struct').pack('<HHBI', 0x7075, 5 + len(name.encode()), 1, "
                       "__import__('zlib').crc32(raw)) + name.encode())"));
    QByteArray bytes = t.Read(QStringLiteral("names.zip"));
    // Replacing 5 bytes with 5 keeps every offset and size valid. All matches are replaced, so the
    // local and the central header both get the NUL.
    bytes.replace("nulXx", QByteArray("nul\0x", 5));
    return t.Write(QStringLiteral("names.zip"), bytes);
}

// DOS dates with fields out of their range, which the C library carries over, and the hours
// that the change of the clocks leaves out and doubles.
const char* const EdgeDates =
    "[(2012, 0, 15, 10, 0, 0), (2012, 3, 0, 10, 0, 0), (2001, 2, 30, 12, 0, 0),"
    " (2012, 13, 1, 0, 0, 0), (2012, 6, 30, 24, 0, 0), (2012, 6, 1, 23, 60, 0),"
    " (2012, 12, 31, 23, 59, 62), (1980, 0, 0, 0, 0, 0), (2107, 15, 31, 31, 63, 62),"
    " (2013, 3, 31, 2, 30, 0), (2013, 10, 27, 2, 30, 0)]";

// Names d0 to d10, all empty Unix files with no extra field, each with its date from EdgeDates.
QString edgeDates(const TestFolder& t) {
    return pythonZip(t, QStringLiteral("dates.zip"),
                     QStringLiteral("[('d%d' % i, b'', 0o100644, 3, b'', d) for i, d in "
                                    "enumerate(%1)]")
                         .arg(QLatin1String(EdgeDates)));
}

// Reads and writes 32-bit little-endian values at a byte offset, as ZIP headers store them.
void put32(QByteArray& b, qsizetype at, quint32 v) {
    qToLittleEndian(v, b.data() + at);
}
quint32 get32(const QByteArray& b, qsizetype at) {
    return qFromLittleEndian<quint32>(b.constData() + at);
}
// The last end-record signature in the bytes; the first test row patches it only before adding
// another after it.
qsizetype endRecord(const QByteArray& b) {
    return b.lastIndexOf("PK\x05\x06");
}

// Also names that are not UTF-8, which Qt's removal cannot handle.
void removeTree(const QString& path) {
    // Removes the tree through the shell.
    RunCommand(QStringLiteral("rm -rf ") + Quoted(path));
}

// Sets the TZ variable for a scope.
struct Zone {
    // Members are set before the constructor's body runs, so the earlier TZ is captured before it
    // is replaced.
    QByteArray old = qgetenv("TZ");
    bool had = qEnvironmentVariableIsSet("TZ");
    explicit Zone(const char* zone) {
        qputenv("TZ", zone);
        tzset();
    }
    // Puts TZ back as it was, or removes it, and has the C library read the zone again.
    ~Zone() {
        if (had)
            qputenv("TZ", old);
        else
            qunsetenv("TZ");
        tzset();
    }
};

} // namespace

// Real archives as their tools write them, and with end records that lie: where the directory
// is read straight from the file, it gives every entry exactly as the ZIP library reads it;
// anything it is not sure of is left to the library, which lists or refuses it as before.
TEST(ZipReader, TheDirectoryIsReadAsTheLibraryReadsIt) {
    const Zone zone("Europe/Berlin");
    Source s;
    // Reads the archive's bytes, lets f change them, and writes the result as patched.zip, the
    // same file on each call.
    const auto patched = [&](const QString& archive, const std::function<void(QByteArray&)>& f) {
        QByteArray b = s.t.Read(QFileInfo(archive).fileName());
        f(b);
        return s.t.Write(QStringLiteral("patched.zip"), b);
    };
    // The entries on this disk (offset 8) and the total (offset 10) are two 16-bit fields, so
    // adding by × 0x10001 changes both by the same amount. For by = -1, quint32 arithmetic adds
    // 0xFFFEFFFF, which takes 1 from each.
    const auto count = [](QByteArray& b, int by) {
        const qsizetype end = endRecord(b);
        put32(b, end + 8, get32(b, end + 8) + quint32(by) * 0x10001);
    };
    // Built once and used by two rows, since it holds 65,537 entries.
    const QString many = ownArchive(s.t, 65537);
    // readHere: ZipDirectory::Read should parse the archive itself. readable: the library should
    // accept it.
    struct Row {
        const char* what;
        std::function<QString()> make;
        bool readHere, readable;
    };
    const Row rows[] = {
        {"zip with Zip64 entries and end records", [&] { return s.Zip("fz.zip", "-fz"); }, true,
         true},
        {"7z with AES",
         [&] {
             const QString a = s.t.Path(QStringLiteral("aes.zip"));
             ExpectCommandPasses(QStringLiteral("cd %1 && 7z a -tzip -mem=AES256 -pgeheim %2 .")
                                     .arg(Quoted(s.t.Path(QStringLiteral("src"))), Quoted(a)));
             return a;
         },
         true, true},
        {"our writer, 65,537 entries", [&] { return many; }, true, true},
        {"names with odd bytes", [&] { return oddNames(s.t); }, true, true},
        {"DOS dates at the edges", [&] { return edgeDates(s.t); }, true, true},
        {"end record counts one more",
         [&] { return patched(s.Zip("d.zip"), [&](QByteArray& b) { count(b, 1); }); }, false,
         false},
        {"end record counts one fewer",
         [&] { return patched(s.Zip("d.zip"), [&](QByteArray& b) { count(b, -1); }); }, false,
         false},
        {"directory one byte longer than its records",
         [&] {
             return patched(s.Zip("d.zip"), [](QByteArray& b) {
                 // Offset 12 is the central directory's size; one more makes it claim a byte
                 // beyond its records.
                 put32(b, endRecord(b) + 12, get32(b, endRecord(b) + 12) + 1);
             });
         },
         false, false},
        {"directory a record shorter",
         [&] {
             return patched(s.Zip("d.zip"), [](QByteArray& b) {
                 // 46 is the fixed part of a central header, so the size now falls short of the
                 // real records.
                 put32(b, endRecord(b) + 12, get32(b, endRecord(b) + 12) - 46);
             });
         },
         false, false},
        {"Zip64 end record counts one more",
         [&] {
             return patched(s.Zip("fz.zip", "-fz"), [](QByteArray& b) {
                 // In the Zip64 end record, offsets 24 and 32 begin its two 8-byte entry counts;
                 // the low 4 bytes of each are raised by one.
                 const qsizetype z64 = b.lastIndexOf("PK\x06\x06");
                 put32(b, z64 + 24, get32(b, z64 + 24) + 1);
                 put32(b, z64 + 32, get32(b, z64 + 32) + 1);
             });
         },
         false, false},
        {"65,537 entries counted modulo 65,536, no Zip64 records",
         [&] {
             return patched(many, [](QByteArray& b) {
                 const qsizetype z64 = b.lastIndexOf("PK\x06\x06");
                 // The plain end record is rebuilt with both counts at 65537 % 65536 = 1
                 // (0x00010001). The low 32 bits of the directory's size and offset are copied
                 // from the Zip64 record's offsets 40 and 48, and everything from the Zip64 record
                 // on is cut off.
                 QByteArray end = b.mid(endRecord(b));
                 put32(end, 8, 65537 % 65536 * 0x10001);
                 put32(end, 12, get32(b, z64 + 40));
                 put32(end, 16, get32(b, z64 + 48));
                 b = b.left(z64) + end;
             });
         },
         false, true},
        {"a Zip64 field longer than the values it stands for",
         [&] {
             // The extra field is Zip64 (id 1) with 16 bytes: two 8-byte values. Only the unpacked
             // size in the central header is then set to 0xFFFFFFFF, so one value is called for
             // while two are given.
             return patched(
                 pythonZip(s.t, QStringLiteral("z64.zip"),
                           QStringLiteral("[('z', b'abc', 0o100644, 3, "
                                          "__import__('struct').pack('<HHQQ', 1, 16, 3, 3))]")),
                 [](QByteArray& b) { put32(b, b.indexOf("PK\x01\x02") + 24, 0xFFFFFFFF); });
         },
         false, false},
        {"an end record in the archive's comment",
         [&] {
             return patched(s.Zip("d.zip"), [](QByteArray& b) {
                 // Offset 20 is the comment length. The 22 bytes it now claims are filled by a
                 // signature and 18 zero bytes, so a second end record lies inside the comment.
                 b[endRecord(b) + 20] = 22;
                 b += QByteArray("PK\x05\x06") + QByteArray(18, '\0');
             });
         },
         false, true},
        {"bytes after the end record",
         [&] { return patched(s.Zip("d.zip"), [](QByteArray& b) { b += "xx"; }); }, false, true},
        {"a name flagged as UTF-8 that is none",
         [&] {
             // Byte 9 is the high byte of the central header's flags. 0x08 there sets bit 11, the
             // UTF-8 flag, on a name that holds byte 0xFF.
             return patched(pythonZip(s.t, QStringLiteral("flag.zip"),
                                      QStringLiteral("[(u(b'bad\\xff'), b'x')]")),
                            [](QByteArray& b) { b[b.indexOf("PK\x01\x02") + 9] = '\x08'; });
         },
         false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const QString archive = row.make();
        const int fd = ::open(QFile::encodeName(archive).constData(), O_RDONLY);
        QList<ZipEntry> direct, library;
        // The direct read works on a raw descriptor opened only for it.
        EXPECT_EQ(ZipDirectory::Read(fd, direct), row.readHere);
        ::close(fd);
        ASSERT_EQ(libraryListing(archive, library), row.readable);
        // The two listings are compared only when the direct read claims to have parsed the
        // archive.
        if (row.readHere) {
            EXPECT_TRUE(direct == library) << firstDifference(direct, library);
        }
        Reader rd;
        // Whether Open succeeds follows the library, not the direct read.
        ASSERT_EQ(rd.r.Open(archive), row.readable) << rd.all();
        EXPECT_TRUE(rd.r.Entries() == library) << firstDifference(rd.r.Entries(), library);
        // Small readable archives are also extracted, and no entry may be reported as
        // contradictory between the listing and the extraction.
        if (row.readable && library.size() < 100) {
            rd.r.Extract(s.t.Path(QStringLiteral("out")));
            EXPECT_FALSE(rd.said(QStringLiteral("widersprüchlich"))) << rd.all();
            removeTree(s.t.Path(QStringLiteral("out")));
        }
    }
}

TEST(ZipReader, OddNamesAndDatesAreListedAsTheLibraryGivesThem) {
    const Zone zone("Europe/Berlin");
    TestFolder t;
    Reader names;
    // The names come back in archive order. The Unix entry keeps its 0x81 byte as the lone
    // surrogate 0xDC81. The entry whose Unicode field matches takes that field's name, and the one
    // with a mismatching field keeps its stored name. dir\win.txt keeps its backslash in the
    // listing.
    ASSERT_TRUE(names.r.Open(oddNames(t)));
    QStringList listed;
    for (const ZipEntry& e : names.r.Entries())
        listed << e.Name;
    EXPECT_EQ(listed,
              QStringList({u"nul x.txt"_qs, u"über.txt"_qs, QChar(0xDC81) + u"ber.txt"_qs,
                           u"a\u0001b"_qs, u"neu-ä.txt"_qs, u"altä.txt"_qs, u"dir\\win.txt"_qs}));
    // All seven entries come out; the MS-DOS backslash entry lands in a folder named dir.
    EXPECT_EQ(names.r.Extract(t.Path(QStringLiteral("ziel"))), 7) << names.all();
    EXPECT_EQ(t.Read(QStringLiteral("ziel/dir/win.txt")), "7");
    removeTree(t.Path(QStringLiteral("ziel")));

    Reader dates;
    ASSERT_TRUE(dates.r.Open(edgeDates(t)));
    // Out-of-range fields carry over. Month 0 of 2012 is December 2011, and 30 February 2001
    // becomes 2 March. Hour 24 of 30 June is 1 July 00:00. Second 62 of 31 December 2012 23:59
    // becomes 00:00:02 in the new year.
    const QList<QDateTime> shown{
        {QDate(2011, 12, 15), QTime(10, 0)}, {QDate(2012, 2, 29), QTime(10, 0)},
        {QDate(2001, 3, 2), QTime(12, 0)},   {QDate(2013, 1, 1), QTime(0, 0)},
        {QDate(2012, 7, 1), QTime(0, 0)},    {QDate(2012, 6, 2), QTime(0, 0)},
        {QDate(2013, 1, 1), QTime(0, 0, 2)}, {QDate(1979, 11, 30), QTime(0, 0)},
        {QDate(2108, 4, 1), QTime(8, 4, 2)}};
    // The nine dates above, plus the two at the changes of the clocks.
    ASSERT_EQ(dates.r.Count(), shown.size() + 2);
    for (int i = 0; i < dates.r.Count(); ++i) {
        const ZipEntry& e = dates.r.Entry(i);
        const QDateTime local = QDateTime::fromSecsSinceEpoch(e.ModTime);
        EXPECT_EQ(e.DateTime(), local) << i;
        EXPECT_EQ(e.DateTime().time(), local.time()) << i;
        // Only the first nine have a fixed expected instant; the last two are checked below.
        if (i < shown.size()) {
            EXPECT_EQ(local, shown[i]) << i;
        }
    }
    // 02:30 of the spring change does not exist: the C library takes it for one side's time;
    // that of the autumn change exists twice and stays 02:30 either way.
    const QTime spring = dates.r.Entry(shown.size()).DateTime().time();
    EXPECT_TRUE(spring == QTime(1, 30) || spring == QTime(3, 30))
        << spring.toString().toStdString();
    EXPECT_EQ(dates.r.Entry(shown.size() + 1).DateTime().time(), QTime(2, 30));
}

// The library reads the directory again only for the extraction: an archive written over in
// place since the listing restores none of the entries it no longer holds as listed.
TEST(ZipReader, AnArchiveWrittenOverSinceTheListingRestoresOnlyWhatItStillHolds) {
    TestFolder t;
    // Writes an archive with pythonZip and returns its bytes.
    const auto archive = [&](const QString& name, const QString& entries) {
        return t.Read(QFileInfo(pythonZip(t, name, entries)).fileName());
    };
    // The same two entries in each archive. "changed" gives a.txt other content, and "longer" adds
    // a third entry.
    const QByteArray first = archive(QStringLiteral("first.zip"),
                                     QStringLiteral("[('a.txt', b'eins'), ('b', b'zwei')]"));
    const QByteArray changed = archive(QStringLiteral("changed.zip"),
                                       QStringLiteral("[('a.txt', b'andere'), ('b', b'zwei')]"));
    const QByteArray longer =
        archive(QStringLiteral("longer.zip"),
                QStringLiteral("[('a.txt', b'eins'), ('b', b'zwei'), ('c', b'')]"));
    for (const QByteArray& now : {changed, longer}) {
        // Each round puts the first archive back at d.zip and lists it from there.
        const QString path = t.Write(QStringLiteral("d.zip"), first);
        Reader rd;
        ASSERT_TRUE(rd.r.Open(path));
        QFile f(path);
        // The archive is written over in place after the listing.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(now);
        f.close();
        const QString target = t.Path(now == changed ? u"ziel1"_qs : u"ziel2"_qs);
        if (now == changed) {
            // b still matches its listing and is restored. a.txt no longer does: it is skipped and
            // reported with the Unreadable kind.
            EXPECT_EQ(rd.r.Extract(target), 1);
            EXPECT_EQ(t.Files(QStringLiteral("ziel1")), QStringList{u"b"_qs});
            EXPECT_EQ(rd.messages,
                      QStringList{u"Überspringe a.txt: Eintrag im Archiv widersprüchlich"_qs});
            EXPECT_EQ(rd.kinds, QList<TZipReaderMessageKind>{TZipReaderMessageKind::Unreadable});
        } else {
            // With a third entry the archive is not read at all, and the target is not even
            // created.
            EXPECT_EQ(rd.r.Extract(target), 0);
            EXPECT_FALSE(QFileInfo::exists(target));
            EXPECT_TRUE(rd.said(QStringLiteral("d.zip kann nicht gelesen werden"))) << rd.all();
        }
    }
}

// A flush of the target's file system that fails says that some file did not reach the disk,
// not which: each file's own flush tells. Files that did are kept and counted, a replacement
// among them included; those that did not are named and leave no file, nor the old one lost.
TEST(ZipReader, AFailingFlushLosesOnlyTheFilesThatDidNotReachTheDisk) {
    TestFolder t;
    // Folders are walked down one by one, so they may lie deeper than a path the system takes
    // in one call.
    QString deep = QStringLiteral("tief/");
    // The letters a to q make 17 folder names of 240 characters, so the path runs 5 + 17 × 241 =
    // 4,102 characters before a file name.
    for (char c = 'a'; c < 'r'; ++c)
        deep += QString(240, QChar::fromLatin1(c)) + u'/';
    // The files whose data begins with "kaputt" are meant to fail, including one of more than 4
    // MiB and one deep in the tree.
    const QString archive = pythonZip(
        t, QStringLiteral("d.zip"),
        QStringLiteral("[('neu-gut.txt', b'gut'), ('neu-kaputt.txt', b'kaputt'), "
                       "('alt-gut.txt', b'gut ersetzt'), ('alt-kaputt.txt', b'kaputt ersetzt'), "
                       "('gross-kaputt.bin', b'kaputt' + b'A' * 4194304), "
                       "('%1gut.txt', b'gut'), ('%1kaputt.txt', b'kaputt')]")
            .arg(deep));
    // Old files under the names that two entries replace.
    t.Write(QStringLiteral("ziel/alt-gut.txt"), "alt");
    t.Write(QStringLiteral("ziel/alt-kaputt.txt"), "alt");
    // The device fails the data of the files that begin with "kaputt".
    SafeFile::FlushFault = [](int fd, bool fileSystem) {
        // Returns EIO for every flush of the file system. For a single file it returns EIO when
        // its first 6 bytes are "kaputt", and 0 otherwise.
        char head[6];
        return fileSystem || (::pread(fd, head, 6, 0) == 6 && std::memcmp(head, "kaputt", 6) == 0)
                   ? EIO
                   : 0;
    };
    const QString target = t.Path(QStringLiteral("ziel"));
    // Resets the hook and removes the target even when an ASSERT leaves the test early.
    const auto reset = qScopeGuard([&] {
        SafeFile::FlushFault = nullptr;
        RunCommand(QStringLiteral("rm -rf ") + Quoted(target)); // too deep for the folder's own
    });
    Reader rd;
    ASSERT_TRUE(rd.r.Open(archive));
    // 3 = neu-gut.txt, alt-gut.txt and the deep gut.txt.
    EXPECT_EQ(rd.r.Extract(target), 3);
    EXPECT_EQ(t.Read(QStringLiteral("ziel/alt-gut.txt")), "gut ersetzt");
    EXPECT_EQ(t.Read(QStringLiteral("ziel/alt-kaputt.txt")), "alt");
    QString found;
    // The files are listed through the shell, so the deep path needs no long path call here.
    // LC_ALL=C fixes the sort order.
    RunCommand(QStringLiteral("cd %1 && find . -type f | LC_ALL=C sort").arg(Quoted(target)),
               &found);
    EXPECT_EQ(found.split(u'\n', Qt::SkipEmptyParts),
              QStringList({QStringLiteral("./alt-gut.txt"), QStringLiteral("./alt-kaputt.txt"),
                           QStringLiteral("./neu-gut.txt"), u"./"_qs + deep + u"gut.txt"_qs}));
    // The C library's text for EIO, as the messages end with it.
    const QString eio = QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(EIO));
    QStringList said = rd.messages;
    // Sorted, so the comparison does not depend on the order the messages came in.
    said.sort();
    // One line for the failed flush of the file system, then one line for each file that did not
    // reach the disk.
    QStringList lost{QStringLiteral("Fehler beim Schreiben in ") + target + eio};
    for (const QString& f : {u"alt-kaputt.txt"_qs, u"gross-kaputt.bin"_qs, u"neu-kaputt.txt"_qs,
                             deep + u"kaputt.txt"_qs})
        lost << QStringLiteral("Fehler beim Schreiben von ") + target + u'/' + f + eio;
    EXPECT_EQ(said, lost);
    // All five messages are of the Unwritable kind.
    EXPECT_EQ(rd.kinds, QList<TZipReaderMessageKind>(5, TZipReaderMessageKind::Unwritable));
}
