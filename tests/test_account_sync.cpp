// Preference sync against a real HTTPS service on the loopback interface: what is sent, what is
// adopted, what reaches the files, and what a failed or refused sync leaves alone.

#include "account/account_service.h"
#include "account/archive_account.h"
#include "account/archive_preferences.h"
#include "tests/support/account_test_service.h"
#include "tests/support/task_outcome.h"
#include "tests/support/test_environment.h"

#include <QCoreApplication>
#include <QFile>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <optional>

using namespace tessalune;

using testsupport::AccountTestService;
using testsupport::ServiceAnswer;
using testsupport::ServiceRequest;
using Json = nlohmann::ordered_json;

namespace {

// Drives one ArchivePreferences object and one signed-in ArchiveAccount against a small local
// service, then compares the requests the service recorded, the values in memory, the
// notifications and the two files on disk. The service is started once and shared, while init()
// replaces the account and the preferences and empties the recorded requests before each row. A
// test sets m_service.handler, mostly through answerWith(), then calls synchronize() with false to
// fetch or true to upload, and lets finish() wait for the task. The checks come after that wait,
// because values and status change while the task runs.
const QByteArray kSyncPath = "/api/account/archive/sync";

QString tokenOf(int length)
{
    return QString(length, QLatin1Char('k'));
}

// A file that cannot be opened yields a marker, not empty bytes, so a failed comparison tells a
// file that was never written from one written empty.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return file.readAll();
}

// language, format, preset, in their order.
QStringList triple(const ArchivePreferences &preferences)
{
    // A list, not a map, so that the comparisons check the order of the members as well as their
    // values.
    QStringList result;
    for (const auto &member : preferences.values.members())
        result << member.first + QLatin1Char('=') + member.second;
    return result;
}

// One line per state, so a listener can record a whole run as strings. A status that is not set
// yet shows as "-", as in "syncing=1 status=-".
QString describe(const ArchivePreferences &preferences)
{
    return QStringLiteral("syncing=%1 status=%2")
        .arg(preferences.syncing ? "1" : "0", preferences.syncStatus.value_or(QStringLiteral("-")));
}

} // namespace

class TestAccountSync : public QObject {
    Q_OBJECT

    AccountTestService m_service;
    QTemporaryDir m_folder;
    std::unique_ptr<ArchiveAccount> m_account;
    std::unique_ptr<ArchivePreferences> m_preferences;

    // Preferences with consent, French, 7z, balanced; nothing on disk yet.
    void freshPreferences()
    {
        // The function name and the row's tag give each row its own path. With a shared path, the
        // checks that a failed sync wrote no file would trip over the file of an earlier success.
        // The folders are not made here, so saving has to create them.
        const QString file = m_folder.filePath(QString::fromLatin1(QTest::currentTestFunction()) + "/"
                                               + QString::fromLatin1(QTest::currentDataTag()) + "/preferences.json");
        m_preferences = std::make_unique<ArchivePreferences>(file, "fr_FR");
        // Differs from the preset and language, which keep what the constructor gave them
        // ("balanced", and "fr" out of "fr_FR"), so a test can tell a kept value from a default
        // one.
        m_preferences->values.insert("format", "7z");
        m_preferences->syncEnabled = true;
    }

    void answerWith(const QByteArray &body, int status = 200)
    {
        // Body and status are captured by value, because the handler runs later, when the
        // arguments of answerWith() are gone.
        m_service.handler = [body, status](const ServiceRequest &) {
            return ServiceAnswer::raw(status, body, "application/json");
        };
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        QString error;
        QVERIFY2(m_service.start(&error), qPrintable(error));
    }

    void init()
    {
        // The service outlives the single test, so its handler and records must be emptied here;
        // otherwise a check for exactly one request would count those of earlier rows.
        m_service.handler = nullptr;
        m_service.requests.clear();
        m_service.connections = 0;
        AccountServiceSettings settings;
        settings.baseUrl = m_service.origin();
        // The client is told to accept the test service's own certificate. The file is read here
        // and not in the constructor, because the service has to be started first.
        settings.extraCertificates = QSslCertificate::fromPath(m_service.certificateFile());
        // The vault is never used by the sync; a signed-in state is set directly.
        m_account = std::make_unique<ArchiveAccount>(settings,
                                                     DeviceAccountVault("net.tessalune.archive.tests/unused"));
        // Token and username are both needed: syncOnlyWhenAllowed() shows that a token alone sends
        // nothing.
        m_account->sessionToken = tokenOf(64);
        m_account->username = "alice";
        freshPreferences();
    }

    void fetchAdoptsTheAccountsLanguage()
    {
        // The answer names the language alone, so format and preset must keep their local values,
        // 7z and balanced.
        answerWith("{\"ok\":true,\"preferences\":{\"language\":\"th\"}}");
        QStringList seen;
        // The listener writes into a local list, so it must not be called after this function
        // returns. init() replaces the preferences object before the next test.
        m_preferences->addListener([&] { seen << describe(*m_preferences); });

        testsupport::finish(m_preferences->synchronize(*m_account, false));

        QCOMPARE(triple(*m_preferences), QStringList({"language=th", "format=7z", "preset=balanced"}));
        QCOMPARE(m_preferences->syncStatus, std::optional(QStringLiteral("syncDone")));
        // Compared byte for byte: the order of the keys, the compact form and the consent flag
        // behind the values are all part of the expected file.
        QCOMPARE(contentOf(m_preferences->file()), QByteArray("{\"preferences\":{\"language\":\"th\",\"format\":\"7z\","
                                                              "\"preset\":\"balanced\"},\"syncEnabled\":true}"));
        // The language also goes into a file of its own, as plain text with a line end and no JSON
        // around it.
        QCOMPARE(contentOf(m_preferences->localeFile()), QByteArray("th\n"));
        // Started, saved (the save's own notification), finished.
        QCOMPARE(seen, QStringList({"syncing=1 status=-", "syncing=1 status=-", "syncing=0 status=syncDone"}));

        QCOMPARE(m_service.requests.size(), 1);
        const ServiceRequest &request = m_service.requests.at(0);
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.path, kSyncPath);
        // A fetch must not carry the local values along, so its body is empty.
        QCOMPARE(request.body, QByteArray());
        QCOMPARE(request.header("authorization"), "Bearer " + tokenOf(64).toUtf8());
    }

    // The service has the last word: an upload sends the local values in their order and then
    // adopts whatever comes back.
    void uploadSendsTheValuesAndAdoptsTheAnswer()
    {
        m_preferences->values.insert("preset", "longterm");
        // The answer lists its keys in another order than the local values and leaves out the
        // format. The local order and "7z" both survive, which gives language=de, format=7z,
        // preset=smallest.
        answerWith("{\"ok\":true,\"preferences\":{\"preset\":\"smallest\",\"language\":\"de\"}}");

        testsupport::finish(m_preferences->synchronize(*m_account, true));

        QCOMPARE(m_service.requests.size(), 1);
        const ServiceRequest &request = m_service.requests.at(0);
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, kSyncPath);
        QCOMPARE(request.body,
                 QByteArray("{\"preferences\":{\"language\":\"fr\",\"format\":\"7z\",\"preset\":\"longterm\"}}"));
        QCOMPARE(request.header("content-type"), QByteArray("application/json; charset=utf-8"));
        QCOMPARE(triple(*m_preferences), QStringList({"language=de", "format=7z", "preset=smallest"}));
        QCOMPARE(m_preferences->syncStatus, std::optional(QStringLiteral("syncDone")));
        QCOMPARE(contentOf(m_preferences->localeFile()), QByteArray("de\n"));
    }

    void failedSyncChangesNothing_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("upload");
        // The language in this row is fine on its own. One unknown key beside it is enough to
        // refuse the whole answer, so nothing is adopted in part.
        QTest::newRow("unknown key") << 200 << QByteArray("{\"preferences\":{\"language\":\"th\",\"theme\":\"dark\"}}")
                                     << false;
        QTest::newRow("value outside the allowed ones")
            << 200 << QByteArray("{\"preferences\":{\"format\":\"rar\"}}") << false;
        QTest::newRow("value not text") << 200 << QByteArray("{\"preferences\":{\"preset\":3}}") << false;
        QTest::newRow("preferences missing") << 200 << QByteArray("{\"ok\":true}") << false;
        QTest::newRow("preferences not an object") << 200 << QByteArray("{\"preferences\":[]}") << true;
        // An "ok" of false refuses the answer although its preferences are valid. A missing "ok"
        // does not: secondSyncWhileOneRunsDoesNothing() ends in syncDone without one.
        QTest::newRow("service refuses") << 200 << QByteArray("{\"ok\":false,\"preferences\":{\"language\":\"th\"}}")
                                         << true;
        QTest::newRow("session ended") << 401 << QByteArray("{\"error\":\"authentication_required\"}") << false;
        QTest::newRow("server error") << 500 << QByteArray("oops") << true;
    }

    void failedSyncChangesNothing()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, upload);
        answerWith(body, status);
        const QStringList before = triple(*m_preferences);
        QStringList seen;
        m_preferences->addListener([&] { seen << describe(*m_preferences); });

        testsupport::finish(m_preferences->synchronize(*m_account, upload));

        QCOMPARE(m_service.requests.size(), 1);
        QCOMPARE(triple(*m_preferences), before);
        QCOMPARE(m_preferences->syncStatus, std::optional(QStringLiteral("syncUnavailable")));
        // Two notifications, not three: the middle one of a successful sync belongs to the save,
        // and a failed sync must not save.
        QCOMPARE(seen, QStringList({"syncing=1 status=-", "syncing=0 status=syncUnavailable"}));
        QVERIFY(!QFile::exists(m_preferences->file()));
        QVERIFY(!QFile::exists(m_preferences->localeFile()));
        // The sign-in itself is left alone: the sync does not sign anyone out.
        QVERIFY(m_account->signedIn());
    }

    void syncOnlyWhenAllowed_data()
    {
        // Each row takes away part of what a sync needs: the consent, the whole sign-in, or just
        // the username.
        QTest::addColumn<bool>("consent");
        QTest::addColumn<bool>("token");
        QTest::addColumn<bool>("username");
        QTest::newRow("no consent") << false << true << true;
        QTest::newRow("signed out") << true << false << false;
        QTest::newRow("token without a profile") << true << true << false;
    }

    void syncOnlyWhenAllowed()
    {
        QFETCH(bool, consent);
        QFETCH(bool, token);
        QFETCH(bool, username);
        // This answer would turn the language to "th", so a request that slipped out would also
        // show in the values.
        answerWith("{\"preferences\":{\"language\":\"th\"}}");
        m_preferences->syncEnabled = consent;
        if (!token)
            m_account->sessionToken.reset();
        if (!username)
            m_account->username.reset();
        m_preferences->syncStatus = QStringLiteral("syncInvalid"); // left by an earlier load
        int notified = 0;
        m_preferences->addListener([&] { ++notified; });

        // Both directions are tried on the same object, since fetch and upload must obey the same
        // conditions.
        for (bool upload : {false, true})
            testsupport::finish(m_preferences->synchronize(*m_account, upload));

        // Counting connections is stricter than counting requests: not even a connection may be
        // opened.
        QCOMPARE(m_service.connections, 0);
        QCOMPARE(notified, 0);
        QCOMPARE(m_preferences->syncStatus, std::optional(QStringLiteral("syncInvalid")));
        QCOMPARE(triple(*m_preferences), QStringList({"language=fr", "format=7z", "preset=balanced"}));
    }

    void secondSyncWhileOneRunsDoesNothing()
    {
        // Slow enough that the second call certainly comes while the first waits.
        m_service.handler = [](const ServiceRequest &) {
            ServiceAnswer answer = ServiceAnswer::raw(200, "{\"preferences\":{\"preset\":\"fastest\"}}",
                                                      "application/json");
            answer.trickleMilliseconds = 10;
            return answer;
        };

        // The task runs up to its first wait inside this call, so syncing is already true on the
        // next line, before the event loop has turned.
        QCoro::Task<void> first = m_preferences->synchronize(*m_account, false);
        QVERIFY(m_preferences->syncing);
        // The second call asks for an upload where the first fetches. Had it gone out, the service
        // would have recorded a POST besides the GET.
        const auto second = testsupport::settle(m_preferences->synchronize(*m_account, true));
        QVERIFY(second.completed());
        QVERIFY(m_preferences->syncing); // the first is still running
        testsupport::finish(std::move(first));

        QCOMPARE(m_service.requests.size(), 1);
        QCOMPARE(m_service.requests.at(0).method, QByteArray("GET"));
        QVERIFY(!m_preferences->syncing);
        QCOMPARE(m_preferences->syncStatus, std::optional(QStringLiteral("syncDone")));
        QCOMPARE(m_preferences->values.value("preset"), std::optional(QStringLiteral("fastest")));
    }
};

TESSALUNE_TEST_MAIN(TestAccountSync)
#include "test_account_sync.moc"
