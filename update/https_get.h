#pragma once

// One HTTPS GET under hard limits, for the update check: the answer's
// status line and headers are bounded like its body, so a hostile server
// can cost neither memory nor CPU. libcurl does the protocol on a thread of
// its own; the GUI thread never waits for the network.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <atomic>
#include <memory>
#include <chrono>
#include <functional>
#include <thread>

namespace lumora {

class HttpsGet {
public:
    struct Limits {
        std::chrono::milliseconds inactivity{12000};  // longest wait for the next header line or body piece
        std::chrono::milliseconds total{18000};       // longest whole exchange
        qint64 body = 16384;                          // a body of this many bytes or more, once unpacked, fails
        qint64 headerBytes = 16384;                   // status lines and headers of all answers (100 Continue too)
        int headerLines = 100;
        QList<QByteArray> authorities{};  // PEM, trusted besides the system's
    };

    struct Answer {
        long status = 0;   // the final HTTP status; 0 on failure
        QByteArray body;
        QString failure;   // empty when an answer came
    };

    // Starts at once. `done` runs once, on the worker thread, unless the
    // request is cancelled first. No redirects, cookies, credentials,
    // proxies or caches; https only.
    using Done = std::function<void(Answer)>;
    HttpsGet(const QUrl& url, Limits limits, Done done);
    // Cancels: no `done` after. Waits for the worker to notice, half a
    // second at most; a worker that libcurl holds longer (a resolver that
    // never answers) is left to end on its own.
    ~HttpsGet();

    HttpsGet(const HttpsGet&) = delete;
    HttpsGet& operator=(const HttpsGet&) = delete;

private:
    struct Shared;  // what the worker uses: it outlives this object when the worker is left behind
    static void run(const std::shared_ptr<Shared>& shared, const QByteArray& url);

    std::shared_ptr<Shared> shared_;
    std::thread worker_;
};

}  // namespace lumora
