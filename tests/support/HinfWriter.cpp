/*
 * Builds the byte streams the updater's tests feed it. Int appends a 32-bit little-endian number,
 * Str appends a Windows-1252 text after its byte length, and Raw appends bytes as they are, so any
 * layout can be built. All three return the writer, so calls chain. Head and Info chain these
 * calls into whole information files, and Compressed wraps the collected content in one zlib
 * stream. deflateWith picks the framing for all three stream functions through zlib's windowBits.
 */
#include "HinfWriter.h"

#include <QtEndian>

#include <zlib.h>

#include "Cp1252.h"

namespace {

// zlib reads windowBits as follows: 15 gives a zlib header and checksum, 15 + 16 a gzip wrapper,
// and -15 bare deflate data. The buffer is sized from deflateBound, so a single Z_FINISH call
// compresses everything, and the resize trims the buffer to the bytes actually written.
QByteArray deflateWith(const QByteArray& content, int windowBits) {
    z_stream z{};
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(qsizetype(deflateBound(&z, uLong(content.size()))) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.constData()));
    z.avail_in = uInt(content.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}

} // namespace

// Example: Int(2) appends the bytes 02 00 00 00.
HinfWriter& HinfWriter::Int(qint32 v) {
    char bytes[4];
    qToLittleEndian(v, bytes);
    content_.append(bytes, 4);
    return *this;
}

// The prefix counts encoded bytes, not QString characters. Str("h2") appends 02 00 00 00, then the
// two text bytes.
HinfWriter& HinfWriter::Str(const QString& text) {
    const QByteArray bytes = Cp1252::Encode(text);
    Int(qint32(bytes.size()));
    content_.append(bytes);
    return *this;
}

HinfWriter& HinfWriter::Raw(const QByteArray& bytes) {
    content_.append(bytes);
    return *this;
}

HinfWriter HinfWriter::Head(qint32 moduleCount) {
    HinfWriter w;
    w.Int(moduleCount).Str("").Str("").Str("");
    return w;
}

HinfWriter HinfWriter::Info(const QList<HinfModule>& modules) {
    HinfWriter w;
    w.Int(qint32(modules.size())).Str("h2").Str("h3").Str("h4");
    for (const HinfModule& m : modules) {
        // Each module is seven texts (name, "run", description, history, three empty ones), then
        // its file count. Each file is nine texts, the last one empty.
        w.Str(m.name).Str("run").Str(m.description).Str(m.history).Str("").Str("").Str("");
        w.Int(qint32(m.files.size()));
        for (const HinfFile& f : m.files)
            w.Str(f.name)
                .Str(f.destination)
                .Str(f.version)
                .Str(f.date)
                .Str(f.archive)
                .Str(f.size)
                .Str(f.marker)
                .Str(f.service)
                .Str("");
    }
    return w;
}

QByteArray HinfWriter::Compressed() const {
    return ZlibStream(content_);
}

QByteArray ZlibStream(const QByteArray& content) {
    return deflateWith(content, 15);
}

QByteArray GzipStream(const QByteArray& content) {
    return deflateWith(content, 15 + 16);
}

QByteArray RawDeflateStream(const QByteArray& content) {
    return deflateWith(content, -15);
}
