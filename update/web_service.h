#pragma once

// The update client: one GET of the product site's version feed that keeps
// nothing and follows nothing: no cache, no cookies, no credentials, no
// redirects, https only, short time-outs and small limits on the body and
// on the headers.

#include "update/https_get.h"
#include "update/site.h"

#include <QList>
#include <QObject>
#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace lumora {

class WebService : public QObject {
    Q_OBJECT
public:
    struct Limits {  // the program uses the defaults; tests shorten the time-outs
        std::chrono::milliseconds inactivity{12000};  // longest wait for the next bytes
        std::chrono::milliseconds total{18000};       // longest whole exchange
        qint64 body = 16384;                          // a body of this many bytes or more fails
        // Trusted besides the system's authorities, as PEM; only tests add
        // one, for their own server on loopback.
        QList<QByteArray> authorities{};
    };

    explicit WebService(Site site, QObject* parent = nullptr);
    WebService(Site site, Limits limits, QObject* parent = nullptr);
    ~WebService() override;  // aborts a running request; no callback after

    // Asks the feed whether a version newer than `installed` exists. `done` runs once, later, on
    // the main thread: the newer version's text, or nothing with `failure` empty (none newer,
    // bad feed), or nothing with a short `failure` text (network, time-out, redirect, status,
    // size). A request still running is cancelled first (its callback never runs).
    using Done = std::function<void(std::optional<QString> newer, QString failure)>;
    void version(const QString& installed, Done done);
    void cancel();  // no callback for the running request
    bool busy() const { return get_ != nullptr; }

private:
    void answered(quint64 request, HttpsGet::Answer answer);

    Site site_;
    Limits limits_;
    std::unique_ptr<HttpsGet> get_;
    quint64 request_ = 0;  // tells a late answer of a cancelled request from the current one
    QString installed_;
    Done done_;
};

}  // namespace lumora
