#include "IniFile.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QRandomGenerator>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "Cp1252.h"
#include "SafeFile.h"

namespace {

constexpr qsizetype MaxValueLength = 2047;

// The hash of a name's case-folded text, code point by code point, without making that text.
size_t foldedHash(QStringView name) {
    size_t h = 0xcbf29ce484222325;
    for (qsizetype i = 0; i < name.size(); ++i) {
        char32_t c = name[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < name.size() && name[i + 1].isLowSurrogate())
            c = QChar::surrogateToUcs4(char16_t(c), name[++i].unicode());
        if (c < 0x80)
            c = c >= u'A' && c <= u'Z' ? c + 0x20 : c;
        else
            c = QChar::toCaseFolded(c);
        h = (h ^ c) * 0x100000001b3;
    }
    return h;
}

// Whether two names are the same without regard to case; mostly they are spelt alike.
bool sameName(QStringView a, QStringView b) {
    return a == b || a.compare(b, Qt::CaseInsensitive) == 0;
}

// A section's or key's name as it stands in its line, compared without regard to case.
struct Name {
    QStringView text;
    size_t hash = 0; // of the folded text, worked out once

    Name() = default;
    explicit Name(QStringView t) : text(t), hash(foldedHash(t)) {}
    friend bool operator==(const Name& a, const Name& b) {
        return a.hash == b.hash && sameName(a.text, b.text);
    }
    friend size_t qHash(const Name& n, size_t seed) { return n.hash ^ seed; }
};

// One line of the file with what it declares, worked out once when the file is read. Its text
// lies in the file's text or, for a line written since, in one of its own (Doc::textOf).
struct Line {
    enum Kind : unsigned char { Other, Section, Key };
    qsizetype at = 0;
    int len = 0;
    int own = -1;   // the index of its own text, if it has one
    int nameAt = 0; // the section's or the key's name, trimmed, within the text
    int nameLen = 0;
    int eq = -1; // where a key's value starts, less one
    Kind kind = Other;
    bool blank = true;
    bool first = false; // the first line of its key's name in its chunk: the one that counts
};

// "[Name]" is a section (a header without its closing bracket still opens one); "key=value"
// a key, split at the first '=', with the value as written. Lines starting with ';' are
// comments.
void parseLine(Line& l, QStringView text) {
    l.len = int(text.size());
    const QStringView t = text.trimmed();
    l.blank = t.isEmpty();
    const auto setName = [&](QStringView name) {
        l.nameAt = int(name.data() - text.data());
        l.nameLen = int(name.size());
    };
    if (t.startsWith(u'[')) {
        const qsizetype close = t.indexOf(u']');
        setName(t.sliced(1, close < 0 ? t.size() - 1 : close - 1).trimmed());
        l.kind = Line::Section;
        return;
    }
    const qsizetype eq = text.indexOf(u'=');
    if (eq < 0) return;
    const QStringView k = text.first(eq).trimmed();
    if (k.isEmpty() || k.startsWith(u';')) return;
    setName(k);
    l.eq = int(eq);
    l.kind = Line::Key;
}

QString keyLine(QStringView name, QStringView value) {
    QString s;
    s.reserve(name.size() + 1 + value.size());
    s.append(name);
    s.append(u'=');
    s.append(value);
    return s;
}

// The lines of one section (or, first, those before any section), with an index of its keys.
struct Chunk {
    std::optional<Line> header; // none for the lines before the first section
    QList<Line> lines;
    QHash<Name, qsizetype> keys; // each name's first line
};

} // namespace

// The file as sections of lines, with indexes from section and key names to their lines, so a
// read or a write finds its key without walking the file.
struct IniFile::Doc {
    QString text;         // the file's text as read
    QList<QString> added; // texts of lines written since; neither they nor the file's text
                          // change while the document lives, so the names indexed stay valid
    QList<Chunk> chunks;
    QHash<Name, QList<qsizetype>> sections; // each section's chunks in file order
    QString readProblem;                    // set when the file exists but could not be read
    bool changed = false;                   // a write was made while held
    mutable qsizetype lastChunk = -1, lastLine = -1; // where the last key was found

    QStringView textOf(const Line& l) const {
        return l.own < 0 ? QStringView(text).sliced(l.at, l.len) : QStringView(added[l.own]);
    }
    QStringView nameOf(const Line& l) const { return textOf(l).sliced(l.nameAt, l.nameLen); }
    QStringView valueOf(const Line& l) const { return textOf(l).sliced(l.eq + 1); }

    // A line of text of its own (a new or a rewritten one).
    Line ownLine(QString s) {
        Line l;
        l.own = int(added.size());
        added.append(std::move(s));
        parseLine(l, added.constLast());
        return l;
    }

    // Adds a line at the end; the last chunk's keys are indexed once it is complete.
    void append(const Line& l) {
        if (l.kind == Line::Section) {
            sections[Name(nameOf(l))].append(chunks.size());
            chunks.append(Chunk{l, {}, {}});
            return;
        }
        if (chunks.isEmpty()) chunks.append(Chunk());
        chunks.last().lines.append(l);
    }
    void indexKeys(Chunk& c) {
        c.keys.clear();
        c.keys.reserve(c.lines.size());
        for (qsizetype i = 0; i < c.lines.size(); ++i) {
            Line& l = c.lines[i];
            if (l.kind != Line::Key) continue;
            const qsizetype known = c.keys.size();
            qsizetype& first = c.keys[Name(nameOf(l))];
            l.first = c.keys.size() > known;
            if (l.first) first = i;
        }
    }
    void reindexSections() {
        sections.clear();
        for (qsizetype i = 0; i < chunks.size(); ++i)
            if (chunks[i].header) sections[Name(nameOf(*chunks[i].header))].append(i);
    }
    const QList<qsizetype>& chunksOf(const QString& section) const {
        static const QList<qsizetype> none;
        const auto it = sections.constFind(Name(QStringView(section).trimmed()));
        return it == sections.cend() ? none : *it;
    }
    // The chunk and line of a key, -1 when the section has none: the first line of its name
    // in the first piece of the section that has it, as on Windows.
    std::pair<qsizetype, qsizetype> find(const QString& section, QStringView key) const {
        const QStringView wanted = key.trimmed();
        const QList<qsizetype>& pieces = chunksOf(section);
        // The programs read and write many keys in file order (an action's keys, then the
        // next action's), so in a section of one piece the key is mostly a few lines after the
        // last one found. A line there is only taken when it is the first of its name, so this
        // finds what the index finds.
        if (pieces.size() == 1 && pieces[0] == lastChunk) {
            const QList<Line>& lines = chunks[lastChunk].lines;
            for (qsizetype i = lastLine + 1; i < qMin(lines.size(), lastLine + 17); ++i)
                if (lines[i].first && sameName(nameOf(lines[i]), wanted))
                    return {lastChunk, lastLine = i};
        }
        const Name name(wanted);
        for (qsizetype ci : pieces) {
            const auto it = chunks[ci].keys.constFind(name);
            if (it == chunks[ci].keys.cend()) continue;
            lastChunk = ci;
            lastLine = *it;
            return {ci, *it};
        }
        return {-1, -1};
    }
    const Line* findKey(const QString& section, const QString& key) const {
        const auto [ci, li] = find(section, key);
        return ci < 0 ? nullptr : &chunks[ci].lines[li];
    }
};

namespace {

using Doc = IniFile::Doc;

// Base 10 only: an optional sign and decimal digits, nothing else ("0x1F" is no number).
std::optional<int> parseInteger(QStringView text) {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok, 10);
    return ok ? std::optional<int>(v) : std::nullopt;
}

// A value must stay on its line; Windows would read back only its first line anyway.
QStringView singleLine(QStringView value) {
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == u'\r' || value[i] == u'\n') return value.left(i);
    }
    return value;
}

// Characters that two Windows-1252 bytes form when read as UTF-8 and that a settings file
// written as UTF-8 would hardly hold.
bool pairedFrom1252(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= 0x80 && u <= 0x9F) || (u >= 0x780 && u <= 0x7FF);
    });
}

// Reads the whole file into bytes (nothing when it is not there). Returns why it cannot be read
// when it is there but opening or reading it fails, or it is nothing a settings file can be.
QString readFile(const QString& fileName, QByteArray& bytes) {
    bytes.clear();
    const QByteArray path = QFile::encodeName(fileName);
    const auto systemError = [](int error) { return QString::fromLocal8Bit(std::strerror(error)); };
    // Without blocking: opening a pipe waits for a writer, for good if none comes.
    SafeFile::UniqueFd fd(::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    // A regular file that a file server holds a lease on refuses such an open; a blocking one
    // waits until the lease is given back (the system breaks it after a while).
    if (fd.get() < 0 && errno == EWOULDBLOCK && ::stat(path.constData(), &st) == 0 &&
        S_ISREG(st.st_mode))
        fd.reset(::open(path.constData(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        const int error = errno;
        // Only a file that is not there reads as empty; one that is there (a link to nowhere
        // included) but cannot be opened must not be replaced by what a caller writes.
        if (::lstat(path.constData(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) return {};
        return systemError(error);
    }
    if (::fstat(fd.get(), &st) != 0) return systemError(errno);
    // A device or pipe may never end (a link to /dev/zero).
    if (!S_ISREG(st.st_mode)) return QStringLiteral("keine reguläre Datei");
    const QString tooLarge = QStringLiteral("größer als %1 MiB").arg(IniFile::MaxFileBytes >> 20);
    if (st.st_size > IniFile::MaxFileBytes) return tooLarge;
    // To its end, should it grow meanwhile, but never beyond the limit.
    QByteArray buf(qsizetype(st.st_size) + 1, Qt::Uninitialized);
    qsizetype done = 0;
    for (;;) {
        if (done == buf.size()) {
            if (done > IniFile::MaxFileBytes) return tooLarge;
            buf.resize(qMin(done * 2, IniFile::MaxFileBytes + 1));
        }
        const ssize_t n = ::read(fd.get(), buf.data() + done, size_t(buf.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return systemError(errno);
        if (n == 0) break;
        done += n;
    }
    buf.truncate(done);
    bytes = std::move(buf);
    return {};
}

// The temporary copy beside the target, created owner-only when the file holds passwords;
// false when the folder does not take it.
bool createTemp(SafeFile::TempFileBeside& temp, const QByteArray& targetPath, bool ownerOnly) {
    const mode_t createMode = ownerOnly ? 0600 : 0666;
    const QString target = QFile::decodeName(targetPath);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString tempPath = QFile::decodeName(
            targetPath + ".tmp" + QByteArray::number(QRandomGenerator::global()->generate(), 36));
        if (temp.CreateAt(target, tempPath, createMode)) {
            if (IniFile::TempCreatedHook) IniFile::TempCreatedHook(tempPath);
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

// The file a write replaces: through a link, the file it points to.
QByteArray targetOf(const QString& fileName) {
    const QFileInfo info(fileName);
    return QFile::encodeName(info.isSymLink() && info.exists() ? info.canonicalFilePath()
                                                               : info.absoluteFilePath());
}

} // namespace

IniWriteError::IniWriteError(const QString& path)
    : std::runtime_error(QStringLiteral("In %1 kann nicht geschrieben werden")
                             .arg(QFileInfo(path).absoluteFilePath())
                             .toStdString()) {}

QString DecodeOwnText(const QByteArray& raw) {
    QByteArrayView bytes(raw);
    if (bytes.startsWith("\xEF\xBB\xBF")) bytes = bytes.sliced(3);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes);
    if (!utf8.hasError()) return text;
    // A hand edit may have mixed the two: each line is read the way it was written, a line
    // that is valid UTF-8 as UTF-8. Bytes of Windows-1252 can happen to form UTF-8 ("\xDF\x80"
    // is "ß€" or U+07C0); what such pairs give and real text hardly holds (C1 controls, the
    // Thaana and NKo letters of "Þ" or "ß" and a symbol) marks the line as Windows-1252.
    text.clear();
    text.reserve(bytes.size());
    while (!bytes.isEmpty()) {
        const qsizetype nl = bytes.indexOf('\n');
        const QByteArrayView line = nl < 0 ? bytes : bytes.first(nl + 1);
        bytes = bytes.sliced(line.size());
        QStringDecoder lineUtf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString decoded = lineUtf8(line);
        const bool utf8Line = !lineUtf8.hasError() && !pairedFrom1252(decoded);
        text += utf8Line ? decoded : Cp1252::Decode(line.toByteArray());
    }
    return text;
}

IniFile::IniFile(QString fileName) : fileName_(std::move(fileName)) {}

IniFile::~IniFile() = default;

IniFile::IniFile(const IniFile& other)
    : fileName_(other.fileName_), ownerOnly_(other.ownerOnly_), encoding_(other.encoding_),
      held_(other.held_ ? std::make_unique<Doc>(*other.held_) : nullptr) {}

IniFile& IniFile::operator=(const IniFile& other) {
    if (this != &other) {
        fileName_ = other.fileName_;
        ownerOnly_ = other.ownerOnly_;
        encoding_ = other.encoding_;
        held_ = other.held_ ? std::make_unique<Doc>(*other.held_) : nullptr;
    }
    return *this;
}

IniFile::Doc IniFile::load() const {
    Doc doc;
    QByteArray bytes;
    doc.readProblem = readFile(fileName_, bytes);
    if (!doc.readProblem.isEmpty()) return doc;
    doc.text = encoding_ == Encoding::Latin1252 ? Cp1252::Decode(bytes) : DecodeOwnText(bytes);
    bytes.clear();
    // Lines end in LF, CR LF (as written) or the end of the text.
    const QStringView text(doc.text);
    for (qsizetype pos = 0; pos < text.size();) {
        qsizetype end = text.indexOf(u'\n', pos);
        if (end < 0) end = text.size();
        Line l;
        l.at = pos;
        parseLine(
            l, text.sliced(pos, end > pos && text[end - 1] == u'\r' ? end - 1 - pos : end - pos));
        doc.append(l);
        pos = end + 1;
    }
    for (Chunk& c : doc.chunks)
        doc.indexKeys(c);
    return doc;
}

void IniFile::save(const Doc& doc) {
    if (!doc.readProblem.isEmpty()) throw IniWriteError(fileName_);
    QString text;
    qsizetype size = 0;
    for (const Chunk& c : doc.chunks) {
        if (c.header) size += c.header->len + 2;
        for (const Line& line : c.lines)
            size += line.len + 2;
    }
    text.reserve(size);
    const auto put = [&](const Line& line) {
        text += doc.textOf(line);
        text += u"\r\n";
    };
    for (const Chunk& c : doc.chunks) {
        if (c.header) put(*c.header);
        for (const Line& line : c.lines)
            put(line);
    }
    const QByteArray bytes =
        encoding_ == Encoding::Latin1252 ? Cp1252::Encode(text) : text.toUtf8();
    text.clear();

    // Replace the file in one step, so a crash leaves either the old or the new file. Through a
    // link, the file it points to is replaced and the link stays.
    const QByteArray targetPath = targetOf(fileName_);
    struct stat old {};
    const bool exists = ::stat(targetPath.constData(), &old) == 0 && S_ISREG(old.st_mode);
    // A read-only file is not replaced, as Windows refuses to write it (even for root).
    if (exists && (old.st_mode & 0222) == 0) throw IniWriteError(fileName_);

    // A file holding passwords is owner-only from its creation on, not only once written.
    SafeFile::TempFileBeside temp;
    if (!createTemp(temp, targetPath, ownerOnly_)) throw IniWriteError(fileName_);

    // A file that already holds these bytes, with the owner and mode a replacement would give
    // it, stays in place; it only says it was saved just now.
    if (exists && old.st_size == bytes.size() && old.st_uid == ::geteuid() &&
        (!ownerOnly_ || (old.st_mode & 07777) == 0600)) {
        QByteArray onDisk;
        if (readFile(QFile::decodeName(targetPath), onDisk).isEmpty() && onDisk == bytes) {
            temp.Discard();
            ::utimensat(AT_FDCWD, targetPath.constData(), nullptr, 0);
            return;
        }
    }

    bool ok = true;
    if (ownerOnly_)
        ok = ::fchmod(temp.fd(), 0600) == 0;
    else if (exists)
        ok = ::fchmod(temp.fd(), old.st_mode & 07777) == 0;
    ok = ok && temp.Write(bytes.constData(), size_t(bytes.size()));
    // A temporary copy that did not take its place is removed with it.
    if (!ok || !temp.Commit()) throw IniWriteError(fileName_);
}

template <typename F> auto IniFile::withDoc(F f) const {
    if (held_) return f(*held_);
    return f(load());
}

// f changes the document and returns whether it wrote anything.
template <typename F> void IniFile::modify(F f) {
    if (held_) {
        if (f(*held_)) held_->changed = true;
        return;
    }
    Doc doc = load();
    if (f(doc)) save(doc);
}

void IniFile::BeginUpdate() {
    held_ = std::make_unique<Doc>(load());
}

void IniFile::Commit() {
    if (!held_) return;
    const std::unique_ptr<Doc> doc = std::move(held_);
    if (doc->changed) save(*doc);
}

void IniFile::Rollback() {
    held_.reset();
}

bool IniFile::Holding() const {
    return held_ != nullptr;
}

QString IniFile::ReadProblem() const {
    return withDoc([](const Doc& d) { return d.readProblem; });
}

QString IniFile::ReadString(const QString& section, const QString& key, const QString& def) const {
    return withDoc([&](const Doc& d) {
        const Line* l = d.findKey(section, key);
        if (!l) return def;
        QStringView value = d.valueOf(*l);
        if (value.size() > MaxValueLength) {
            value.truncate(MaxValueLength);
            if (value.back().isHighSurrogate()) value.chop(1);
        }
        return value.toString();
    });
}

int IniFile::ReadInteger(const QString& section, const QString& key, int def) const {
    return withDoc([&](const Doc& d) {
        const Line* l = d.findKey(section, key);
        return (l ? parseInteger(d.valueOf(*l)) : std::nullopt).value_or(def);
    });
}

bool IniFile::ReadBool(const QString& section, const QString& key, bool def) const {
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

bool IniFile::ValueExists(const QString& section, const QString& key) const {
    return withDoc([&](const Doc& d) { return d.findKey(section, key) != nullptr; });
}

// A section without keys counts as missing, as the programs expect.
bool IniFile::SectionExists(const QString& section) const {
    return !ReadSection(section).isEmpty();
}

QStringList IniFile::ReadSection(const QString& section) const {
    return withDoc([&](const Doc& d) {
        QStringList keys;
        QSet<Name> seen;
        for (qsizetype ci : d.chunksOf(section))
            for (const Line& l : d.chunks[ci].lines)
                if (l.kind == Line::Key && !seen.contains(Name(d.nameOf(l)))) {
                    seen.insert(Name(d.nameOf(l)));
                    keys.append(d.nameOf(l).toString());
                }
        return keys;
    });
}

QStringList IniFile::ReadSections() const {
    return withDoc([](const Doc& d) {
        QStringList sections;
        QSet<Name> seen;
        for (const Chunk& c : d.chunks)
            if (c.header && !seen.contains(Name(d.nameOf(*c.header)))) {
                seen.insert(Name(d.nameOf(*c.header)));
                sections.append(d.nameOf(*c.header).toString());
            }
        return sections;
    });
}

void IniFile::WriteString(const QString& section, const QString& key, const QString& value) {
    const QStringView wanted = QStringView(key).trimmed();
    const QStringView val = singleLine(value);
    modify([&](Doc& doc) {
        if (const auto [ci, li] = doc.find(section, wanted); ci >= 0) {
            const Line& l = std::as_const(doc.chunks)[ci].lines[li];
            // A line that already reads so stays as it is; another keeps its name's spelling.
            if (l.nameAt == 0 && l.eq == l.nameLen && doc.valueOf(l) == val) return true;
            Line rewritten = doc.ownLine(keyLine(doc.nameOf(l), val));
            rewritten.first = true;
            doc.chunks[ci].lines[li] = rewritten;
            return true;
        }
        if (const QList<qsizetype>& found = doc.chunksOf(section); !found.isEmpty()) {
            // After the last non-blank line of the first section of this name; only blank
            // lines follow it, so no key moves.
            Chunk& c = doc.chunks[found.first()];
            qsizetype insertAt = c.lines.size();
            while (insertAt > 0 && c.lines[insertAt - 1].blank)
                --insertAt;
            Line l = doc.ownLine(keyLine(wanted, val));
            l.first = true;
            c.lines.insert(insertAt, l);
            c.keys.insert(Name(doc.nameOf(l)), insertAt);
            return true;
        }
        // A new section at the end, after a blank line.
        if (!doc.chunks.isEmpty()) {
            const Chunk& last = doc.chunks.constLast();
            const Line* end = !last.lines.isEmpty() ? &last.lines.constLast()
                              : last.header         ? &*last.header
                                                    : nullptr;
            if (end && !end->blank) doc.chunks.last().lines.append(doc.ownLine(QString()));
        }
        doc.append(doc.ownLine(u'[' + QStringView(section).trimmed().toString() + u']'));
        doc.append(doc.ownLine(keyLine(wanted, val)));
        doc.indexKeys(doc.chunks.last());
        return true;
    });
}

void IniFile::WriteInteger(const QString& section, const QString& key, int value) {
    WriteString(section, key, QString::number(value));
}

void IniFile::WriteBool(const QString& section, const QString& key, bool value) {
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void IniFile::DeleteKey(const QString& section, const QString& key) {
    modify([&](Doc& doc) {
        const Name wanted(QStringView(key).trimmed());
        bool removed = false;
        for (qsizetype ci : doc.chunksOf(section)) {
            Chunk& c = doc.chunks[ci];
            if (!c.keys.contains(wanted)) continue;
            c.lines.removeIf([&](const Line& l) {
                return l.kind == Line::Key && Name(doc.nameOf(l)) == wanted;
            });
            doc.indexKeys(c);
            removed = true;
        }
        return removed;
    });
}

void IniFile::EraseSection(const QString& section) {
    modify([&](Doc& doc) {
        const QList<qsizetype> doomed = doc.chunksOf(section);
        if (doomed.isEmpty()) return false;
        for (auto it = doomed.crbegin(); it != doomed.crend(); ++it)
            doc.chunks.removeAt(*it);
        doc.reindexSections();
        return true;
    });
}
