#include "TestHttpServer.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "HinfWriter.h"

struct TestHttpServer::Impl {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    std::string authorization;
    mutable std::mutex lock;
    // For each path, the body and the headers given to Serve.
    std::map<std::string, std::pair<std::string, Headers>> bodies;
    std::map<std::string, std::string> redirects;
    std::map<std::string, std::string> stalls;
    struct Slow {
        std::string head, trickled;
        int pauseMs = 0;
        long long length = -1; // announced; -1: chunked
    };
    std::map<std::string, Slow> slow;
    // Atomic because content providers poll it after handle has returned and released lock.
    std::atomic<bool> stopping{false};
    int failures = 0;
    Coding coding = Coding::None;
    QList<Request> requests;

    // Content providers capture copies (head, reply, coded), so they never touch the maps once the
    // lock is released.
    void handle(const httplib::Request& req, httplib::Response& res) {
        std::lock_guard g(lock);
        Request r;
        r.path = QString::fromStdString(req.path);
        r.remotePort = req.remote_port;
        for (const auto& [name, value] : req.headers)
            r.headers.insert(QString::fromStdString(name).toLower(), QString::fromStdString(value));
        requests.append(r);
        // Requests without the right credentials are still recorded, and they use up none of the
        // failures set by FailNext.
        if (req.get_header_value("Authorization") != authorization) {
            res.status = 401;
            res.set_header("WWW-Authenticate", "Basic realm=\"update\"");
            return;
        }
        if (failures > 0) {
            --failures;
            res.status = 500;
            res.set_content("failed", "text/plain");
            return;
        }
        // A path found in several maps takes the first match in this order: redirect, stall, slow,
        // body.
        if (auto it = redirects.find(req.path); it != redirects.end()) {
            res.set_redirect(it->second);
            return;
        }
        if (auto it = stalls.find(req.path); it != stalls.end()) {
            res.set_chunked_content_provider(
                "application/octet-stream",
                [this, head = it->second](size_t offset, httplib::DataSink& sink) {
                    // The head goes out on the first call. Later calls block until the server
                    // stops, and returning false then ends the reply.
                    if (offset == 0) return sink.write(head.data(), head.size());
                    while (!stopping)
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    return false;
                });
            return;
        }
        if (auto it = slow.find(req.path); it != slow.end()) {
            const Slow reply = it->second;
            const auto provide = [this, reply](size_t offset, httplib::DataSink& sink) {
                if (offset == 0 && !reply.head.empty())
                    return sink.write(reply.head.data(), reply.head.size());
                // offset counts the bytes already sent, so after the head each call sends one
                // byte. For example, with head "ab" and trickled "xyz": offset 0 sends "ab",
                // offset 2 sends 'x' after the pause, and offset 5 reaches the wait. With an empty
                // head, offset 0 goes straight to the trickled bytes.
                const size_t next = offset - reply.head.size();
                if (next < reply.trickled.size()) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(reply.pauseMs));
                    return sink.write(reply.trickled.data() + next, 1);
                }
                // Holds the reply open until the client disconnects or the server stops.
                while (!stopping && sink.is_writable())
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                return false;
            };
            // Declare's announced length becomes the Content-Length. The provider ignores the
            // remaining-length argument.
            if (reply.length >= 0)
                res.set_content_provider(size_t(reply.length), "application/octet-stream",
                                         [provide](size_t offset, size_t, httplib::DataSink& sink) {
                                             return provide(offset, sink);
                                         });
            else
                res.set_chunked_content_provider("application/octet-stream", provide);
            return;
        }
        auto it = bodies.find(req.path);
        if (it == bodies.end()) {
            res.status = 404;
            return;
        }
        const auto& [body, labels] = it->second;
        // Any Content-Encoding given to Serve is dropped while coding is on; the real coding's
        // header replaces it.
        for (const auto& [name, value] : labels)
            if (coding == Coding::None || name.toLower() != "content-encoding")
                res.set_header(name.toStdString(), value.toStdString());
        if (coding == Coding::None) {
            res.set_content(body, "application/octet-stream");
            return;
        }
        const QByteArray plain = QByteArray::fromStdString(body);
        // Deflate and RawDeflate differ only in zlib framing; both are labelled "deflate".
        const std::string coded = (coding == Coding::Gzip      ? GzipStream(plain)
                                   : coding == Coding::Deflate ? ZlibStream(plain)
                                                               : RawDeflateStream(plain))
                                      .toStdString();
        res.set_header("Content-Encoding", coding == Coding::Gzip ? "gzip" : "deflate");
        res.set_chunked_content_provider(
            "application/octet-stream", [coded](size_t offset, httplib::DataSink& sink) {
                // Pieces of at most 8192 bytes. For example, 20000 coded bytes go out as 8192,
                // 8192 and 3616, then done() ends the chunked reply.
                if (offset < coded.size())
                    return sink.write(coded.data() + offset,
                                      std::min<size_t>(8192, coded.size() - offset));
                sink.done();
                return true;
            });
    }
};

TestHttpServer::TestHttpServer(const QString& user, const QString& password)
    : d(std::make_unique<Impl>()) {
    // The exact header value each request must carry: "Basic " and the Base64 of user:password in
    // Latin-1.
    d->authorization = "Basic " + (user + u':' + password).toLatin1().toBase64().toStdString();
    d->server.Get(
        ".*", [this](const httplib::Request& req, httplib::Response& res) { d->handle(req, res); });
    // A reply sent in pieces would otherwise wait for the client's delayed acknowledgements.
    d->server.set_tcp_nodelay(true);
    // Binding to any port lets the system pick a free port, which Port, Host and Url then report.
    d->port = d->server.bind_to_any_port("127.0.0.1");
    d->thread = std::thread([this] { d->server.listen_after_bind(); });
    // Spins so that requests made right after construction find the server listening.
    while (!d->server.is_running())
        std::this_thread::yield();
}

TestHttpServer::~TestHttpServer() {
    // Set first, so the stall and trickle loops see it and return false; their connections can
    // then end before join.
    d->stopping = true;
    d->server.stop();
    d->thread.join();
}

int TestHttpServer::Port() const {
    return d->port;
}

QString TestHttpServer::Host() const {
    return QStringLiteral("localhost:%1").arg(d->port);
}

QString TestHttpServer::Url(const QString& path) const {
    return QStringLiteral("http://www.localhost:%1%2").arg(d->port).arg(path);
}

// Serve erases a stall for the path, so a stalled path answers normally again, but a redirect or
// slow entry for it still takes precedence.
void TestHttpServer::Serve(const QString& path, const QByteArray& body, const Headers& headers) {
    std::lock_guard g(d->lock);
    d->stalls.erase(path.toStdString());
    d->bodies[path.toStdString()] = {body.toStdString(), headers};
}

void TestHttpServer::Redirect(const QString& path, const QString& location) {
    std::lock_guard g(d->lock);
    d->redirects[path.toStdString()] = location.toStdString();
}

void TestHttpServer::Stall(const QString& path, const QByteArray& head) {
    std::lock_guard g(d->lock);
    d->stalls[path.toStdString()] = head.toStdString();
}

void TestHttpServer::Trickle(const QString& path, const QByteArray& body, int pauseMs) {
    std::lock_guard g(d->lock);
    d->slow[path.toStdString()] = {{}, body.toStdString(), pauseMs, -1};
}

void TestHttpServer::Declare(const QString& path, qint64 length, const QByteArray& head) {
    std::lock_guard g(d->lock);
    d->slow[path.toStdString()] = {head.toStdString(), {}, 0, length};
}

void TestHttpServer::FailNext(int n) {
    std::lock_guard g(d->lock);
    d->failures = n;
}

void TestHttpServer::CodeBodies(Coding coding) {
    std::lock_guard g(d->lock);
    d->coding = coding;
}

// Returns a copy under the lock, because server threads may be appending at the same time.
QList<TestHttpServer::Request> TestHttpServer::Requests() const {
    std::lock_guard g(d->lock);
    return d->requests;
}

// Paths come in arrival order and include requests that were refused.
QStringList TestHttpServer::Paths() const {
    QStringList paths;
    for (const Request& r : Requests())
        paths.append(r.path);
    return paths;
}
