#include "update/web_service.h"

#include "update/feed.h"

#include <QMetaObject>
#include <QPointer>

#include <utility>

namespace lumora {

WebService::WebService(Site site, QObject* parent)
    : WebService(std::move(site), Limits{}, parent)
{
}

WebService::WebService(Site site, Limits limits, QObject* parent)
    : QObject(parent), site_(std::move(site)), limits_(std::move(limits))
{
}

WebService::~WebService()
{
    cancel();
}

void WebService::version(const QString& installed, Done done)
{
    cancel();
    HttpsGet::Limits limits;
    limits.inactivity = limits_.inactivity;
    limits.total = limits_.total;
    limits.body = limits_.body;
    limits.headerBytes = limits_.body;  // headers are held to the body's bound
    limits.authorities = limits_.authorities;

    installed_ = installed;
    done_ = std::move(done);
    const quint64 request = ++request_;
    // The answer comes on the client's thread; it is handled on ours, and
    // not at all once this service or the request is gone.
    get_ = std::make_unique<HttpsGet>(site_.feed(), std::move(limits), [this, request](HttpsGet::Answer answer) {
        QMetaObject::invokeMethod(
            this, [this, request, answer = std::move(answer)]() mutable { answered(request, std::move(answer)); },
            Qt::QueuedConnection);
    });
}

void WebService::cancel()
{
    ++request_;
    get_.reset();  // waits only for the client's thread to notice
    done_ = nullptr;
}

void WebService::answered(quint64 request, HttpsGet::Answer answer)
{
    if (request != request_) return;
    get_.reset();
    std::optional<QString> newer;
    QString failure = std::move(answer.failure);
    if (failure.isEmpty()) {
        const long status = answer.status;
        // Any HTTP status other than 200 is the failure.
        if (status >= 300 && status < 400) {
            failure = QStringLiteral("redirect (HTTP %1) not followed").arg(status);
        } else if (status != 200) {
            failure = QStringLiteral("HTTP status %1").arg(status);
        } else {
            newer = Feed::newer(answer.body, installed_);
        }
    }
    // Last: the callback may start the next request or delete this service.
    if (Done done = std::exchange(done_, nullptr)) done(std::move(newer), failure);
}

}  // namespace lumora
