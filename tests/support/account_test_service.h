#pragma once
// A loopback HTTPS account service for tests and for trying the account dialog by hand.
//
// It listens on 127.0.0.1 with a self-signed certificate made at start with openssl (trusted by
// whoever is given certificateFile(), nobody else), reads each HTTP/1.1 request whole and asks
// `handler` what to answer. Answers can misbehave on purpose: any status and body bytes, a body
// trickled out slowly, or no answer at all. One request per connection; the connection is
// closed after the answer.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>

class QSslServer;
class QSslSocket;

namespace testsupport {

struct ServiceRequest {
    QByteArray method;                    // "GET", "POST"
    QByteArray path;                      // "/api/account/login" (with any query)
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
    // The body parsed as JSON (a discarded value when it is not JSON).
    nlohmann::ordered_json json() const;
    QByteArray header(const QByteArray &lowerCaseName) const { return headers.value(lowerCaseName); }
};

struct ServiceAnswer {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    QList<QPair<QByteArray, QByteArray>> extraHeaders; // for example Location for a 302
    // When positive, the body is sent one byte per this many milliseconds.
    int trickleMilliseconds = 0;
    // Accept the request and never answer (the connection stays open).
    bool never = false;

    static ServiceAnswer json(const nlohmann::ordered_json &object, int status = 200);
    static ServiceAnswer raw(int status, QByteArray body, QByteArray contentType = "text/plain");
};

class AccountTestService : public QObject {
    Q_OBJECT
public:
    explicit AccountTestService(QObject *parent = nullptr);
    ~AccountTestService() override;

    // Makes the certificate and starts listening on 127.0.0.1 (port 0: any free one). False with
    // a reason in `error` when openssl or the socket fails.
    bool start(QString *error = nullptr, quint16 port = 0);

    // "https://127.0.0.1:PORT", no trailing slash.
    QString origin() const;
    // The certificate in PEM, for TESSALUNE_ACCOUNT_CA or AccountServiceSettings.
    QString certificateFile() const;

    // Decides each answer. Without a handler every request gets 404 with {"ok":false}.
    std::function<ServiceAnswer(const ServiceRequest &)> handler;

    // Every request read so far, in arrival order.
    QList<ServiceRequest> requests;
    // Connections accepted so far: also those that never sent a request or failed the handshake.
    int connections = 0;

private:
    void serve(QSslSocket *socket);
    void answer(QSslSocket *socket, const ServiceRequest &request);

    QTemporaryDir m_folder;
    QSslServer *m_server = nullptr;
};

// A small in-memory account behind the service, enough to use the account dialog for real:
// one user, a one-time-code step, a profile, logout, preference sync and the web-page ticket.
class DemoAccount {
public:
    QString username = QStringLiteral("demo");
    QString password = QStringLiteral("demo-password");
    QString email = QStringLiteral("demo@example.com");
    // The one-time code; empty skips the code step (the password alone signs in).
    QString code = QStringLiteral("123456");
    // The stored preferences object, as the service keeps it.
    nlohmann::ordered_json preferences = nlohmann::ordered_json::object();

    // Answers the account service's six paths; the origin is used for the ticket's exchange link.
    ServiceAnswer answer(const ServiceRequest &request, const QString &origin);

    // Tokens issued by this account (valid until logout).
    QStringList tokens;
    // Challenges handed out by the password step and not yet answered with the right code.
    QStringList challenges;
};

} // namespace testsupport
