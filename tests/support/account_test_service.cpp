/*
 * Runs an HTTPS server inside the test process and plays a tiny account backend on it. start() has
 * openssl make a key and certificate, loads them into a TLS server and listens last, once
 * everything a connection needs is in place. Each connection then goes through serve(), which
 * gathers bytes until parseRequest() yields a request, records it and passes it to answer(), which
 * asks the handler and writes the reply. DemoAccount::answer() can act as that handler, keeping
 * its tokens, challenges and preferences in memory between requests. Nothing here starts a thread:
 * it all runs from Qt signals, so an event loop must be running.
 */
#include "tests/support/account_test_service.h"

#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QRandomGenerator>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTimer>

#include <memory>
#include <optional>

namespace testsupport {

namespace {

// Far above anything the client may send; a peer that goes past it is not speaking HTTP to us.
constexpr qsizetype maxRequestBytes = 4 * 1024 * 1024;

// A status without its own entry gets the filler word "Status", so a handler may answer with any
// number and the status line still has all three parts.
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 307:
        return "Temporary Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 413:
        return "Payload Too Large";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// The 64 characters all stand in a URL query or a header without escaping, which the ticket link
// and the bearer token rely on.
QString randomText(int length)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-";
    QString text;
    text.reserve(length);
    // sizeof counts the closing NUL of the alphabet, hence the minus one: the index runs from 0 to
    // 63.
    for (int i = 0; i < length; ++i)
        text.append(QLatin1Char(alphabet[QRandomGenerator::global()->bounded(int(sizeof alphabet - 1))]));
    return text;
}

// Parses one request out of what has arrived so far: nullopt while it is incomplete.
// Requests without a Content-Length carry no body (the client never sends chunked bodies).
std::optional<ServiceRequest> parseRequest(const QByteArray &buffer, bool *malformed)
{
    // No state is kept between calls, so each call starts again from the first byte of the buffer.
    // Until the blank line arrives, even a bad request line counts as incomplete, not malformed.
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return std::nullopt;
    // Splitting at the line feed leaves a carriage return on the lines, which the trimming below
    // takes off.
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    // "GET /x HTTP/1.1" splits into three parts; a doubled space would add an empty fourth and
    // make the request malformed.
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.")) {
        *malformed = true;
        return std::nullopt;
    }
    ServiceRequest request;
    request.method = requestLine[0];
    request.path = requestLine[1];
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        // Refuses both a line without a colon (-1) and one with an empty name (0).
        if (colon <= 0) {
            *malformed = true;
            return std::nullopt;
        }
        request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    bool numeric = true;
    // A length that is present but not a number clears `numeric`; a missing one reads as 0 and
    // passes.
    const qlonglong length = request.headers.value("content-length", "0").toLongLong(&numeric);
    if (!numeric || length < 0 || length > maxRequestBytes) {
        *malformed = true;
        return std::nullopt;
    }
    // Skips the four bytes of the blank line. With headerEnd at 100 and a length of 20, the body
    // starts at 104 and the request is whole at 124 bytes.
    const qsizetype bodyStart = headerEnd + 4;
    if (buffer.size() - bodyStart < length)
        return std::nullopt;
    request.body = buffer.mid(bodyStart, length);
    return request;
}

// Empty when the header is missing or uses another scheme, so callers must not take an empty
// result for a token. The 7 below is the length of "Bearer " with its space.
QString bearerToken(const ServiceRequest &request)
{
    const QByteArray authorization = request.header("authorization");
    if (!authorization.startsWith("Bearer "))
        return {};
    return QString::fromUtf8(authorization.mid(7));
}

// Counts at the TCP level: the TLS server itself only reports connections that send a TLS hello.
class CountingSslServer : public QSslServer {
public:
    using QSslServer::QSslServer;
    // Runs on each incoming connection, before the handshake; it has to be set before the server
    // listens.
    std::function<void()> accepted;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        if (accepted)
            accepted();
        QSslServer::incomingConnection(descriptor);
    }
};

} // namespace

// Parsing is told not to throw, so an empty or broken body gives a value for which is_object() is
// false; callers test that before reading fields.
nlohmann::ordered_json ServiceRequest::json() const
{
    return nlohmann::ordered_json::parse(body.begin(), body.end(), nullptr, false);
}

// Fields are sent in the order they were added. dump() throws when a string in the object is not
// valid UTF-8; raw() is the way to send such bytes.
ServiceAnswer ServiceAnswer::json(const nlohmann::ordered_json &object, int status)
{
    ServiceAnswer answer;
    answer.status = status;
    answer.body = QByteArray::fromStdString(object.dump());
    answer.contentType = "application/json";
    return answer;
}

ServiceAnswer ServiceAnswer::raw(int status, QByteArray body, QByteArray contentType)
{
    ServiceAnswer answer;
    answer.status = status;
    answer.body = std::move(body);
    answer.contentType = std::move(contentType);
    return answer;
}

AccountTestService::AccountTestService(QObject *parent) : QObject(parent) {}

AccountTestService::~AccountTestService() = default;

// Blocks the calling thread while openssl runs, up to 30 seconds. Each step depends on the one
// before, and the first failure ends the start with its reason.
bool AccountTestService::start(QString *error, quint16 port)
{
    const auto fail = [error](const QString &reason) {
        if (error)
            *error = reason;
        return false;
    };
    // The key and certificate live in this folder, which is removed with the service, so the path
    // from certificateFile() is good only as long as this object exists.
    if (!m_folder.isValid())
        return fail(QStringLiteral("cannot create a temporary folder"));
    if (!QSslSocket::supportsSsl())
        return fail(QStringLiteral("Qt has no TLS backend"));

    // A fresh key and certificate for this run only; the name checks hold for 127.0.0.1 and
    // localhost, so the client keeps full certificate verification.
    const QString keyFile = m_folder.filePath(QStringLiteral("key.pem"));
    QProcess openssl;
    // openssl reports its errors on standard error; merged, they are picked up by readAll() for
    // the failure message.
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    // With -nodes the key is written without a passphrase, so it can be loaded below without
    // asking for one.
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                   QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                   QStringLiteral("-keyout"), keyFile, QStringLiteral("-out"), certificateFile(),
                   QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                   QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost")});
    // The wait also fails when openssl cannot be started, and errorString() then says why. Both
    // texts go into one arg() call, so a percent sign in the output is not taken for a
    // placeholder.
    if (!openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0)
        return fail(QStringLiteral("openssl failed: %1 %2")
                        .arg(openssl.errorString(), QString::fromLocal8Bit(openssl.readAll())));

    QFile certificateSource(certificateFile());
    QFile keySource(keyFile);
    if (!certificateSource.open(QIODevice::ReadOnly) || !keySource.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read the certificate or key openssl made"));
    const QSslCertificate certificate(&certificateSource, QSsl::Pem);
    // The algorithm named here must match the "ec" key requested above, otherwise the key loads as
    // null.
    const QSslKey key(&keySource, QSsl::Ec, QSsl::Pem);
    if (certificate.isNull() || key.isNull())
        return fail(QStringLiteral("the certificate or key openssl made does not load"));

    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(certificate);
    configuration.setPrivateKey(key);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone); // clients bring no certificate

    auto *server = new CountingSslServer(this);
    // Every accepted connection counts, including one whose handshake then fails: a test that
    // expects nothing to be sent must see no connection at all.
    server->accepted = [this] { ++connections; };
    m_server = server;
    m_server->setSslConfiguration(configuration);
    // One signal may stand for several waiting connections, so the queue is emptied each time.
    connect(m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (m_server->hasPendingConnections()) {
            if (auto *socket = qobject_cast<QSslSocket *>(m_server->nextPendingConnection()))
                serve(socket);
        }
    });
    if (!m_server->listen(QHostAddress::LocalHost, port))
        return fail(QStringLiteral("cannot listen on 127.0.0.1:%1: %2").arg(port).arg(m_server->errorString()));
    return true;
}

// The port is read back from the server, which gives the real one when start() was called with 0.
// Before a successful start the address ends in ":0".
QString AccountTestService::origin() const
{
    return QStringLiteral("https://127.0.0.1:%1").arg(m_server ? m_server->serverPort() : 0);
}

QString AccountTestService::certificateFile() const
{
    return m_folder.filePath(QStringLiteral("cert.pem"));
}

// The buffer and the flag are shared pointers because they must outlive this call; the slot holds
// them until the socket is destroyed.
void AccountTestService::serve(QSslSocket *socket)
{
    connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    // Bytes arrive in any pieces; the request is handled once its headers and body are whole.
    auto buffer = std::make_shared<QByteArray>();
    auto handled = std::make_shared<bool>(false);
    const auto readMore = [this, socket, buffer, handled] {
        if (*handled) {
            socket->readAll(); // one request per connection; anything after it is ignored
            return;
        }
        buffer->append(socket->readAll());
        // The limit covers headers and body together and is tested before parsing, so an oversized
        // buffer is dropped even if it holds a whole request.
        bool malformed = buffer->size() > maxRequestBytes;
        const std::optional<ServiceRequest> request = malformed ? std::nullopt : parseRequest(*buffer, &malformed);
        if (malformed) {
            *handled = true;
            // The peer gets no HTTP answer, and the request appears neither in `requests` nor at
            // the handler.
            socket->abort();
            return;
        }
        if (!request)
            return;
        *handled = true;
        // Recorded before the answer is made, so a handler that looks at `requests` finds the
        // current one last.
        requests.append(*request);
        answer(socket, *request);
    };
    connect(socket, &QIODevice::readyRead, socket, readMore);
    // Data may have come with the handshake, before anyone listened.
    if (socket->bytesAvailable() > 0)
        readMore();
}

// The handler runs synchronously here, so the event loop waits for it.
void AccountTestService::answer(QSslSocket *socket, const ServiceRequest &request)
{
    const ServiceAnswer reply = handler ? handler(request) : ServiceAnswer::json({{"ok", false}}, 404);
    if (reply.never)
        return; // the connection stays open and silent until the client gives up

    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    head += "Content-Type: " + reply.contentType + "\r\n";
    head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    head += "Connection: close\r\n";
    // Extra headers are added after the built-in ones and do not replace them; naming Content-Type
    // here sends it twice.
    for (const auto &[name, value] : reply.extraHeaders)
        head += name + ": " + value + "\r\n";
    head += "\r\n";

    if (reply.trickleMilliseconds <= 0 || reply.body.isEmpty()) {
        socket->write(head + reply.body);
        socket->disconnectFromHost(); // after the buffered bytes have gone out
        return;
    }
    // The head goes out at once with the full Content-Length, so the client knows how much is
    // coming and waits on the body alone.
    socket->write(head);
    // The timer belongs to the socket, so a client that hangs up ends the trickle too.
    auto *timer = new QTimer(socket);
    // At 50 ms, a 20-byte body sends its first byte after 50 ms and its last after about a second.
    timer->setInterval(reply.trickleMilliseconds);
    // The timer outlives `reply`, so the slot carries its own copy of the body and a shared
    // position.
    const QByteArray body = reply.body;
    auto sent = std::make_shared<qsizetype>(0);
    connect(timer, &QTimer::timeout, socket, [socket, timer, body, sent] {
        // Writes the byte at the old position, then counts it: for three bytes, the third tick
        // writes index 2, leaves the count at 3 and stops.
        socket->write(body.mid((*sent)++, 1));
        if (*sent >= body.size()) {
            timer->stop();
            socket->disconnectFromHost();
        }
    });
    timer->start();
}

// Picks the branch by path and method together, so a known path with the wrong method ends in the
// same 404 as an unknown one.
ServiceAnswer DemoAccount::answer(const ServiceRequest &request, const QString &origin)
{
    const auto failure = [](const char *error, int status) {
        return ServiceAnswer::json({{"ok", false}, {"error", error}}, status);
    };
    const QByteArray path = request.path.split('?').constFirst();
    const bool post = request.method == "POST";
    const bool get = request.method == "GET";
    const nlohmann::ordered_json body = request.json();
    // Tells a missing or non-string field from an empty one: a username of 5 gives 400, while ""
    // goes on to the credential check and gives 401.
    const auto text = [&body](const char *name) -> std::optional<QString> {
        if (!body.is_object() || !body.contains(name) || !body[name].is_string())
            return std::nullopt;
        return QString::fromStdString(body[name].get<std::string>());
    };
    // Earlier tokens stay in the list, so several sessions can be signed in side by side.
    const auto issueToken = [this] {
        const QString token = randomText(64);
        tokens.append(token);
        return ServiceAnswer::json({{"ok", true}, {"session_token", token.toStdString()}});
    };
    // `tokens` is public; the second test keeps a request without a token signed out even if an
    // empty string was put in the list.
    const bool signedIn = tokens.contains(bearerToken(request)) && !bearerToken(request).isEmpty();

    if (post && path == "/api/account/login") {
        const auto user = text("username");
        const auto secret = text("password");
        // The purpose must be present as a string, but its value is not looked at.
        if (!user || !secret || !text("login_purpose"))
            return failure("invalid_request", 400);
        if (*user != username || *secret != password)
            return failure("invalid_credentials", 401);
        if (code.isEmpty())
            return issueToken();
        const QString challenge = randomText(32);
        challenges.append(challenge);
        return ServiceAnswer::json(
            {{"ok", true}, {"status", "mfa_required"}, {"challenge_id", challenge.toStdString()}});
    }
    if (post && path == "/api/account/login/mfa") {
        const auto challenge = text("auth_challenge_id");
        const auto otp = text("otp_code");
        if (!challenge || !otp)
            return failure("invalid_request", 400);
        if (!challenges.contains(*challenge))
            return failure("challenge_invalid", 400);
        // A wrong code leaves the challenge in place, so the user can try again with the same one.
        if (*otp != code)
            return failure("otp_invalid", 400);
        // Spent once answered: sending the same challenge again gives challenge_invalid.
        challenges.removeAll(*challenge);
        return issueToken();
    }
    if (path == "/api/account/player-center/profile" && get) {
        if (!signedIn)
            return failure("authentication_required", 401);
        return ServiceAnswer::json(
            {{"ok", true}, {"username", username.toStdString()}, {"email", email.toStdString()}});
    }
    if (path == "/api/account/logout" && post) {
        if (!signedIn)
            return failure("authentication_required", 401);
        // Ends only the session whose token was sent.
        tokens.removeAll(bearerToken(request));
        return ServiceAnswer::json({{"ok", true}});
    }
    if (path == "/api/account/archive/sync" && (get || post)) {
        if (!signedIn)
            return failure("authentication_required", 401);
        if (post) {
            // Checked before anything is stored, so a refused post leaves the preferences as they
            // were.
            if (!body.is_object() || !body.contains("preferences") || !body["preferences"].is_object())
                return failure("invalid_preferences", 400);
            // Merges by top-level name: {"a":1,"b":2} with {"b":3,"c":4} posted becomes
            // {"a":1,"b":3,"c":4}. A nested object is replaced whole, and null is stored as a
            // value, not taken as a removal.
            for (const auto &[name, value] : body["preferences"].items())
                preferences[name] = value;
        }
        return ServiceAnswer::json({{"ok", true}, {"preferences", preferences}});
    }
    if (path == "/api/account/browser/web-sso/ticket" && post) {
        if (!signedIn)
            return failure("authentication_required", 401);
        const auto target = text("target_path");
        // "account" is refused and "/account" passes; the link below does not carry the target.
        if (!target || !target->startsWith(QLatin1Char('/')))
            return failure("invalid_request", 400);
        const QString link = origin + QStringLiteral("/api/account/web-sso/exchange?ticket=") + randomText(40);
        return ServiceAnswer::json({{"ok", true}, {"exchange_url", link.toStdString()}});
    }
    return failure("not_found", 404);
}

} // namespace testsupport
