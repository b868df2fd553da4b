#pragma once
// One HTTPS exchange with the account service, on a client of its own that lives only for that
// exchange: redirects are not followed, certificates are always checked, the whole exchange
// (connection included) has one time limit, and the answer's body is capped while it is read.
//
// What comes back is the raw HTTP answer (any status, 3xx/4xx/5xx included); the meaning of the
// body is the caller's business. Anything that keeps an HTTP answer from arriving whole (refused,
// TLS, time limit, body too long) ends in ExchangeFailure, whose text never carries a header.

#include <QByteArray>
#include <QList>
#include <QNetworkRequest>
#include <QSslCertificate>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>
#include <stdexcept>

namespace tessalune {

namespace account {

struct HttpAnswer {
    int status = 0;
    QByteArray body;
};

class ExchangeFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ExchangeLimits {
    // Connection set-up plus request plus the whole answer.
    std::chrono::milliseconds total{12000};
    // The most answer bytes ever kept.
    qint64 maxResponseBytes = 524288;
};

// An answer's body as its pieces arrive, never kept past a limit: a piece that would take it past
// the limit is refused whole, and so is every piece after it.
class CappedBody {
public:
    explicit CappedBody(qint64 limit) : m_limit(limit) {}
    // Keeps `chunk` and says true, or keeps nothing of it and says false once over the limit.
    bool append(const QByteArray &chunk);
    bool overLimit() const { return m_overLimit; }
    const QByteArray &bytes() const { return m_bytes; }

private:
    qint64 m_limit;
    bool m_overLimit = false;
    QByteArray m_bytes;
};

// POSTs `body` when given, GETs otherwise. `extraCertificates` are trusted beside the system's.
QCoro::Task<HttpAnswer> exchange(QNetworkRequest request, std::optional<QByteArray> body,
                                 QList<QSslCertificate> extraCertificates, ExchangeLimits limits = {});

} // namespace account

} // namespace tessalune
