#include "update/web_service.h"

#include "update/feed.h"

#include <QAuthenticator>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>

#include <utility>

namespace lumora {

namespace {

// Takes every cookie and keeps none, so no answer can mark the next request.
class NoCookies : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

QString describe(QNetworkReply& reply)
{
    switch (reply.error()) {
    case QNetworkReply::OperationCanceledError:  // our own aborts never get here: the transfer time-out
    case QNetworkReply::TimeoutError:
        return QStringLiteral("timed out waiting for data");
    default:
        return reply.errorString();
    }
}

}  // namespace

WebService::WebService(Site site, QObject* parent)
    : WebService(std::move(site), Limits{}, parent)
{
}

WebService::WebService(Site site, Limits limits, QObject* parent)
    : QObject(parent), site_(std::move(site)), limits_(std::move(limits))
{
    network_.setCookieJar(new NoCookies(&network_));
    // Asked for credentials, give none: the request then fails instead of
    // waiting for a prompt or using a password stored somewhere.
    connect(&network_, &QNetworkAccessManager::authenticationRequired, this, [](QNetworkReply*, QAuthenticator*) {});
    connect(&network_, &QNetworkAccessManager::proxyAuthenticationRequired, this,
            [](const QNetworkProxy&, QAuthenticator*) {});
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, [this] {
        finish(std::nullopt, QStringLiteral("timed out after %1 ms").arg(limits_.total.count()));
    });
}

WebService::~WebService()
{
    cancel();
}

void WebService::version(const QString& installed, Done done)
{
    cancel();
    QNetworkRequest request(site_.feed());
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setTransferTimeout(static_cast<int>(limits_.inactivity.count()));
    if (!limits_.authorities.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(limits_.authorities);
        request.setSslConfiguration(tls);
    }

    installed_ = installed;
    done_ = std::move(done);
    reply_ = network_.get(request);
    // Qt stops reading from the socket once this much waits unread, and read()
    // takes no more than the limit, so an endless body never fills memory.
    reply_->setReadBufferSize(limits_.body);
    connect(reply_, &QNetworkReply::readyRead, this, &WebService::read);
    connect(reply_, &QNetworkReply::finished, this, &WebService::answered);
    deadline_.start(limits_.total);
}

void WebService::cancel()
{
    drop();
    done_ = nullptr;
}

void WebService::read()
{
    if (!reply_ || !reply_->isOpen()) return;  // closed by Qt's own time-out
    body_ += reply_->read(limits_.body - body_.size());
    if (body_.size() >= limits_.body) {
        finish(std::nullopt, QStringLiteral("answer of %1 bytes or more").arg(limits_.body));
    }
}

void WebService::answered()
{
    read();
    if (!reply_) return;
    const int status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();  // 0: no answer
    // An HTTP status other than 200 is the failure, whether or not Qt counts it as an error.
    if (status != 0 && status != 200) {
        const bool redirect = status >= 300 && status < 400;
        return finish(std::nullopt, redirect ? QStringLiteral("redirect (HTTP %1) not followed").arg(status)
                                             : QStringLiteral("HTTP status %1").arg(status));
    }
    if (reply_->error() != QNetworkReply::NoError) return finish(std::nullopt, describe(*reply_));
    if (status == 0) return finish(std::nullopt, QStringLiteral("no HTTP answer"));
    finish(Feed::newer(body_, installed_), QString());
}

void WebService::finish(std::optional<QString> newer, const QString& failure)
{
    drop();
    // Last: the callback may start the next request or delete this service.
    if (Done done = std::exchange(done_, nullptr)) done(std::move(newer), failure);
}

void WebService::drop()
{
    deadline_.stop();
    body_.clear();
    if (QNetworkReply* reply = std::exchange(reply_, nullptr)) {
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

}  // namespace lumora
