/*
 * Fetches one https address on a worker thread of its own and hands the outcome to a callback. The
 * constructor starts the worker, which drives a libcurl transfer in a loop while two libcurl
 * callbacks fill a record private to that thread. Owner and worker share one reference-counted
 * block holding the limits, the callback, the multi handle and the cancel state. Destroying the
 * object cancels: no callback starts afterwards, and the wait for the worker is bounded.
 */
#include "update/https_get.h"

#include <curl/curl.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <cstring>
#include <utility>

namespace lumora {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Once per process, before any thread uses libcurl.
void initialiseCurl()
{
    // A function-local static is initialised once even when several threads arrive together; later
    // calls find it done.
    static const bool done = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)done;
}

// What the callbacks see and record, on the worker thread.
struct Transfer {
    // Keeps a reference, so the limits must outlive the transfer; run() passes those in Shared,
    // which it holds until it returns.
    explicit Transfer(const HttpsGet::Limits& limits) : limits(limits) {}
    const HttpsGet::Limits& limits;
    QByteArray body;
    qint64 headerBytes = 0;
    int headerLines = 0;
    QByteArray encoding;  // Content-Encoding of the last answer, lower case
    bool headersTooLarge = false;
    bool inBody = false;
    bool bodyTooLarge = false;
    // Starts at construction, so the inactivity limit also covers connecting, before a byte has
    // arrived.
    Clock::time_point lastActivity = Clock::now();
};

// Any return value other than the length given makes libcurl abort. Totals run over all header
// blocks of the transfer, and a total exactly at its limit still passes.
size_t onHeader(char* data, size_t size, size_t count, void* context)
{
    auto& transfer = *static_cast<Transfer*>(context);
    const size_t length = size * count;
    transfer.lastActivity = Clock::now();
    transfer.headerBytes += qint64(length);
    ++transfer.headerLines;
    if (transfer.headerBytes > transfer.limits.headerBytes || transfer.headerLines > transfer.limits.headerLines) {
        transfer.headersTooLarge = true;
        return 0;  // aborts the transfer
    }
    const QByteArray line = QByteArray(data, qsizetype(length)).trimmed();
    if (line.startsWith("HTTP/")) {
        transfer.encoding.clear();  // a new answer, after a 100 Continue
    } else if (line.toLower().startsWith("content-encoding:")) {
        // "Content-Encoding: GZIP" is stored as "gzip".
        transfer.encoding = line.mid(int(std::strlen("content-encoding:"))).trimmed().toLower();
    }
    return length;
}

// The limit itself is already too much: with a limit of 1000 and 600 bytes held, a piece of 399 is
// kept and one of 400 aborts the transfer.
size_t onBody(char* data, size_t size, size_t count, void* context)
{
    auto& transfer = *static_cast<Transfer*>(context);
    const size_t length = size * count;
    transfer.lastActivity = Clock::now();
    transfer.inBody = true;
    // Unpacked bytes: a small compressed answer may unpack to gigabytes.
    if (transfer.body.size() + qint64(length) >= transfer.limits.body) {
        transfer.bodyTooLarge = true;
        return 0;
    }
    transfer.body.append(data, qsizetype(length));
    return length;
}

// A limit of 1000 and a gzip answer give "answer of 1000 bytes or more once unpacked (gzip)". The
// encoding is the server's text, hence the cut to 40 characters.
QString tooLarge(const Transfer& transfer)
{
    const QString text = QStringLiteral("answer of %1 bytes or more").arg(transfer.limits.body);
    if (transfer.encoding.isEmpty() || transfer.encoding == "identity") return text;
    return text + QStringLiteral(" once unpacked (%1)").arg(QString::fromLatin1(transfer.encoding.left(40)));
}

// How long cancelling waits for the worker before leaving it behind.
constexpr milliseconds cancelGrace{500};

}  // namespace

struct HttpsGet::Shared {
    // The comma operator makes sure libcurl is initialised before the multi handle is created.
    Shared(Limits limits, Done done) : limits(std::move(limits)), done(std::move(done)), multi((initialiseCurl(), curl_multi_init())) {}
    ~Shared()
    {
        // Runs when owner and worker have both let go, so neither can be left with a freed handle.
        if (multi) curl_multi_cleanup(multi);
    }
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;

    const Limits limits;
    const Done done;
    CURLM* const multi;  // made here, so a cancel can always wake the worker
    // Set under the mutex, but atomic because the transfer loop reads it without locking.
    std::atomic<bool> cancelled{false};
    std::mutex mutex;
    std::condition_variable finished;
    bool over = false;  // the worker is done with libcurl
};

HttpsGet::HttpsGet(const QUrl& url, Limits limits, Done done)
    : shared_(std::make_shared<Shared>(std::move(limits), std::move(done)))
{
    worker_ = std::thread(&HttpsGet::run, shared_, url.toEncoded());
}

HttpsGet::~HttpsGet()
{
    {
        // Waits for a callback in progress to return. The callback runs under this same mutex, so
        // it must not destroy the HttpsGet itself.
        std::lock_guard lock(shared_->mutex);
        shared_->cancelled = true;
    }
    // Ends a poll in progress; if none is, the next one returns at once.
    if (shared_->multi) curl_multi_wakeup(shared_->multi);
    std::unique_lock lock(shared_->mutex);
    if (shared_->finished.wait_for(lock, cancelGrace, [this] { return shared_->over; })) {
        lock.unlock();
        // Once over is set the worker has merely its notification left, so joining is brief.
        worker_.join();
    } else {
        // It holds its own share of what it uses.
        worker_.detach();
    }
}

void HttpsGet::run(const std::shared_ptr<Shared>& shared, const QByteArray& url)
{
    const Limits& limits = shared->limits;
    const std::atomic<bool>& cancelled = shared->cancelled;
    auto* multi = shared->multi;
    // Under the lock that cancelling takes, so no answer follows a cancel.
    const auto finish = [&shared](std::optional<Answer> answer) {
        {
            std::lock_guard lock(shared->mutex);
            // Without an answer, or after a cancel, the callback is skipped but the worker is
            // still marked as over.
            if (answer && !shared->cancelled) shared->done(std::move(*answer));
            shared->over = true;
        }
        shared->finished.notify_all();
    };
    CURL* easy = curl_easy_init();
    if (!multi || !easy) {
        if (easy) curl_easy_cleanup(easy);
        finish(Answer{0, {}, QStringLiteral("cannot start the HTTP client")});
        return;
    }
    Transfer transfer(limits);
    char error[CURL_ERROR_SIZE] = {};
    QByteArray authorities;
    // The added newline keeps certificates apart when one lacks its own line ending.
    for (const QByteArray& pem : limits.authorities) authorities += pem + '\n';
    // libcurl reads these bytes in place, so authorities must stay unchanged until the easy handle
    // is cleaned up.
    curl_blob trusted{authorities.data(), size_t(authorities.size()), CURL_BLOB_NOCOPY};

    curl_easy_setopt(easy, CURLOPT_URL, url.constData());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
    // A redirect is delivered as an ordinary answer with its 3xx status.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // Cleaning up never waits for the resolver's thread: a DNS server that
    // does not answer must not hold up a cancel or quitting.
    curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(easy, CURLOPT_PROXY, "");  // no proxy from the environment
    curl_easy_setopt(easy, CURLOPT_NETRC, long(CURL_NETRC_IGNORED));
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");  // what this libcurl can unpack; onBody counts unpacked bytes
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(limits.inactivity.count()));
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error);
    // With no authorities given, libcurl's default ones stay in force.
    if (!authorities.isEmpty()) curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &trusted);
    curl_multi_add_handle(multi, easy);

    const Clock::time_point start = Clock::now();
    const Clock::time_point deadline = start + limits.total;
    QString timedOut;
    CURLcode result = CURLE_OK;
    for (;;) {
        int running = 0;
        // Calls onHeader and onBody on this thread, so transfer needs no lock.
        curl_multi_perform(multi, &running);
        if (cancelled) break;
        if (!running) {
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
                if (message->msg == CURLMSG_DONE) result = message->data.result;
            }
            break;
        }
        const Clock::time_point now = Clock::now();
        if (now >= deadline) {
            timedOut = QStringLiteral("timed out after %1 ms").arg(limits.total.count());
            break;
        }
        if (now - transfer.lastActivity >= limits.inactivity) {
            timedOut = QStringLiteral("timed out waiting for data");
            break;
        }
        // Sleep until the nearer limit: 4000 ms in, with last activity at 2000, inactivity 3000
        // and total 10000, that is 1000 ms.
        const auto wait = std::min(deadline, transfer.lastActivity + limits.inactivity) - now;
        // Rounded up, so the poll does not wake just short of the limit and spin.
        const int waitMs = int(std::chrono::ceil<milliseconds>(wait).count());
        curl_multi_poll(multi, nullptr, 0, std::max(1, waitMs), nullptr);
    }

    Answer answer;
    if (!cancelled) {
        // Our own reasons come first: after a timeout result is still CURLE_OK, and a callback's
        // abort would show up as a mere write error.
        if (!timedOut.isEmpty()) {
            answer.failure = timedOut;
        } else if (transfer.headersTooLarge) {
            answer.failure = QStringLiteral("answer headers too large");
        } else if (transfer.bodyTooLarge) {
            answer.failure = tooLarge(transfer);
        } else if (result == CURLE_OUT_OF_MEMORY && !transfer.inBody) {
            // libcurl's own bound (100 KiB) on a header line not yet ended,
            // which onHeader never sees: an endless status line
            answer.failure = QStringLiteral("answer headers too large");
        } else if (result == CURLE_COULDNT_CONNECT) {
            long system = 0;
            curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &system);
            answer.failure = QStringLiteral("cannot connect to %1: %2")
                                 .arg(QUrl::fromEncoded(url).host(),
                                      system ? QString::fromLocal8Bit(std::strerror(int(system)))
                                             : QString::fromLocal8Bit(error));
        } else if (result == CURLE_OPERATION_TIMEDOUT) {
            answer.failure = QStringLiteral("timed out waiting for data");
        } else if (result != CURLE_OK) {
            // The buffer stays empty when libcurl has no detail to add.
            answer.failure = QString::fromLocal8Bit(*error ? error : curl_easy_strerror(result));
        } else {
            // An HTTP error such as 404 also lands here, with its status and body and no failure
            // text.
            curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &answer.status);
            answer.body = std::move(transfer.body);
        }
    }
    // The easy handle leaves the multi handle before being cleaned up, and both steps precede
    // finish, which declares libcurl no longer in use.
    curl_multi_remove_handle(multi, easy);
    curl_easy_cleanup(easy);
    finish(cancelled ? std::nullopt : std::optional<Answer>(std::move(answer)));
}

}  // namespace lumora
