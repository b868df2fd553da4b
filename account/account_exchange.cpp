#include "account/account_exchange.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QSslConfiguration>
#include <QTimer>

namespace tessalune {

namespace account {

namespace {

// Read from the reply this much at a time; also the reply's own buffer, so Qt stops taking bytes
// off the socket until these are consumed instead of buffering an endless answer.
constexpr qint64 kChunkBytes = 16 * 1024;

// The client of one exchange. Whatever way the exchange ends, leaving scope aborts what is still
// open and drops the client's connections. Deletion is deferred: the coroutine usually resumes
// inside the reply's finished() signal, where the reply must not be deleted outright.
struct ExchangeClient {
    QNetworkAccessManager *manager = new QNetworkAccessManager;
    QNetworkReply *reply = nullptr;

    ExchangeClient() = default;
    ExchangeClient(const ExchangeClient &) = delete;
    ExchangeClient &operator=(const ExchangeClient &) = delete;
    ~ExchangeClient()
    {
        if (reply) {
            if (!reply->isFinished())
                reply->abort();
            reply->deleteLater();
        }
        manager->clearConnectionCache();
        manager->deleteLater();
    }
};

// Errors QNetworkReply derives from an HTTP status it did receive; the body is still there and is
// read like any other answer. Everything else means no whole answer arrived.
bool isStatusError(QNetworkReply::NetworkError error)
{
    if (error == QNetworkReply::NoError)
        return true;
    const int code = static_cast<int>(error);
    return (code >= 201 && code <= 299)                             // content errors: 401, 403, 404, 409, 410, ...
           || error == QNetworkReply::ProtocolInvalidOperationError // 400
           || (code >= 401 && code <= 499);                         // server errors: 500, 501, 503, ...
}

QSslConfiguration tlsConfiguration(const QList<QSslCertificate> &extraCertificates)
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // Adding certificates switches off Qt's on-demand loading of the system roots, so the system
    // roots are listed explicitly to keep "the system's plus these".
    if (!extraCertificates.isEmpty())
        tls.setCaCertificates(QSslConfiguration::systemCaCertificates() + extraCertificates);
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    return tls;
}

} // namespace

bool CappedBody::append(const QByteArray &chunk)
{
    // Checked before the chunk is kept: an endless answer never grows past the cap.
    if (m_overLimit || m_bytes.size() + chunk.size() > m_limit) {
        m_overLimit = true;
        return false;
    }
    m_bytes.append(chunk);
    return true;
}

QCoro::Task<HttpAnswer> exchange(QNetworkRequest request, std::optional<QByteArray> body,
                                 QList<QSslCertificate> extraCertificates, ExchangeLimits limits)
{
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setSslConfiguration(tlsConfiguration(extraCertificates));

    ExchangeClient client;
    // Receiver of this exchange's own connections; declared after the client so that it goes
    // first and no handler of ours runs while the client is torn down.
    QObject scope;
    QTimer deadline;
    deadline.setSingleShot(true);

    bool timedOut = false;
    CappedBody received(limits.maxResponseBytes);

    // Started before the request so that connecting counts against the limit too.
    deadline.start(limits.total);
    client.reply = body ? client.manager->post(request, *body) : client.manager->get(request);
    QNetworkReply *const reply = client.reply;
    reply->setReadBufferSize(kChunkBytes);

    // Aborting emits finished() at once; queued, so that the awaiting coroutine never resumes
    // inside one of the handlers below.
    const auto abortSoon = [reply] { QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection); };

    const auto readAvailable = [&] {
        while (!received.overLimit() && reply->bytesAvailable() > 0) {
            const QByteArray chunk = reply->read(kChunkBytes);
            if (chunk.isEmpty())
                break;
            if (!received.append(chunk)) {
                abortSoon();
                return;
            }
        }
    };

    QObject::connect(reply, &QNetworkReply::readyRead, &scope, readAvailable);
    QObject::connect(&deadline, &QTimer::timeout, &scope, [&timedOut, abortSoon] {
        timedOut = true;
        abortSoon();
    });

    co_await reply;
    deadline.stop();
    readAvailable();

    if (timedOut)
        throw ExchangeFailure("The account service did not answer in time.");
    if (received.overLimit())
        throw ExchangeFailure("The account service's answer is too long.");

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || !isStatusError(reply->error()))
        throw ExchangeFailure("The account service could not be reached.");

    co_return HttpAnswer{status.toInt(), received.bytes()};
}

} // namespace account

} // namespace tessalune
