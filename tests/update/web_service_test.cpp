/*
 * Runs WebService against loopback servers that send hand-written bytes, and checks the version it
 * reports, the failure it gives and how much it reads. Server records each request head and hands
 * the socket to an Answer, which may reply, stall, drip or flood. Client and server share one
 * thread, so progress on both sides depends on eventually() and settle() running the event loop. A
 * test certificate, made once per process, is given to the server by serverTls() and to the client
 * by trusting(); leaving out the second makes the server an untrusted one. Most cases go through
 * ask(), which also checks that the callback came exactly once.
 */
#include "update/web_service.h"

#include "tests/support/event_loop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace lumora {
namespace {

using namespace std::chrono_literals;
using test::eventually;
using test::settle;
using testing::HasSubstr;
using testing::Not;

// A certificate for 127.0.0.1, made once for this run and trusted only by
// the services that are given it: the client speaks https alone.
struct TestCertificate {
    QSslCertificate certificate;
    // Belongs to the certificate above; the server needs both for its handshake.
    QSslKey key;
};

// Made on the first call and then kept, so servers and clients of this process agree on it. A
// failure is kept too: later calls return the same empty value without running openssl again.
const std::optional<TestCertificate>& testCertificate()
{
    static const std::optional<TestCertificate> made = []() -> std::optional<TestCertificate> {
        // Deleted with its files when the lambda returns, so the certificate and key are read into
        // memory before that.
        QTemporaryDir directory;
        const QString key = directory.filePath("key.pem");
        const QString certificate = directory.filePath("certificate.pem");
        QProcess openssl;
        openssl.setProcessChannelMode(QProcess::MergedChannels);
        openssl.start("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                                  "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                                  "-keyout", key, "-out", certificate});
        // Also false when openssl could not be started, in which case the message below is empty.
        if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0) {
            ADD_FAILURE() << openssl.readAll().toStdString();
            return std::nullopt;
        }
        const auto certificates = QSslCertificate::fromPath(certificate);
        QFile keyFile(key);
        // fromPath gives an empty list for a file it cannot read or parse, so the count is checked
        // before the first entry is used.
        if (certificates.size() != 1 || !keyFile.open(QIODevice::ReadOnly)) return std::nullopt;
        // The algorithm must match the "ec" asked of openssl above; QSslKey does not work it out
        // from the file.
        return TestCertificate{certificates[0], QSslKey(&keyFile, QSsl::Ec)};
    }();
    return made;
}

QSslConfiguration serverTls()
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    if (const auto& made = testCertificate()) {
        tls.setLocalCertificate(made->certificate);
        tls.setPrivateKey(made->key);
    }
    // The server asks for no client certificate; checking the other side is the client's part in
    // these tests.
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    return tls;
}

// `limits` with the test certificate trusted.
WebService::Limits trusting(WebService::Limits limits = {})
{
    // Replaces the authorities in `limits` and leaves its time-outs as passed. Without a
    // certificate the limits come back unchanged.
    if (const auto& made = testCertificate()) limits.authorities = {made->certificate.toPem()};
    return limits;
}

// A loopback HTTPS server (plain HTTP when asked): reads each connection's request head, keeps it and
// lets `answer` write whatever raw bytes the case needs.
class Server {
public:
    using Answer = std::function<void(QTcpSocket& socket)>;

    // Passing std::nullopt for `tls` gives the plain HTTP server. The callbacks capture `this`, so
    // a Server has to stay where it was built.
    explicit Server(Answer answer, const std::optional<QSslConfiguration>& tls = serverTls())
        : answer_(std::move(answer))
    {
        if (tls) {
            // QSslServer is a QTcpServer, so the rest of the class handles both kinds alike. The
            // configuration is set before listening so that the first connection already has it.
            auto* server = new QSslServer;
            server->setSslConfiguration(*tls);
            server_.reset(server);
        } else {
            server_ = std::make_unique<QTcpServer>();
        }
        // With QSslServer this signal comes after the handshake, unlike newConnection. A client
        // that rejects the certificate therefore never reaches accept(), and requests() stays
        // empty.
        QObject::connect(server_.get(), &QTcpServer::pendingConnectionAvailable, [this] { accept(); });
        // No port is given, so the system picks a free one and base() reads it back.
        EXPECT_TRUE(server_->listen(QHostAddress::LocalHost)) << server_->errorString().toStdString();
        scheme_ = tls ? "https" : "http";
    }

    // `host` changes only the name in the URL, not where the server listens: the redirect test
    // uses it to reach a server as localhost.
    QUrl base(const QString& host = QStringLiteral("127.0.0.1")) const
    {
        return QUrl(QStringLiteral("%1://%2:%3/").arg(scheme_, host).arg(server_->serverPort()));
    }
    const QList<QByteArray>& requests() const { return requests_; }

private:
    void accept()
    {
        // Several connections may be waiting by the time this runs, so the queue is emptied until
        // it gives null.
        while (QTcpSocket* socket = server_->nextPendingConnection()) {
            // Deletion is deferred because the socket is still emitting its own signal at this
            // point.
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            // One buffer per connection, shared with the lambda, since a head may arrive split
            // over several reads.
            auto received = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, received] {
                *received += socket->readAll();
                // Requests carry no body, so each head is one request.
                for (qsizetype end; (end = received->indexOf("\r\n\r\n")) >= 0;) {
                    // The 4 takes in the blank line: a terminator found at offset 60 makes a head
                    // of 64 bytes. The head is recorded and removed before the answer runs, so a
                    // test can rely on requests() from inside its Answer.
                    requests_ << received->left(end + 4);
                    received->remove(0, end + 4);
                    answer_(*socket);
                }
            });
        }
    }

    Answer answer_;
    std::unique_ptr<QTcpServer> server_;
    QString scheme_;
    QList<QByteArray> requests_;
};

QByteArray feed(const QByteArray& version)
{
    // The version is pasted in unescaped. For "2.0" the result is 17 bytes long.
    return R"({"version":")" + version + R"("})";
}

// A feed naming 2.0, padded with spaces to `size` bytes: still valid JSON.
QByteArray feedOfSize(qsizetype size)
{
    QByteArray body = feed("2.0");
    // `size` has to be at least the 17 bytes of the feed; 16384 adds 16367 spaces.
    return body + QByteArray(size - body.size(), ' ');
}

QByteArray response(const QByteArray& status, const QByteArray& body, const QByteArray& headers = {})
{
    // `headers` is placed right before the blank line, so each header in it must bring its own
    // line end.
    return "HTTP/1.1 " + status + "\r\nContent-Type: application/json\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\nConnection: close\r\n" + headers + "\r\n" + body;
}

QByteArray chunked(const QByteArray& body)
{
    QByteArray raw = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    // A body of 16383 bytes becomes 16 chunks of 1000 and one of 383, with the sizes written in
    // hexadecimal as 3e8 and 17f. The total is never announced, so the client has to add up what
    // it receives.
    for (qsizetype at = 0; at < body.size(); at += 1000) {
        const QByteArray piece = body.mid(at, 1000);
        raw += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
    }
    return raw + "0\r\n\r\n";
}

// No length at all: the body ends when the server closes the connection.
QByteArray untilClosed(const QByteArray& body)
{
    return "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body;
}

// `body` packed as "Content-Encoding: deflate" (a zlib stream).
QByteArray deflated(const QByteArray& body)
{
    const QByteArray packed = qCompress(body, 9).mid(4);  // without Qt's length prefix
    // Content-Length counts the packed bytes. The padded feeds shrink to far less than their real
    // size, so only counting the unpacked bytes can catch one that is too large.
    return "HTTP/1.1 200 OK\r\nContent-Encoding: deflate\r\nContent-Length: " + QByteArray::number(packed.size()) +
           "\r\nConnection: close\r\n\r\n" + packed;
}

Server::Answer answerWith(const QByteArray& raw)
{
    // The bytes are captured by value: the lambda runs later, when the caller's temporary is gone.
    return [raw](QTcpSocket& socket) {
        socket.write(raw);
        socket.disconnectFromHost();  // after the bytes are out
    };
}

// What `done` reported, shared so a late second call would still be seen.
struct Outcome {
    int calls = 0;
    // Empty both when nothing newer exists and when the request failed; `failure` tells the two
    // apart.
    std::optional<QString> newer;
    QString failure;
};

// Returns at once, with the request still running. The callback holds its own share of the
// outcome, so it may come after the caller has dropped its copy.
std::shared_ptr<Outcome> start(WebService& service, const QString& installed)
{
    auto outcome = std::make_shared<Outcome>();
    service.version(installed, [outcome](std::optional<QString> newer, QString failure) {
        ++outcome->calls;
        outcome->newer = std::move(newer);
        outcome->failure = std::move(failure);
    });
    return outcome;
}

// Asks and waits for the answer; the generous limit only ends a hang.
Outcome ask(WebService& service, const QString& installed = QStringLiteral("1.0"))
{
    const auto outcome = start(service, installed);
    EXPECT_TRUE(eventually([&] { return outcome->calls > 0; }, 60)) << "no answer";
    // The service must count as idle once its callback has been made.
    EXPECT_FALSE(service.busy());
    // Gives a wrongly repeated callback time to arrive; without this pause the count below could
    // not catch it.
    settle(50);
    EXPECT_EQ(outcome->calls, 1);
    return *outcome;
}

struct AnswerCase {
    const char* name;
    QByteArray raw;
    const char* installed;
    std::optional<QString> newer;
    const char* failure;  // a part of the failure text; empty: no failure
};

class WebServiceAnswer : public testing::TestWithParam<AnswerCase> {};

TEST_P(WebServiceAnswer, GivesTheNewerVersionOrFails)
{
    const auto& row = GetParam();
    Server server(answerWith(row.raw));
    WebService service(Site{server.base()}, trusting());
    const Outcome outcome = ask(service, row.installed);
    EXPECT_EQ(outcome.newer, row.newer);
    if (*row.failure) {
        EXPECT_THAT(outcome.failure.toStdString(), HasSubstr(row.failure));
    } else {
        EXPECT_EQ(outcome.failure, QString());
    }
    // One request exactly: the client neither retries nor asks for anything besides version.json,
    // resolved against the site's base.
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_TRUE(server.requests()[0].startsWith("GET /version.json HTTP/1.1\r\n")) << server.requests()[0].toStdString();
}

// The first size that is refused: a body of 16383 bytes is accepted and one of 16384 is not.
constexpr qsizetype limit = 16384;

// The size limit is tried one byte below and exactly at it for each way a body can be delimited or
// packed. Unparsable or empty bodies count as "nothing newer", not as failures, while any status
// but 200 here fails even with a valid feed, as serverError does with 9.0. The equal case shows
// that 1.2.0 and 1.2 compare as the same version.
INSTANTIATE_TEST_SUITE_P(
    Answers, WebServiceAnswer,
    testing::Values(
        AnswerCase{"newer", response("200 OK", feed("1.2.1")), "1.2.0", "1.2.1", ""},
        AnswerCase{"equal", response("200 OK", feed("1.2.0")), "1.2", std::nullopt, ""},
        AnswerCase{"older", response("200 OK", feed("1.9.9")), "2.0", std::nullopt, ""},
        AnswerCase{"garbageJson", response("200 OK", "{\"version\":"), "1.0", std::nullopt, ""},
        AnswerCase{"emptyBody", response("200 OK", ""), "1.0", std::nullopt, ""},
        AnswerCase{"justUnderTheLimit", response("200 OK", feedOfSize(limit - 1)), "1.0", "2.0", ""},
        AnswerCase{"atTheLimit", response("200 OK", feedOfSize(limit)), "1.0", std::nullopt, "16384 bytes"},
        AnswerCase{"chunkedJustUnderTheLimit", chunked(feedOfSize(limit - 1)), "1.0", "2.0", ""},
        AnswerCase{"chunkedAtTheLimit", chunked(feedOfSize(limit)), "1.0", std::nullopt, "16384 bytes"},
        AnswerCase{"unsizedJustUnderTheLimit", untilClosed(feedOfSize(limit - 1)), "1.0", "2.0", ""},
        AnswerCase{"unsizedAtTheLimit", untilClosed(feedOfSize(limit)), "1.0", std::nullopt, "16384 bytes"},
        AnswerCase{"deflatedJustUnderTheLimit", deflated(feedOfSize(limit - 1)), "1.0", "2.0", ""},
        AnswerCase{"deflatedAtTheLimit", deflated(feedOfSize(limit)), "1.0", std::nullopt,
                   "16384 bytes or more once unpacked (deflate)"},
        AnswerCase{"deflatedBomb", deflated(feedOfSize(8 << 20)), "1.0", std::nullopt,
                   "16384 bytes or more once unpacked (deflate)"},
        AnswerCase{"serverError", response("500 Internal Server Error", feed("9.0")), "1.0", std::nullopt,
                   "HTTP status 500"},
        AnswerCase{"notFound", response("404 Not Found", "missing"), "1.0", std::nullopt, "HTTP status 404"},
        AnswerCase{"noContent", "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n", "1.0", std::nullopt,
                   "HTTP status 204"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WebService, RefusedConnectionFails)
{
    quint16 port = 0;
    {
        QTcpServer closed;  // a port that was just free and now has no listener
        ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
        // Read while still listening, because a closed server reports port 0.
        port = closed.serverPort();
    }
    WebService service(Site{QUrl(QStringLiteral("https://127.0.0.1:%1/").arg(port))}, trusting());
    const Outcome outcome = ask(service);
    EXPECT_EQ(outcome.newer, std::nullopt);
    EXPECT_THAT(outcome.failure.toStdString(), HasSubstr("refused"));
}

TEST(WebService, RedirectIsNotFollowed)
{
    Server elsewhere(answerWith(response("200 OK", feed("9.0"))));
    const QUrl target = elsewhere.base(QStringLiteral("localhost")).resolved(QUrl("version.json"));
    Server server(answerWith(response("302 Found", "", "Location: " + target.toEncoded() + "\r\n")));
    WebService service(Site{server.base()}, trusting());
    const Outcome outcome = ask(service);
    EXPECT_EQ(outcome.newer, std::nullopt);
    // Naming the 302 itself shows that the client stopped at the first answer instead of failing
    // later at the target.
    EXPECT_THAT(outcome.failure.toStdString(), HasSubstr("HTTP 302"));
    EXPECT_TRUE(elsewhere.requests().isEmpty());
}

TEST(WebService, AuthenticationChallengeFailsWithoutCredentials)
{
    Server server(answerWith(response("401 Unauthorized", "", "WWW-Authenticate: Basic realm=\"lumora\"\r\n")));
    WebService service(Site{server.base()}, trusting());
    const Outcome outcome = ask(service);
    EXPECT_EQ(outcome.newer, std::nullopt);
    EXPECT_THAT(outcome.failure.toStdString(), HasSubstr("HTTP status 401"));
    ASSERT_EQ(server.requests().size(), 1);  // no second try with credentials
    EXPECT_THAT(server.requests()[0].toLower().toStdString(), Not(HasSubstr("authorization:")));
}

TEST(WebService, CookiesAreNotSentBack)
{
    Server server(answerWith(response("200 OK", feed("2.0"), "Set-Cookie: visitor=42; Path=/; Max-Age=3600\r\n")));
    WebService service(Site{server.base()}, trusting());
    EXPECT_EQ(ask(service).newer, QString("2.0"));
    // Asked through the same service, so a cookie store living as long as the service would show
    // here. The cookie's path and age cover this second request, which leaves the client as the
    // reason for its absence.
    EXPECT_EQ(ask(service).newer, QString("2.0"));
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_THAT(server.requests()[1].toLower().toStdString(), Not(HasSubstr("cookie:")));
}

// Headers, then silence: the inactivity time-out ends it.
TEST(WebService, SilentServerTimesOut)
{
    Server server([](QTcpSocket& socket) {
        // Announces 100 bytes, sends 11 and leaves the connection open, so the client has reason
        // to keep waiting.
        socket.write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"version\":");
    });
    // The total limit is far above the inactivity one, so only the latter can be what ends this
    // request.
    WebService service(Site{server.base()}, trusting({.inactivity = 300ms, .total = 10s}));
    const Outcome outcome = ask(service);
    EXPECT_EQ(outcome.newer, std::nullopt);
    EXPECT_THAT(outcome.failure.toStdString(), HasSubstr("timed out waiting"));
}

// A byte every 100 ms keeps the inactivity time-out away; the total one ends it.
TEST(WebService, DrippingServerTimesOut)
{
    Server server([](QTcpSocket& socket) {
        socket.write("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n");
        // The timer is a child of the socket and dies with it, so the captured reference cannot
        // outlive the socket.
        auto* drip = new QTimer(&socket);
        QObject::connect(drip, &QTimer::timeout, &socket, [&socket] { socket.write(" "); });
        drip->start(100);
    });
    // Here the total limit is the shorter one. About 15 bytes of body have dripped in by then,
    // nowhere near the size limit.
    WebService service(Site{server.base()}, trusting({.inactivity = 2s, .total = 1500ms}));
    const Outcome outcome = ask(service);
    EXPECT_EQ(outcome.newer, std::nullopt);
    EXPECT_THAT(outcome.failure.toStdString(), HasSubstr("timed out after 1500 ms"));
}

// Turns a line such as "VmRSS:   12345 kB" into 12345. Gives -1 when the file cannot be opened or
// has no such field.
qint64 statusKilobytes(const QByteArray& field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':')) return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Makes VmHWM start again from the current resident size.
bool resetPeak()
{
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    // The byte is buffered by QFile and written out when the file closes on return, so the peak
    // has restarted by the time the caller goes on. On false the callers measure VmRSS instead.
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
}

// Bytes the server's socket still holds, plain or encrypted.
qint64 queued(QTcpSocket& socket)
{
    const auto* tls = qobject_cast<QSslSocket*>(&socket);
    // Under TLS, bytes leave the plain count as soon as they are encrypted. Counting only those
    // would let the encrypted buffer grow without bound.
    return socket.bytesToWrite() + (tls ? tls->encryptedBytesToWrite() : 0);
}

// Streams a 10 MB body in 16 KB pieces, keeping at most 64 KB queued, so the
// server itself holds little and the client's reading is what counts.
Server::Answer tenMegabytes(std::shared_ptr<qint64> sent)
{
    return [sent](QTcpSocket& socket) {
        // 10485760 bytes, which is exactly 640 pieces of 16384; the test for equality with `total`
        // below depends on it dividing evenly.
        constexpr qint64 total = 10 << 20;
        socket.write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(total) + "\r\n\r\n");
        auto more = [&socket, sent] {
            static const QByteArray piece(16384, ' ');
            // Stops as well when the client has hung up, so `*sent` ends up telling how much the
            // client let through.
            while (*sent < total && queued(socket) < 65536 && socket.state() == QAbstractSocket::ConnectedState) {
                socket.write(piece);
                *sent += piece.size();
            }
            if (*sent == total) socket.disconnectFromHost();
        };
        QObject::connect(&socket, &QTcpSocket::bytesWritten, &socket, more);
        if (auto* tls = qobject_cast<QSslSocket*>(&socket)) {
            // The plain buffer can be empty while encrypted bytes are still queued. Without this
            // second signal nothing might call `more` again once those have gone out.
            QObject::connect(tls, &QSslSocket::encryptedBytesWritten, &socket, more);
        }
        more();
    };
}

TEST(WebService, HugeBodyFailsWithoutFillingMemory)
{
    auto sent = std::make_shared<qint64>(0);
    Server server(tenMegabytes(sent));
    WebService service(Site{server.base()}, trusting());
    // The first run loads what any request needs; the second is measured.
    EXPECT_THAT(ask(service).failure.toStdString(), HasSubstr("16384 bytes"));
    *sent = 0;
    // Taken before the peak is reset, as the level that growth is measured from.
    const qint64 before = statusKilobytes("VmRSS");
    const bool peak = resetPeak();
    const Outcome outcome = ask(service);
    const qint64 after = statusKilobytes(peak ? "VmHWM" : "VmRSS");
    EXPECT_EQ(outcome.newer, std::nullopt);
    EXPECT_THAT(outcome.failure.toStdString(), HasSubstr("16384 bytes"));
    // A reading of -1 would make the difference below meaningless.
    ASSERT_GT(before, 0);
    // The server runs in this same process, so its queue counts towards the 512 kB too. Holding
    // the whole body would take 10240 kB.
    EXPECT_LT(after - before, 512) << "kB grown; the server sent " << *sent << " bytes";
    EXPECT_LT(*sent, qint64(10 << 20)) << "the whole body was taken in";
}

// Sends `head`, then `piece` again and again, keeping at most 64 KB queued,
// until the client hangs up (or 64 MB, to bound a client that never does).
Server::Answer endless(const QByteArray& head, const QByteArray& piece, std::shared_ptr<qint64> sent)
{
    // Unlike tenMegabytes(), this never closes the connection itself. `head` counts towards
    // `*sent`, which the test has to set back to 0 between runs or the second would start with
    // part of the 64 MB used up.
    return [head, piece, sent](QTcpSocket& socket) {
        socket.write(head);
        *sent += head.size();
        auto more = [&socket, piece, sent] {
            while (*sent < (64 << 20) && queued(socket) < 65536 && socket.state() == QAbstractSocket::ConnectedState) {
                socket.write(piece);
                *sent += piece.size();
            }
        };
        QObject::connect(&socket, &QTcpSocket::bytesWritten, &socket, more);
        if (auto* tls = qobject_cast<QSslSocket*>(&socket)) {
            QObject::connect(tls, &QSslSocket::encryptedBytesWritten, &socket, more);
        }
        more();
    };
}

struct FloodCase {
    const char* name;
    QByteArray head;
    QByteArray piece;
};

// Found by GoogleTest through the argument's namespace. Without it the parameter would be printed
// as the raw bytes of the struct.
void PrintTo(const FloodCase& row, std::ostream* out)
{
    *out << row.name;
}

class WebServiceFlood : public testing::TestWithParam<FloodCase> {};

// A hostile server's answer that never reaches its body: bounded like the body.
TEST_P(WebServiceFlood, FailsWithoutFillingMemory)
{
    const auto& row = GetParam();
    auto sent = std::make_shared<qint64>(0);
    Server server(endless(row.head, row.piece, sent));
    WebService service(Site{server.base()}, trusting());
    // The first run loads what any request needs; the second is measured.
    EXPECT_EQ(ask(service).failure.toStdString(), "answer headers too large");
    *sent = 0;
    const qint64 before = statusKilobytes("VmRSS");
    const bool peak = resetPeak();
    const Outcome outcome = ask(service);
    const qint64 after = statusKilobytes(peak ? "VmHWM" : "VmRSS");
    EXPECT_EQ(outcome.newer, std::nullopt);
    EXPECT_EQ(outcome.failure.toStdString(), "answer headers too large");
    ASSERT_GT(before, 0);
    EXPECT_LT(after - before, 512) << "kB grown; the server sent " << *sent << " bytes";
    // 16 MB is a quarter of what the server is ready to send, so staying below it means the client
    // ended the connection.
    EXPECT_LT(*sent, qint64(16 << 20)) << "the client kept reading";
    // Both figures go into the XML report, where they can be read even when the test passes.
    RecordProperty("sent_bytes", std::to_string(*sent));
    RecordProperty("grown_kB", std::to_string(after - before));
}

QByteArray repeated(const QByteArray& piece, int times)
{
    return piece.repeated(times);
}

// Each case grows in a different way. The status line never reaches a line end, so a check made
// per finished line would never run. Every 100 Continue is a complete small answer, so only a sum
// kept across answers can stop them. The "X:" headers are 4 bytes each, which makes their number
// grow fast for few bytes.
INSTANTIATE_TEST_SUITE_P(
    Floods, WebServiceFlood,
    testing::Values(FloodCase{"endlessHeaders", "HTTP/1.1 200 OK\r\n", repeated("X-Flood: yyyyyyyyyyyyyyyyyyyy\r\n", 100)},
                    FloodCase{"endlessStatusLine", "HTTP/1.1 200 ", QByteArray(4096, 'A')},
                    FloodCase{"endlessContinue", "", repeated("HTTP/1.1 100 Continue\r\n\r\n", 100)},
                    FloodCase{"manySmallHeaders", "HTTP/1.1 200 OK\r\n", repeated("X:\r\n", 100)}),
    [](const auto& info) { return std::string(info.param.name); });

// https only: a plain HTTP site is not asked at all.
TEST(WebService, PlainHttpIsRefused)
{
    // Would offer 9.0 if asked, so a client that accepted http would report a newer version.
    Server server(answerWith(response("200 OK", feed("9.0"))), std::nullopt);
    WebService service(Site{server.base()}, trusting());
    const Outcome outcome = ask(service);
    EXPECT_EQ(outcome.newer, std::nullopt);
    EXPECT_THAT(outcome.failure.toStdString(), HasSubstr("http"));
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST(WebService, CancelGivesNoCallback)
{
    Server server([](QTcpSocket&) {});  // never answers
    WebService service(Site{server.base()}, trusting());
    const auto cancelled = start(service, "1.0");
    // Waits until the request has reached the server, so that cancel() meets a running request and
    // not one still connecting.
    ASSERT_TRUE(eventually([&] { return !server.requests().isEmpty(); }));
    EXPECT_TRUE(service.busy());
    service.cancel();
    EXPECT_FALSE(service.busy());
    // Time for a stray callback to show up before the count is checked.
    settle();
    EXPECT_EQ(cancelled->calls, 0);
}

TEST(WebService, NewRequestReplacesTheRunningOne)
{
    int answered = 0;
    Server server([&answered](QTcpSocket& socket) {
        // The counter is 0 for the first request, which is left open, and 1 for the second, which
        // gets the answer.
        if (answered++ == 0) return;  // the first request hangs
        answerWith(response("200 OK", feed("3.0")))(socket);
    });
    WebService service(Site{server.base()}, trusting());
    const auto first = start(service, "1.0");
    ASSERT_TRUE(eventually([&] { return !server.requests().isEmpty(); }));
    // Started while the first request is still open. The service serves one request at a time, so
    // the first is dropped and its callback must not come, not even as a failure.
    const Outcome second = ask(service, "2.0");
    EXPECT_EQ(second.newer, QString("3.0"));
    EXPECT_EQ(first->calls, 0);
}

TEST(WebService, DestroyingMidRequestGivesNoCallback)
{
    // Announces 50 bytes and sends one, so the service is destroyed in the middle of a body.
    Server server([](QTcpSocket& socket) { socket.write("HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\n{"); });
    auto service = std::make_unique<WebService>(Site{server.base()}, trusting());
    const auto outcome = start(*service, "1.0");
    ASSERT_TRUE(eventually([&] { return !server.requests().isEmpty(); }));
    settle(100);  // the partial body arrives
    service.reset();
    settle();
    EXPECT_EQ(outcome->calls, 0);
}

TEST(WebService, CallbackMayDestroyTheService)
{
    Server server(answerWith(response("200 OK", feed("2.0"))));
    auto service = std::make_unique<WebService>(Site{server.base()}, trusting());
    std::optional<QString> newer;
    service->version("1.0", [&](std::optional<QString> version, QString) {
        // Stored before the reset: destroying the service may destroy this lambda too, and with it
        // the captured references.
        newer = std::move(version);
        // Destroys the service from inside its own callback, so WebService may not touch its
        // members after calling back.
        service.reset();
    });
    // The emptied pointer doubles as the sign that the callback ran.
    EXPECT_TRUE(eventually([&] { return !service; }));
    settle(100);
    EXPECT_EQ(newer, QString("2.0"));
}

TEST(WebServiceTls, TrustedServerAnswers)
{
    Server server(answerWith(response("200 OK", feed("1.3"))));
    WebService service(Site{server.base()}, trusting());
    // 1.3 is newer than 1.2.9 because the second number decides before the third is looked at.
    const Outcome outcome = ask(service, "1.2.9");
    EXPECT_EQ(outcome.newer, QString("1.3"));
    EXPECT_EQ(outcome.failure, QString());
    ASSERT_EQ(server.requests().size(), 1);
}

TEST(WebServiceTls, UntrustedServerFails)
{
    Server server(answerWith(response("200 OK", feed("1.3"))));
    // The one difference from the test above is that trusting() is left out, so the client does
    // not know the certificate.
    WebService service(Site{server.base()});
    const Outcome outcome = ask(service, "1.2.9");
    EXPECT_EQ(outcome.newer, std::nullopt);
    EXPECT_THAT(outcome.failure.toStdString(), HasSubstr("SSL"));
    // The handshake fails first, so no request head is ever sent.
    EXPECT_TRUE(server.requests().isEmpty());
}

}  // namespace
}  // namespace lumora
