// The account client against a real HTTPS service on the loopback interface (its certificate is
// trusted only through the settings handed to each account) and a real Secret Service on a
// private session bus. The cases that need a broken store run last, after the keyring is stopped.

#include "account/account_service.h"
#include "account/archive_account.h"
#include "account/device_account_vault.h"
#include "tests/support/account_test_service.h"
#include "tests/support/private_secret_service.h"
#include "tests/support/scoped_variable.h"
#include "tests/support/task_outcome.h"
#include "tests/support/test_environment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSslCertificate>
#include <QTcpServer>
#include <QtTest>

#include <memory>
#include <optional>

using namespace tessalune;

using testsupport::AccountTestService;
using testsupport::DemoAccount;
using testsupport::PrivateSecretService;
using testsupport::ScopedVariable;
using testsupport::ServiceAnswer;
using testsupport::ServiceRequest;
using Json = nlohmann::ordered_json;
using tessalune::AccountFailure;
using tessalune::accountTextKey;

namespace {

// Paths as the account client must send them. The handlers below compare them as UTF-8 with what
// the service received, so a change of spelling on either side shows up as a failing request.
const QString kLogin = QStringLiteral("/api/account/login");
const QString kCode = QStringLiteral("/api/account/login/mfa");
const QString kProfile = QStringLiteral("/api/account/player-center/profile");
const QString kLogout = QStringLiteral("/api/account/logout");
const QString kSync = QStringLiteral("/api/account/archive/sync");
const QString kTicket = QStringLiteral("/api/account/browser/web-sso/ticket");

// A service name of the tests' own, so no test ever meets the application's real entry.
const QString kVaultService = QStringLiteral("net.tessalune.archive.tests/accountVault");

// A well-formed session token of `length` characters (all kinds of allowed characters).
QString tokenOf(int length)
{
    // The eleven characters repeat, so the same length gives the same token each time and tests
    // can compare by value. tokenOf(47) is four full rounds (44 characters) followed by "abc".
    static const QString alphabet = QStringLiteral("abcXYZ019_-");
    QString token;
    for (int i = 0; i < length; ++i)
        token.append(alphabet.at(i % alphabet.size()));
    return token;
}

// How a request ended: the answer, or the text key of its AccountFailure, or some other error
// (a defect).
struct RequestEnding {
    // An answer is set on success and stays empty when the request throws. Tests look at
    // otherError first, so that a stray exception shows its own text instead of a puzzling empty
    // key.
    std::optional<Json> answer;
    QString key;
    QString otherError;
};

// Turns the exceptions of a request into plain data. The task is taken by value, so the coroutine
// frame owns it for as long as it is suspended on it.
QCoro::Task<RequestEnding> captureRequest(QCoro::Task<Json> task)
{
    RequestEnding ending;
    try {
        ending.answer = co_await std::move(task);
    } catch (const AccountFailure &failure) {
        // The account's own failure is caught ahead of std::exception and reduced to its text key,
        // which is what the tests compare.
        ending.key = accountTextKey(failure.problem());
    } catch (const std::exception &other) {
        ending.otherError = QString::fromUtf8(other.what());
    }
    co_return ending;
}

RequestEnding endingOf(QCoro::Task<Json> task)
{
    // waitFor runs a nested event loop until the task ends, so other work of this thread goes on
    // meanwhile, including a second request that was started earlier. No exception derived from
    // std::exception gets out, as captureRequest has already turned it into an ending.
    return QCoro::waitFor(captureRequest(std::move(task)));
}

// How an operation without a result ended: "" when it completed, else its AccountFailure's key,
// "VaultFailure", or "other: ..." for anything else.
QString endingOf(QCoro::Task<void> task)
{
    // Unlike the overload for requests, this one reports everything as one string. A test can
    // therefore expect QString() for "completed" and see the name of the failure in the output
    // when the comparison does not hold.
    try {
        testsupport::finish(std::move(task));
    } catch (const AccountFailure &failure) {
        return accountTextKey(failure.problem());
    } catch (const VaultFailure &) {
        return QStringLiteral("VaultFailure");
    } catch (const std::exception &other) {
        return QStringLiteral("other: ") + QString::fromUtf8(other.what());
    }
    return QString();
}

// The text key of the problem the account recorded, if any.
std::optional<QString> problemKey(const ArchiveAccount &account)
{
    // "No problem recorded" stays distinct from every key, because an empty optional differs from
    // an optional holding text.
    if (!account.problem)
        return std::nullopt;
    return accountTextKey(*account.problem);
}

// The account's visible state in one line, for comparing notification sequences.
QString describe(const ArchiveAccount &account)
{
    // Token and challenge appear only as "yes" or "-", since their values may differ from run to
    // run, while name and email are printed in full. A signed-in account reads "busy=0 token=yes
    // user=alice email=a***@example.com challenge=- error=-". The arguments are filled in by one
    // arg call, so a percent sign inside a value is not taken for a placeholder.
    const auto text = [](const std::optional<QString> &value) { return value ? *value : QStringLiteral("-"); };
    return QStringLiteral("busy=%1 token=%2 user=%3 email=%4 challenge=%5 error=%6")
        .arg(account.busy ? "1" : "0", account.sessionToken ? "yes" : "-", text(account.username),
             text(account.maskedEmail), account.challengeId ? "yes" : "-", text(problemKey(account)));
}

QStringList pathsOf(const QList<ServiceRequest> &requests)
{
    // Keeps the order of arrival and joins method and path, as in "POST /api/account/login", so
    // one comparison checks both what was asked and in which order.
    QStringList paths;
    for (const ServiceRequest &request : requests)
        paths << QString::fromUtf8(request.method + ' ' + request.path);
    return paths;
}

// An origin on the loopback interface where nothing listens: connections are refused at once.
QString closedOrigin()
{
    // Port 0 lets the system pick a free port. It has to be read before close, because a server
    // that no longer listens reports port 0.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return QString();
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("https://127.0.0.1:%1").arg(port);
}

// A JSON object of exactly `size` bytes: {"ok":true,"pad":"xxx..."}.
QByteArray paddedObject(qsizetype size)
{
    // The fixed parts take 18 and 2 bytes, so a size of 300 leaves 280 times 'x'. The size must be
    // at least 20, or the count of padding characters would be negative.
    const QByteArray head = "{\"ok\":true,\"pad\":\"";
    const QByteArray tail = "\"}";
    return head + QByteArray(size - head.size() - tail.size(), 'x') + tail;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, with init before each function
// and before each data row. That order matters here: storeUnavailable stops the keyring the other
// cases need, so new cases belong above it. All cases share one service and one keyring, and init
// brings both back to a known state.
class TestAccount : public QObject {
    Q_OBJECT

    PrivateSecretService m_secrets;
    // Shared by all cases. Its handler decides each answer, while requests and connections record
    // what arrived; a test replaces the handler before it sends anything.
    AccountTestService m_service;
    // True from the start of the keyring until storeUnavailable stops it. It tells init whether
    // the vault can be emptied, since an attempt without a keyring would fail the case before it
    // began.
    bool m_storeRunning = false;

    // Points at the running test service and accepts its certificate. It depends on the service
    // having been started, so it is called from the test functions and not while the fixture is
    // being built.
    AccountServiceSettings trusted() const
    {
        AccountServiceSettings settings;
        settings.baseUrl = m_service.origin();
        settings.extraCertificates = QSslCertificate::fromPath(m_service.certificateFile());
        return settings;
    }

    // An origin replaces only the address; the extra certificates stay. Every account made here
    // uses the same vault entry, so a token stored through one account is visible to the next
    // until init removes it.
    std::unique_ptr<ArchiveAccount> makeAccount(const QString &origin = QString())
    {
        AccountServiceSettings settings = trusted();
        if (!origin.isEmpty())
            settings.baseUrl = origin;
        return std::make_unique<ArchiveAccount>(settings, DeviceAccountVault(kVaultService));
    }

    // What the store holds: the token, "" for nothing, "<read failed>" when it cannot be read.
    static QString stored(const DeviceAccountVault &vault)
    {
        // Two optionals are nested here: the outer one belongs to the outcome of the read, the
        // inner one says whether an entry exists. A missing entry becomes "", while a failed read
        // gets its own marker and cannot pass for an empty store.
        const auto outcome = testsupport::settle(vault.read());
        if (!outcome.completed())
            return QStringLiteral("<read failed>");
        return outcome.value->value_or(QString());
    }

    // A service that hands out `token` for the password alone and a fixed profile for it.
    void answerWithToken(const QString &token,
                         const Json &profile = Json{{"username", "alice"}, {"email", "alice@example.com"}})
    {
        // Token and profile are captured by copy because the handler runs long after this function
        // has returned. The login answer carries no "status", so the sign-in goes straight on to
        // the profile without asking for a code. Other paths, such as logout, get a bare success.
        m_service.handler = [token, profile](const ServiceRequest &request) {
            if (request.path == kLogin.toUtf8())
                return ServiceAnswer::json(Json{{"ok", true}, {"session_token", token.toStdString()}});
            if (request.path == kProfile.toUtf8())
                return ServiceAnswer::json(profile);
            return ServiceAnswer::json(Json{{"ok", true}});
        };
    }

private slots:
    void initTestCase()
    {
        // Each step relies on the one before: the keyring is reached over the bus, and the cases
        // need both as well as the service. A failure here makes Qt Test skip the test functions,
        // so none of them runs against a half-built set-up.
        QString error;
        QVERIFY2(m_secrets.startBus(&error), qPrintable(error));
        QVERIFY2(m_secrets.startKeyring(&error), qPrintable(error));
        // Set as soon as the keyring is up, ahead of the first call of init, which reads it.
        m_storeRunning = true;
        QVERIFY2(m_service.start(&error), qPrintable(error));
    }

    void init()
    {
        // Clearing the records lets a test state absolute counts, such as "one request", whatever
        // ran before it. Dropping the handler also releases what the previous test's lambda
        // captured.
        m_service.handler = nullptr;
        m_service.requests.clear();
        m_service.connections = 0;
        // A token left by one row would otherwise be found by the next. Removal has to complete
        // even when nothing is stored, because many rows leave the vault empty and init still
        // expects an empty ending here.
        if (m_storeRunning)
            QCOMPARE(endingOf(DeviceAccountVault(kVaultService).remove()), QString());
    }

    // --- Where the service is --------------------------------------------------------------

    void httpsOrigin_data()
    {
        // An accepted text is exactly scheme, host and optional port. Paths are appended to it as
        // plain text elsewhere in these tests (origin plus "/api/..."), so even a single trailing
        // slash is refused.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("host") << "https://account.example" << true;
        QTest::newRow("host and port") << "https://account.example:8443" << true;
        QTest::newRow("IPv6 loopback") << "https://[::1]:8443" << true;
        QTest::newRow("http") << "http://account.example" << false;
        QTest::newRow("trailing slash") << "https://account.example/" << false;
        QTest::newRow("path") << "https://account.example/api" << false;
        QTest::newRow("user info") << "https://me@account.example" << false;
        QTest::newRow("query") << "https://account.example?x=1" << false;
        // A bare "#" or ":" adds no value to the address, yet the text is no longer a plain
        // origin, so both this row and the next one are refused.
        QTest::newRow("empty fragment") << "https://account.example#" << false;
        QTest::newRow("empty port") << "https://account.example:" << false;
        // One past 65535, the highest port a TCP address can hold.
        QTest::newRow("port out of range") << "https://account.example:65536" << false;
        QTest::newRow("no host") << "https://" << false;
        QTest::newRow("leading space") << " https://account.example" << false;
        QTest::newRow("empty") << "" << false;
    }

    void httpsOrigin()
    {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        // A static check on the text alone: no account, service or network is involved, and
        // surrounding blanks are not trimmed away first.
        QCOMPARE(AccountServiceSettings::isHttpsOrigin(text), accepted);
    }

    void loopback_data()
    {
        QTest::addColumn<QString>("origin");
        QTest::addColumn<bool>("loopback");
        QTest::newRow("127.0.0.1") << "https://127.0.0.1:8443" << true;
        QTest::newRow("127.8.9.10") << "https://127.8.9.10" << true;
        QTest::newRow("::1") << "https://[::1]:8443" << true;
        QTest::newRow("localhost") << "https://localhost:8443" << true;
        QTest::newRow("128.0.0.1") << "https://128.0.0.1" << false;
        QTest::newRow("private network") << "https://10.0.0.1" << false;
        // A test on the beginning of the name would accept this host, although it can belong to
        // any machine.
        QTest::newRow("name beginning with localhost") << "https://localhost.example" << false;
        // Keeps the extra certificate away from the built-in service, given that certificates are
        // taken over for loopback addresses only.
        QTest::newRow("built-in service") << AccountServiceSettings::builtInBaseUrl() << false;
    }

    void loopback()
    {
        QFETCH(QString, origin);
        QFETCH(bool, loopback);
        QCOMPARE(AccountServiceSettings::isLoopback(origin), loopback);
    }

    // The extra certificate may only ever vouch for a service on this machine.
    void settingsFromEnvironment_data()
    {
        QTest::addColumn<QString>("url"); // "" leaves the variable unset
        QTest::addColumn<bool>("withAuthority");
        QTest::addColumn<QString>("baseUrl");
        QTest::addColumn<int>("extraCertificates");
        const QString builtIn = AccountServiceSettings::builtInBaseUrl();
        QTest::newRow("nothing set") << "" << false << builtIn << 0;
        QTest::newRow("loopback with certificate") << "https://127.0.0.1:9443" << true << "https://127.0.0.1:9443" << 1;
        QTest::newRow("loopback without certificate")
            << "https://localhost:9443" << false << "https://localhost:9443" << 0;
        // The address itself is well formed and is used; only the certificate is dropped, because
        // the host is not on this machine.
        QTest::newRow("remote host ignores certificate")
            << "https://account.example" << true << "https://account.example" << 0;
        // A refused address falls back to the built-in one, and the certificate goes with it: the
        // built-in service is not loopback, so the count is 0 even though a certificate was given.
        QTest::newRow("malformed address ignored") << "https://127.0.0.1:9443/" << true << builtIn << 0;
        QTest::newRow("plain http ignored") << "http://127.0.0.1:9443" << true << builtIn << 0;
    }

    void settingsFromEnvironment()
    {
        QFETCH(QString, url);
        QFETCH(bool, withAuthority);
        QFETCH(QString, baseUrl);
        QFETCH(int, extraCertificates);
        // Both variables are handled in each row, the unset case included, so the result does not
        // depend on what the shell that started the tests had exported. The two objects must stay
        // alive until fromEnvironment has read the values.
        ScopedVariable address("TESSALUNE_ACCOUNT_URL", url.isEmpty() ? std::nullopt : std::optional(url.toUtf8()));
        ScopedVariable authority("TESSALUNE_ACCOUNT_CA",
                                 withAuthority ? std::optional(m_service.certificateFile().toUtf8()) : std::nullopt);
        const AccountServiceSettings settings = AccountServiceSettings::fromEnvironment();
        QCOMPARE(settings.baseUrl, baseUrl);
        // The service's certificate file holds one certificate, hence the expected 1 where it is
        // accepted.
        QCOMPARE(settings.extraCertificates.size(), extraCertificates);
    }

    // --- request -----------------------------------------------------------------------------

    // Every answer reaches the caller as the object or as one key, whatever its status; a
    // redirect is an answer like any other and never followed.
    void requestAnswers_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("key"); // "" for success

        // Rows with an empty key are successes, and their body must come back unchanged. The
        // second row shows that a missing "ok" is no failure.
        QTest::newRow("200 object") << kProfile << 200 << QByteArray("{\"ok\":true,\"n\":1}") << "";
        QTest::newRow("200 without ok") << kProfile << 200 << QByteArray("{}") << "";
        // Only the JSON value false marks a refusal. A number 0 does not count, so a test by
        // truthiness in the client would break this row.
        QTest::newRow("200 ok is not false but 0") << kProfile << 200 << QByteArray("{\"ok\":0}") << "";
        QTest::newRow("200 ok false rate limited")
            << kLogin << 200 << QByteArray("{\"ok\":false,\"error\":\"rate_limited\"}") << "accountRateLimited";
        // A refusal that names no reason falls back to the general key.
        QTest::newRow("200 ok false no error") << kLogin << 200 << QByteArray("{\"ok\":false}") << "accountUnavailable";
        QTest::newRow("200 array") << kProfile << 200 << QByteArray("[1,2]") << "accountUnavailable";
        // The byte 0xFF cannot occur in UTF-8, so the answer is refused as a whole instead of
        // being repaired with replacement characters.
        QTest::newRow("200 malformed UTF-8")
            << kProfile << 200 << QByteArray("{\"a\":\"\xff\"}") << "accountUnavailable";
        QTest::newRow("200 truncated JSON") << kProfile << 200 << QByteArray("{\"a\":") << "accountUnavailable";
        // This row and the next share status 401 but end in different keys, so the status alone
        // does not decide what the user is told.
        QTest::newRow("401 wrong password")
            << kLogin << 401 << QByteArray("{\"ok\":false,\"error\":\"invalid_credentials\"}") << "accountCredentials";
        QTest::newRow("401 session ended")
            << kProfile << 401 << QByteArray("{\"ok\":false,\"error\":\"authentication_required\"}")
            << "accountExpired";
        // A wrong code, an invalid challenge and an expired one all lead to the same key, although
        // their statuses and error names differ.
        QTest::newRow("400 otp invalid") << kCode << 400 << QByteArray("{\"error\":\"otp_invalid\"}")
                                         << "accountCodeInvalid";
        QTest::newRow("400 challenge invalid")
            << kCode << 400 << QByteArray("{\"error\":\"challenge_invalid\"}") << "accountCodeInvalid";
        QTest::newRow("410 challenge expired")
            << kCode << 410 << QByteArray("{\"error\":\"challenge_expired\"}") << "accountCodeInvalid";
        QTest::newRow("429 rate limited")
            << kLogin << 429 << QByteArray("{\"error\":\"rate_limited\"}") << "accountRateLimited";
        QTest::newRow("404 unknown error")
            << kLogin << 404 << QByteArray("{\"error\":\"not_found\"}") << "accountUnavailable";
        QTest::newRow("500 not JSON") << kProfile << 500 << QByteArray("Internal trouble") << "accountUnavailable";
        QTest::newRow("500 not JSON on sync") << kSync << 500 << QByteArray("Internal trouble") << "accountUnavailable";
        // On the sync path a server error gives syncUnavailable when the body is a JSON object.
        // The row above has the same path and status but an unreadable body, and that stays
        // accountUnavailable.
        QTest::newRow("500 object on sync") << kSync << 500 << QByteArray("{}") << "syncUnavailable";
        QTest::newRow("503 other error on sync")
            << kSync << 503 << QByteArray("{\"error\":\"maintenance\"}") << "syncUnavailable";
        // Redirects fail even when the body claims success, as the next row does with {"ok":true}:
        // the status has to fit as well as the body.
        QTest::newRow("302 to the same service") << kProfile << 302 << QByteArray() << "accountUnavailable";
        QTest::newRow("302 with an object") << kProfile << 302 << QByteArray("{\"ok\":true}") << "accountUnavailable";
    }

    void requestAnswers()
    {
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, key);

        // The target is a path this same service would answer. A client that followed the redirect
        // would therefore leave a second request behind and fail the count at the end.
        const QByteArray location = (m_service.origin() + kProfile).toUtf8();
        m_service.handler = [status, body, location](const ServiceRequest &) {
            ServiceAnswer answer = ServiceAnswer::raw(status, body, "application/json");
            // Integer division picks out the class of the status: 302 / 100 is 3, so only the
            // redirect rows carry a Location header.
            if (status / 100 == 3)
                answer.extraHeaders.append({"Location", location});
            return answer;
        };
        auto account = makeAccount();
        account->sessionToken = tokenOf(64);

        // Login and code are the two steps taken before a session exists, so they go out
        // unauthenticated. The other paths use the 64-character token set above; without one the
        // request would be refused before it was sent.
        const RequestEnding ending = endingOf(account->request(path, path != kLogin && path != kCode));
        QCOMPARE(ending.otherError, QString());
        QCOMPARE(ending.key, key);
        QCOMPARE(ending.answer.has_value(), key.isEmpty());
        // The client's JSON type keeps keys in their original order, and dump writes no blanks, so
        // the bytes match the body exactly. With sorted keys {"ok":true,"n":1} would come back
        // with "n" first.
        if (ending.answer)
            QCOMPARE(QByteArray::fromStdString(ending.answer->dump()), body);
        QCOMPARE(m_service.requests.size(), 1); // nothing retried, no redirect followed
    }

    // The cap applies before bytes are kept: one byte past it and the answer is refused.
    void requestAnswerSizeLimit_data()
    {
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<QString>("key");
        // 512 times 1024 is 524288, and that size still passes; the limit is inclusive.
        QTest::newRow("exactly 512 KiB") << qsizetype(524288) << "";
        QTest::newRow("one byte more") << qsizetype(524289) << "accountUnavailable";
    }

    void requestAnswerSizeLimit()
    {
        QFETCH(qsizetype, size);
        QFETCH(QString, key);
        const QByteArray body = paddedObject(size);
        // Checks the helper itself, as an answer that is one byte off would make the boundary rows
        // meaningless.
        QCOMPARE(body.size(), size);
        m_service.handler = [body](const ServiceRequest &) {
            return ServiceAnswer::raw(200, body, "application/json");
        };
        auto account = makeAccount();
        account->sessionToken = tokenOf(64);

        const RequestEnding ending = endingOf(account->request(kProfile));
        QCOMPARE(ending.key, key);
        // Shows that the large answer arrived whole: of 524288 bytes, 20 are the JSON around the
        // padding, so the string must have 524268 characters.
        if (key.isEmpty())
            QCOMPARE(ending.answer->at("pad").get_ref<const std::string &>().size(), size_t(size - 20));
    }

    void requestBodySizeLimit_data()
    {
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<QString>("key");
        // 64 times 1024 is 65536. The limit is measured on the serialized body, not on the text
        // inside it, and going over it has a key of its own, syncInvalid, instead of the general
        // one.
        QTest::newRow("exactly 64 KiB") << qsizetype(65536) << "";
        QTest::newRow("one byte more") << qsizetype(65537) << "syncInvalid";
    }

    void requestBodySizeLimit()
    {
        QFETCH(qsizetype, size);
        QFETCH(QString, key);
        Json data = Json::object();
        data["pad"] = std::string(size - 10, 'p'); // {"pad":"..."} is 10 bytes around the string
        m_service.handler = [](const ServiceRequest &) { return ServiceAnswer::json(Json{{"ok", true}}); };
        auto account = makeAccount();
        account->sessionToken = tokenOf(64);

        const RequestEnding ending = endingOf(account->request(kSync, true, data));
        QCOMPARE(ending.key, key);
        if (key.isEmpty()) {
            // At the limit the upload must go out once and complete. The size is compared before
            // the content, so a mismatch is reported as two numbers and not as two bodies of 64
            // KiB.
            QCOMPARE(m_service.requests.size(), 1);
            QCOMPARE(m_service.requests.at(0).body.size(), size);
            QCOMPARE(m_service.requests.at(0).body, QByteArray::fromStdString(data.dump()));
        } else {
            // Counts connections, not requests: the size is checked before the network is touched
            // at all.
            QCOMPARE(m_service.connections, 0);
        }
    }

    void requestRefusedBeforeConnecting_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("authenticated");
        QTest::addColumn<bool>("withToken");
        // Paths are matched as a whole against the known ones. A trailing slash or a query makes a
        // known path unknown, so nothing can be added to it on the way. These rows have a token,
        // which rules out its absence as the cause.
        QTest::newRow("unknown path") << "/api/account/delete" << false << true;
        QTest::newRow("known path with a trailing slash") << "/api/account/login/" << false << true;
        QTest::newRow("known path with a query") << "/api/account/archive/sync?all=1" << true << true;
        // The path is fine here; what is missing is the token that an authenticated request needs.
        QTest::newRow("authenticated without a token") << kProfile << true << false;
    }

    void requestRefusedBeforeConnecting()
    {
        QFETCH(QString, path);
        QFETCH(bool, authenticated);
        QFETCH(bool, withToken);
        auto account = makeAccount();
        if (withToken)
            account->sessionToken = tokenOf(64);
        const RequestEnding ending = endingOf(account->request(path, authenticated));
        // An unknown path and a missing token share this key, so the connection count below is
        // what proves that the refusal came first.
        QCOMPARE(ending.key, QStringLiteral("accountExpired"));
        QCOMPARE(m_service.connections, 0);
    }

    // Exactly what travels: method, the documented headers, the body bytes in their order, and
    // the bearer token only where it belongs.
    void requestSendsTheDocumentedHeadersAndBody()
    {
        m_service.handler = [](const ServiceRequest &) { return ServiceAnswer::json(Json{{"ok", true}}); };
        auto account = makeAccount();
        const QString token = tokenOf(64);
        account->sessionToken = token;

        Json data = Json::object();
        // The keys are deliberately out of alphabetical order, nested ones included, and the
        // accented letter checks the encoding: it must travel as the two UTF-8 bytes C3 A9 and not
        // as an escape.
        data["zeta"] = "é";
        data["alpha"] = Json::array({1, 2});
        data["mid"] = Json{{"b", false}, {"a", nullptr}};
        // The three calls cover the three shapes of a request: with data it is a POST, without
        // data a GET, and an empty object still counts as data, so the login is a POST with the
        // body "{}".
        QCOMPARE(endingOf(account->request(kSync, true, data)).key, QString());
        QCOMPARE(endingOf(account->request(kSync)).key, QString());
        QCOMPARE(endingOf(account->request(kLogin, false, Json::object())).key, QString());

        QCOMPARE(m_service.requests.size(), 3);
        const ServiceRequest &upload = m_service.requests.at(0);
        QCOMPARE(upload.method, QByteArray("POST"));
        QCOMPARE(upload.path, kSync.toUtf8());
        QCOMPARE(upload.body, QByteArray("{\"zeta\":\"\xc3\xa9\",\"alpha\":[1,2],\"mid\":{\"b\":false,\"a\":null}}"));
        QCOMPARE(upload.header("content-type"), QByteArray("application/json; charset=utf-8"));
        QCOMPARE(upload.header("accept"), QByteArray("application/json"));
        QCOMPARE(upload.header("cache-control"), QByteArray("no-store"));
        QCOMPARE(upload.header("authorization"), "Bearer " + token.toUtf8());

        const ServiceRequest &fetch = m_service.requests.at(1);
        QCOMPARE(fetch.method, QByteArray("GET"));
        QCOMPARE(fetch.body, QByteArray());
        // A request without a body must not announce a content type either.
        QVERIFY(!fetch.headers.contains("content-type"));
        QCOMPARE(fetch.header("authorization"), "Bearer " + token.toUtf8());

        const ServiceRequest &login = m_service.requests.at(2);
        QCOMPARE(login.method, QByteArray("POST"));
        QCOMPARE(login.body, QByteArray("{}"));
        // The account does hold a token at this point, so its absence here is due to the
        // unauthenticated call and not to there being nothing to send.
        QVERIFY(!login.headers.contains("authorization"));
    }

    void requestRefusesAnUntrustedCertificate()
    {
        m_service.handler = [](const ServiceRequest &) { return ServiceAnswer::json(Json{{"ok", true}}); };
        AccountServiceSettings settings;
        settings.baseUrl = m_service.origin(); // the system's certificates only
        // Built by hand because makeAccount would add the service's certificate to the settings.
        ArchiveAccount account(settings, DeviceAccountVault(kVaultService));
        const RequestEnding ending = endingOf(account.request(kLogin, false, Json::object()));
        QCOMPARE(ending.key, QStringLiteral("accountUnavailable"));
        // Looks at requests and not at connections: the TLS handshake, where the certificate is
        // refused, begins only after a connection has been made. What matters is that no HTTP
        // request followed.
        QCOMPARE(m_service.requests.size(), 0);
    }

    void requestToAServiceThatIsDown()
    {
        // A refused connection must end in the same key as a service that answers with trouble,
        // and not in some other exception.
        auto account = makeAccount(closedOrigin());
        const RequestEnding ending = endingOf(account->request(kLogin, false, Json::object()));
        QCOMPARE(ending.key, QStringLiteral("accountUnavailable"));
    }

    // One limit for the whole exchange: a body that keeps trickling in is cut off as surely as a
    // service that never answers. Both run at once to keep the wait to one limit.
    void requestGivesUpAfterTwelveSeconds()
    {
        // Each path gets its own kind of delay: 300 bytes at 100 ms each for the profile, and no
        // answer at all for the sync request.
        m_service.handler = [](const ServiceRequest &request) {
            ServiceAnswer answer;
            if (request.path == kProfile.toUtf8()) {
                answer = ServiceAnswer::raw(200, paddedObject(300), "application/json");
                answer.trickleMilliseconds = 100; // 30 s in all, a byte at a time
            } else {
                answer.never = true;
            }
            return answer;
        };
        auto account = makeAccount();
        account->sessionToken = tokenOf(64);

        QElapsedTimer clock;
        clock.start();
        // A QCoro task starts running when it is called, so both requests are under way before
        // either is awaited. Awaiting the first also drives the second, since they share the event
        // loop.
        QCoro::Task<Json> trickled = account->request(kProfile);
        QCoro::Task<Json> silent = account->request(kSync);
        const RequestEnding trickledEnding = endingOf(std::move(trickled));
        // Both times are read from the same clock. Requests run one after the other would show
        // about 12 and 24 seconds, and the second would miss its upper bound.
        const qint64 trickledAfter = clock.elapsed();
        const RequestEnding silentEnding = endingOf(std::move(silent));
        const qint64 silentAfter = clock.elapsed();

        QCOMPARE(trickledEnding.key, QStringLiteral("accountUnavailable"));
        QCOMPARE(silentEnding.key, QStringLiteral("accountUnavailable"));
        // Both requests did reach the service, so the failures come from the time limit and not
        // from a connection that was never made.
        QCOMPARE(m_service.requests.size(), 2);
        // The upper bound leaves room for a loaded machine (a sanitized build beside other work
        // took 16 s); a limit per read would let the trickle run its whole 30 s.
        QVERIFY2(trickledAfter >= 11500 && trickledAfter < 20000, qPrintable(QString::number(trickledAfter)));
        // The lower bound, half a second under the limit, catches an exchange that fails early for
        // some other reason.
        QVERIFY2(silentAfter >= 11500 && silentAfter < 20000, qPrintable(QString::number(silentAfter)));
    }

    // --- Signing in --------------------------------------------------------------------------

    // The token the service issues must have the documented form; only then is it kept, and it
    // reaches the store only once the profile has been fetched with it.
    void signInChecksTheToken_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("accepted");
        // Lengths from 48 to 256 are accepted, and these rows sit on both sides of each end.
        QTest::newRow("47 characters") << tokenOf(47) << false;
        QTest::newRow("48 characters") << tokenOf(48) << true;
        QTest::newRow("256 characters") << tokenOf(256) << true;
        QTest::newRow("257 characters") << tokenOf(257) << false;
        // With the dot the token has 48 characters, so its length is fine and the character alone
        // is to blame. The row with "=" works the same way.
        QTest::newRow("with a dot") << tokenOf(47) + "." << false;
        QTest::newRow("with padding") << tokenOf(47) + "=" << false;
        // 49 characters, again a permitted length. A pattern that ends in "$" would match just
        // before the final line feed and let this token through.
        QTest::newRow("with a line feed") << tokenOf(48) + "\n" << false;
    }

    void signInChecksTheToken()
    {
        QFETCH(QString, token);
        QFETCH(bool, accepted);
        answerWithToken(token);
        auto account = makeAccount();

        // A rejected token is no exception for the caller: signIn completes in both cases and
        // leaves the reason in the account's problem field, which is checked next.
        QCOMPARE(endingOf(account->signIn("alice", "secret")), QString());
        QCOMPARE(account->signedIn(), accepted);
        QCOMPARE(problemKey(*account), accepted ? std::nullopt : std::optional(QStringLiteral("accountUnavailable")));
        QCOMPARE(account->sessionToken, accepted ? std::optional(token) : std::nullopt);
        // Reads the store itself and not the account's memory, so a token that was dropped from
        // one but left in the other is noticed.
        QCOMPARE(stored(account->vault), accepted ? token : QString());
        // A rejected token is never used.
        QCOMPARE(m_service.requests.size(), accepted ? 2 : 1);
    }

    void signInWaitsForTheCode_data()
    {
        QTest::addColumn<QString>("challenge");
        QTest::addColumn<bool>("accepted");
        // A challenge needs at least 20 characters. A shorter one is treated as a bad answer, and
        // the account does not start waiting for a code.
        QTest::newRow("19 characters") << QString(19, 'c') << false;
        QTest::newRow("20 characters") << QString(20, 'c') << true;
    }

    void signInWaitsForTheCode()
    {
        QFETCH(QString, challenge);
        QFETCH(bool, accepted);
        m_service.handler = [challenge](const ServiceRequest &) {
            return ServiceAnswer::json(
                Json{{"ok", true}, {"status", "mfa_required"}, {"challenge_id", challenge.toStdString()}});
        };
        auto account = makeAccount();
        QCOMPARE(endingOf(account->signIn("alice", "secret")), QString());
        // Being asked for a code is a success without a session: the challenge is kept, no problem
        // is recorded, and there is no token yet.
        QCOMPARE(account->challengeId, accepted ? std::optional(challenge) : std::nullopt);
        QCOMPARE(problemKey(*account), accepted ? std::nullopt : std::optional(QStringLiteral("accountUnavailable")));
        QVERIFY(!account->sessionToken);
        // The profile is not fetched at this stage, since there is no token to fetch it with.
        QCOMPARE(m_service.requests.size(), 1);
    }

    void profileIsChecked_data()
    {
        QTest::addColumn<QByteArray>("profile");
        QTest::addColumn<QString>("username"); // "" when the sign-in fails
        QTest::addColumn<QString>("maskedEmail");

        // Building the text with the JSON library takes care of quoting, and the email may be any
        // JSON value, which the row with the number 42 relies on.
        const auto profile = [](const QString &name, const Json &email) {
            return QByteArray::fromStdString(Json{{"username", name.toStdString()}, {"email", email}}.dump());
        };
        const QString eighty(80, 'n');
        QTest::newRow("usual") << profile("alice", "alice@example.com") << "alice"
                               << "a***@example.com";
        QTest::newRow("80 characters") << profile(eighty, "x@y") << eighty << "x***@y";
        QTest::newRow("81 characters") << profile(QString(81, 'n'), "x@y") << ""
                                       << "";
        QTest::newRow("empty name") << profile("", "x@y") << ""
                                    << "";
        // Each of these letters takes two bytes in UTF-8, 160 in all. The row passes because the
        // limit of 80 counts characters.
        QTest::newRow("80 characters beyond one byte")
            << profile(QString(80, QChar(0x00e9)), "x@y") << QString(80, QChar(0x00e9)) << "x***@y";
        // An address that cannot be masked does not stop the sign-in; the masked email is just
        // empty. The same holds for an at sign in first place, where no character is left to show.
        QTest::newRow("no at sign") << profile("bob", "bob.example.com") << "bob"
                                    << "";
        QTest::newRow("leading at sign") << profile("bob", "@example.com") << "bob"
                                         << "";
        // The split is at the first at sign, so the domain part shown is "@a@b"; splitting at the
        // last one would give "b***@b".
        QTest::newRow("first at sign counts") << profile("bob", "bob@a@b") << "bob"
                                              << "b***@a@b";
        // The email has to be present and has to be text. Otherwise the whole profile is refused,
        // even though the name is good.
        QTest::newRow("email not text") << profile("bob", 42) << ""
                                        << "";
        QTest::newRow("email missing") << QByteArray("{\"username\":\"bob\"}") << ""
                                       << "";
        QTest::newRow("name not text") << QByteArray("{\"username\":7,\"email\":\"x@y\"}") << ""
                                       << "";
    }

    void profileIsChecked()
    {
        QFETCH(QByteArray, profile);
        QFETCH(QString, username);
        QFETCH(QString, maskedEmail);
        answerWithToken(tokenOf(64), Json::parse(profile.toStdString()));
        auto account = makeAccount();

        QCOMPARE(endingOf(account->signIn("alice", "secret")), QString());
        // An empty expected name marks the rows in which the sign-in must fail. No accepted row
        // can have one, since an empty name is itself refused.
        if (username.isEmpty()) {
            QCOMPARE(problemKey(*account), std::optional(QStringLiteral("accountUnavailable")));
            // No half sign-in: nothing of the attempt remains, in memory or in the store.
            QVERIFY(!account->sessionToken && !account->username && !account->maskedEmail);
            QCOMPARE(stored(account->vault), QString());
        } else {
            QCOMPARE(problemKey(*account), std::nullopt);
            QCOMPARE(account->username, std::optional(username));
            // For an address that cannot be masked this expects an optional holding "", which is
            // not the same as no value.
            QCOMPARE(account->maskedEmail, std::optional(maskedEmail));
            QVERIFY(account->signedIn());
        }
    }

    // The whole sign-in as a user meets it, with what each step sends and what observers see:
    // a wrong password, then the right one, a wrong code, the right code, and signing out.
    void signInWithCodeStepByStep()
    {
        DemoAccount demo;
        demo.username = "alice";
        // The blanks belong to the password. Further down they must reach the service untouched,
        // whereas blanks around the user name and the code are removed.
        demo.password = "  pass word ";
        demo.email = "alice@example.com";
        demo.code = "654321";
        const QString origin = m_service.origin();
        // The handler refers to demo, which has to keep its state (sessions, challenge) from one
        // request to the next. It lives until the end of this function, so the handler must not be
        // called after that; init drops it before the next case.
        m_service.handler = [&demo, origin](const ServiceRequest &request) { return demo.answer(request, origin); };
        auto account = makeAccount();
        QStringList seen;
        // Takes a snapshot at each notification, so the tests see the states in the order an
        // observer would, intermediate ones included. Each operation below is expected to notify
        // twice, once when it starts and once when it ends.
        account->addListener([&] { seen << describe(*account); });

        QCOMPARE(endingOf(account->signIn("alice", "wrong")), QString());
        QCOMPARE(seen, QStringList({"busy=1 token=- user=- email=- challenge=- error=-",
                                    "busy=0 token=- user=- email=- challenge=- error=accountCredentials"}));
        seen.clear();

        QCOMPARE(endingOf(account->signIn("  alice\t", "  pass word ")), QString());
        // The first snapshot already has error=-, so the problem left by the wrong password is
        // cleared when the new attempt starts and not when it succeeds.
        QCOMPARE(seen, QStringList({"busy=1 token=- user=- email=- challenge=- error=-",
                                    "busy=0 token=- user=- email=- challenge=yes error=-"}));
        // A copy, because later requests are appended to the list this entry comes from.
        const ServiceRequest login = m_service.requests.last();
        QCOMPARE(login.method, QByteArray("POST"));
        QCOMPARE(login.path, kLogin.toUtf8());
        QCOMPARE(
            login.body,
            QByteArray("{\"username\":\"alice\",\"password\":\"  pass word \",\"login_purpose\":\"WEB_ACCOUNT_2FA\"}"));
        QCOMPARE(login.header("content-type"), QByteArray("application/json; charset=utf-8"));
        QVERIFY(!login.headers.contains("authorization"));
        const QString challenge = *account->challengeId;
        seen.clear();

        QCOMPARE(endingOf(account->completeSignIn("111111")), QString());
        QCOMPARE(seen, QStringList({"busy=1 token=- user=- email=- challenge=yes error=-",
                                    "busy=0 token=- user=- email=- challenge=yes error=accountCodeInvalid"}));
        // A wrong code leaves the challenge in place, so the user can try again without entering
        // the password a second time.
        QCOMPARE(account->challengeId, std::optional(challenge));
        seen.clear();

        QCOMPARE(endingOf(account->completeSignIn(" 654321 ")), QString());
        // Token, name, email and the cleared challenge appear together in the last notification.
        // No observer sees a token without a name, or a finished sign-in that still waits for a
        // code.
        QCOMPARE(seen, QStringList({"busy=1 token=- user=- email=- challenge=yes error=-",
                                    "busy=0 token=yes user=alice email=a***@example.com challenge=- error=-"}));
        // The last two requests are the code and, after it, the profile fetched with the new
        // token.
        const QList<ServiceRequest> tail = m_service.requests.mid(m_service.requests.size() - 2);
        QCOMPARE(tail.at(0).body, "{\"auth_challenge_id\":\"" + challenge.toUtf8() + "\",\"otp_code\":\"654321\"}");
        QCOMPARE(tail.at(1).method, QByteArray("GET"));
        QCOMPARE(tail.at(1).path, kProfile.toUtf8());
        QCOMPARE(tail.at(1).header("authorization"), "Bearer " + account->sessionToken->toUtf8());
        QCOMPARE(stored(account->vault), *account->sessionToken);
        // The service's own list of sessions holds exactly the token that the account kept, so no
        // second session was opened on the way.
        QCOMPARE(demo.tokens, QStringList({*account->sessionToken}));
        seen.clear();

        // Without a pending challenge a code does nothing at all.
        const qsizetype sent = m_service.requests.size();
        // The challenge was used up by the successful sign-in above.
        QCOMPARE(endingOf(account->completeSignIn("654321")), QString());
        QCOMPARE(seen, QStringList());
        QCOMPARE(m_service.requests.size(), sent);

        QCOMPARE(endingOf(account->signOut()), QString());
        // While signing out is in progress the account still shows its user; everything is cleared
        // in one step at the end.
        QCOMPARE(seen, QStringList({"busy=1 token=yes user=alice email=a***@example.com challenge=- error=-",
                                    "busy=0 token=- user=- email=- challenge=- error=-"}));
        QCOMPARE(demo.tokens, QStringList()); // the service was told
        QCOMPARE(stored(account->vault), QString());
    }

    // --- Signing out and restoring -----------------------------------------------------------

    void signOut_data()
    {
        QTest::addColumn<bool>("withToken");
        QTest::addColumn<bool>("reachable");
        QTest::newRow("service up") << true << true;
        QTest::newRow("service down") << true << false;
        // Signing out also gives up a sign-in that is waiting for its code. The service hears
        // nothing of it, because there is no token to end.
        QTest::newRow("code pending, no token") << false << true;
    }

    // The local sign-out never depends on the service; the service is told when there is a
    // session to end.
    void signOut()
    {
        QFETCH(bool, withToken);
        QFETCH(bool, reachable);
        m_service.handler = [](const ServiceRequest &) { return ServiceAnswer::json(Json{{"ok", true}}); };
        auto account = makeAccount(reachable ? QString() : closedOrigin());
        const QString token = tokenOf(64);
        if (withToken) {
            // Sets the state directly, in the store and in memory, so that the case does not
            // depend on a working signIn.
            QCOMPARE(endingOf(account->vault.write(token)), QString());
            account->sessionToken = token;
            account->username = "alice";
            account->maskedEmail = "a***@example.com";
        } else {
            account->challengeId = QString(24, 'c');
        }
        // A problem left over from earlier must be gone after signing out, which the comparison of
        // the whole state below includes.
        account->problem = AccountFailure::Problem::rateLimited;

        QCOMPARE(endingOf(account->signOut()), QString());
        QCOMPARE(describe(*account), QStringLiteral("busy=0 token=- user=- email=- challenge=- error=-"));
        QCOMPARE(stored(account->vault), QString());
        // With the service down the account talks to a closed port, so the test service sees
        // nothing, yet the local result above is the same.
        if (withToken && reachable) {
            QCOMPARE(m_service.requests.size(), 1);
            const ServiceRequest &logout = m_service.requests.at(0);
            QCOMPARE(QString::fromUtf8(logout.method + ' ' + logout.path), "POST " + kLogout);
            // Logout has nothing to say beyond the token in the header, but it still sends an
            // empty object, which makes it a POST.
            QCOMPARE(logout.body, QByteArray("{}"));
            QCOMPARE(logout.header("authorization"), "Bearer " + token.toUtf8());
        } else {
            QCOMPARE(m_service.requests.size(), 0);
        }
    }

    void restore_data()
    {
        QTest::addColumn<QString>("storedToken"); // "" stores nothing
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<QByteArray>("profile"); // the profile answer, status first: "200 {...}"
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("keepsToken"); // in memory and in the store
        QTest::addColumn<QString>("username");
        QTest::addColumn<bool>("contacted");

        const QString token = tokenOf(64);
        const QByteArray good = "200 {\"username\":\"alice\",\"email\":\"alice@example.com\"}";
        QTest::newRow("nothing stored") << "" << true << good << "" << false << "" << false;
        // Such tokens are checked against the same form as at sign-in before any use. They are
        // removed from the store without a connection and without a problem shown to the user.
        QTest::newRow("malformed token deleted unsent") << "not a token" << true << good << "" << false << "" << false;
        QTest::newRow("short token deleted unsent") << tokenOf(47) << true << good << "" << false << "" << false;
        QTest::newRow("valid token") << token << true << good << "" << true << "alice" << true;
        // The expected contact is false because the account is pointed at a closed port, not
        // because it did not try.
        QTest::newRow("service unreachable keeps the token")
            << token << false << good << "accountUnavailable" << true << "" << false;
        // Only the service's word that the session has ended costs the user the stored token. In
        // the rows after this one the trouble may pass, so the token stays for the next attempt.
        QTest::newRow("session ended deletes the token")
            << token << true << QByteArray("401 {\"ok\":false,\"error\":\"authentication_required\"}")
            << "accountExpired" << false << "" << true;
        QTest::newRow("service trouble keeps the token")
            << token << true << QByteArray("503 {\"error\":\"busy\"}") << "accountUnavailable" << true << "" << true;
        QTest::newRow("rate limited keeps the token") << token << true << QByteArray("429 {\"error\":\"rate_limited\"}")
                                                      << "accountRateLimited" << true << "" << true;
    }

    void restore()
    {
        QFETCH(QString, storedToken);
        QFETCH(bool, reachable);
        QFETCH(QByteArray, profile);
        QFETCH(QString, key);
        QFETCH(bool, keepsToken);
        QFETCH(QString, username);
        QFETCH(bool, contacted);

        // Splits "401 {...}" into its parts: the first three characters are the status, and the
        // body starts at index 4, after the blank.
        const int status = profile.left(3).toInt();
        const QByteArray body = profile.mid(4);
        m_service.handler = [status, body](const ServiceRequest &) {
            return ServiceAnswer::raw(status, body, "application/json");
        };
        auto account = makeAccount(reachable ? QString() : closedOrigin());
        // Goes through the account's own vault, so the token lies exactly where restore will look
        // for it.
        if (!storedToken.isEmpty())
            QCOMPARE(endingOf(account->vault.write(storedToken)), QString());
        QStringList seen;
        account->addListener([&] { seen << describe(*account); });

        QCOMPARE(endingOf(account->restore()), QString());
        QCOMPARE(problemKey(*account), key.isEmpty() ? std::nullopt : std::optional(key));
        QCOMPARE(account->sessionToken, keepsToken ? std::optional(storedToken) : std::nullopt);
        // For the malformed rows this proves the removal: a token was written above and must be
        // gone now.
        QCOMPARE(stored(account->vault), keepsToken ? storedToken : QString());
        QCOMPARE(account->username, username.isEmpty() ? std::nullopt : std::optional(username));
        // A token alone does not make the account signed in. In the 503 row it is kept in memory
        // and in the store, but no profile has arrived, so signedIn must be false.
        QCOMPARE(account->signedIn(), !username.isEmpty());
        QCOMPARE(m_service.connections > 0, contacted);
        // One notification for the start and one for the end, even when nothing is stored and no
        // request is made.
        QCOMPARE(seen.size(), 2);
        QVERIFY(seen.first().startsWith("busy=1"));
        QCOMPARE(seen.last(), describe(*account));
        QVERIFY(!account->busy);
    }

    // --- The management page -----------------------------------------------------------------

    void managementUrlAsksForTheLanguagesPage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QByteArray>("targetPath");
        QTest::newRow("zh") << "zh" << QByteArray("/zh/support/account/");
        // Both Chinese variants share one page, so only the language part of the name counts.
        // Languages without a page of their own, here ko and fr, get the English one.
        QTest::newRow("zh_Hant") << "zh_Hant" << QByteArray("/zh/support/account/");
        QTest::newRow("ja") << "ja" << QByteArray("/ja/support/account/");
        QTest::newRow("ko") << "ko" << QByteArray("/en/support/account/");
        QTest::newRow("fr") << "fr" << QByteArray("/en/support/account/");
    }

    void managementUrlAsksForTheLanguagesPage()
    {
        QFETCH(QString, language);
        QFETCH(QByteArray, targetPath);
        // Has the form that managementUrl accepts, since the link is checked against the service's
        // own origin before it is returned.
        const QString link = m_service.origin() + "/api/account/web-sso/exchange?ticket=abc";
        m_service.handler = [link](const ServiceRequest &) {
            return ServiceAnswer::json(Json{{"ok", true}, {"exchange_url", link.toStdString()}});
        };
        auto account = makeAccount();
        account->sessionToken = tokenOf(64);

        const auto outcome = testsupport::settle(account->managementUrl(language));
        QCOMPARE(outcome.error, std::nullopt);
        // Reached only when no error was recorded, as the comparison above returns from the
        // function otherwise, so the value can be dereferenced.
        QCOMPARE(*outcome.value, link);
        QCOMPARE(m_service.requests.size(), 1);
        QCOMPARE(QString::fromUtf8(m_service.requests.at(0).method + ' ' + m_service.requests.at(0).path),
                 "POST " + kTicket);
        QCOMPARE(m_service.requests.at(0).body, "{\"target_path\":\"" + targetPath + "\"}");
    }

    // The link carries a one-time ticket into a browser: it must lead to the service's own
    // exchange page. "ORIGIN" stands for the service's origin, "PORT" for its port.
    void managementUrlChecksTheLink_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("expected"); // the link, or the failure key

        const auto with = [](const QString &link) {
            return QByteArray::fromStdString(Json{{"ok", true}, {"exchange_url", link.toStdString()}}.dump());
        };
        // The link has to come back character for character: the query is kept, and "%2F" in it is
        // not decoded.
        QTest::newRow("the exchange page") << with("ORIGIN/api/account/web-sso/exchange?ticket=t1&x=%2F")
                                           << "ORIGIN/api/account/web-sso/exchange?ticket=t1&x=%2F";
        // Same host, port and path as the real page; only the scheme is wrong.
        QTest::newRow("http") << with("http://127.0.0.1:PORT/api/account/web-sso/exchange?ticket=t")
                              << "accountUnavailable";
        QTest::newRow("another host") << with("https://account.example/api/account/web-sso/exchange?ticket=t")
                                      << "accountUnavailable";
        // The host must match as a whole. This name merely begins with the service's address and
        // could belong to anyone.
        QTest::newRow("a host that only begins alike")
            << with("https://127.0.0.1.example/api/account/web-sso/exchange") << "accountUnavailable";
        QTest::newRow("another path") << with("ORIGIN/api/account/web-sso/exchange/more?ticket=t")
                                      << "accountUnavailable";
        QTest::newRow("path with a trailing slash")
            << with("ORIGIN/api/account/web-sso/exchange/") << "accountUnavailable";
        // Fully decoded, this would be the path of the exchange page. It has to be refused, so the
        // comparison must not be made on decoded text.
        QTest::newRow("escaped path") << with("ORIGIN/api/account/web-sso%2Fexchange") << "accountUnavailable";
        QTest::newRow("not a URL") << with("::not a url::") << "accountUnavailable";
        QTest::newRow("not text") << QByteArray("{\"exchange_url\":17}") << "accountUnavailable";
        QTest::newRow("missing") << QByteArray("{\"ok\":true}") << "accountUnavailable";
        // When the service itself refuses, its reason is passed on, so the user learns that the
        // session has ended and not just that something failed.
        QTest::newRow("service refuses") << QByteArray("{\"ok\":false,\"error\":\"authentication_required\"}")
                                         << "accountExpired";
    }

    void managementUrlChecksTheLink()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, expected);
        const QString origin = m_service.origin();
        const QString port = origin.mid(origin.lastIndexOf(':') + 1);
        answer.replace("ORIGIN", origin.toUtf8()).replace("PORT", port.toUtf8());
        expected.replace("ORIGIN", origin);
        m_service.handler = [answer](const ServiceRequest &) {
            return ServiceAnswer::raw(200, answer, "application/json");
        };
        auto account = makeAccount();
        account->sessionToken = tokenOf(64);
        QStringList seen;
        account->addListener([&] { seen << describe(*account); });
        // Taken before the call, so the comparison at the end covers the whole visible state.
        const QString before = describe(*account);

        const auto outcome = testsupport::settle(account->managementUrl("en"));
        if (expected.startsWith("https://"))
            QCOMPARE(outcome.value, std::optional(expected));
        else
            QCOMPARE(outcome.error, std::optional(expected));
        QCOMPARE(seen, QStringList()); // no field changes, no notification
        QCOMPARE(describe(*account), before);
    }

    // --- A store that is gone ----------------------------------------------------------------

    // Runs last: it stops the keyring for good.
    void storeUnavailable()
    {
        const QString token = tokenOf(64);
        answerWithToken(token);
        // This sign-in has to happen while the keyring still runs, because the sign-out below
        // needs an account whose token really is stored.
        auto signedIn = makeAccount();
        QCOMPARE(endingOf(signedIn->signIn("alice", "secret")), QString());
        QVERIFY(signedIn->signedIn());

        m_secrets.stopKeyring();
        // Must follow the stop at once, so that init would not try to empty a vault that can no
        // longer be reached.
        m_storeRunning = false;
        m_service.requests.clear();

        // Signing in: the token cannot be stored, so the sign-in does not happen, and the
        // service is not asked to end the session it just opened.
        auto fresh = makeAccount();
        QCOMPARE(endingOf(fresh->signIn("alice", "secret")), QString());
        QCOMPARE(describe(*fresh), QStringLiteral("busy=0 token=- user=- email=- challenge=- error=accountStorage"));
        // Both requests succeeded before storing failed. The token and profile already received
        // are dropped again, as the state above shows.
        QCOMPARE(pathsOf(m_service.requests), QStringList({"POST " + kLogin, "GET " + kProfile}));

        // Signing out: the stored token cannot be removed, so the sign-in stays.
        QStringList seen;
        signedIn->addListener([&] { seen << describe(*signedIn); });
        // Unlike signIn, signOut passes the failure on to its caller and also records it in the
        // account, so both the caller and the observers learn that the session is still there.
        QCOMPARE(endingOf(signedIn->signOut()), QStringLiteral("VaultFailure"));
        QCOMPARE(seen,
                 QStringList({"busy=1 token=yes user=alice email=a***@example.com challenge=- error=-",
                              "busy=0 token=yes user=alice email=a***@example.com challenge=- error=accountStorage"}));
        QVERIFY(signedIn->signedIn());
        // The two requests are those of the fresh sign-in above; signing out added none, so the
        // session remains valid on the service as well.
        QCOMPARE(pathsOf(m_service.requests).size(), 2); // no logout either

        // Restoring: nothing can be read, nothing is sent.
        m_service.connections = 0;
        auto restoring = makeAccount();
        // The failed read does not reach the caller as an exception. It is recorded as a storage
        // problem, as it was when signing in.
        QCOMPARE(endingOf(restoring->restore()), QString());
        QCOMPARE(describe(*restoring),
                 QStringLiteral("busy=0 token=- user=- email=- challenge=- error=accountStorage"));
        QCOMPARE(m_service.connections, 0);
    }
};

// The environment is set before the application object exists, and the fixture with its bus and
// service members is built after it.
TESSALUNE_TEST_MAIN(TestAccount)
#include "test_account.moc"
