// The token vault against a real Secret Service (gnome-keyring on a private bus) and against
// the stores that are not there: no session bus at all, a bus without a Secret Service, and a
// keyring that went away. The cases run in this order on purpose: the process can connect to
// a session bus only once, so the bus-less case comes first.

#include "failures/account_failure.h"
#include "account/device_account_vault.h"
#include "tests/support/private_secret_service.h"
#include "tests/support/task_outcome.h"
#include "tests/support/test_environment.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

using namespace tessalune;

namespace {

enum class Operation { Read, Write, Remove };

const QString firstToken = QStringLiteral("tok1_") + QString(59, QLatin1Char('a'));
const QString secondToken = QStringLiteral("tok2-") + QString(59, QLatin1Char('B'));

QCoro::Task<void> perform(DeviceAccountVault vault, Operation operation, QString token)
{
    switch (operation) {
    case Operation::Read:
        co_await vault.read();
        break;
    case Operation::Write:
        co_await vault.write(token);
        break;
    case Operation::Remove:
        co_await vault.remove();
        break;
    }
}

// What the Secret Service itself holds for the vault's entry, asked with the store's own tool.
QString storedInSecretService(const QString &service)
{
    QProcess lookup;
    lookup.start(QStringLiteral("secret-tool"), {QStringLiteral("lookup"), QStringLiteral("server"), service,
                                                 QStringLiteral("user"), QStringLiteral("sessionToken")});
    if (!lookup.waitForFinished(10000))
        return QStringLiteral("<secret-tool did not finish>");
    return QString::fromUtf8(lookup.readAllStandardOutput());
}

} // namespace

Q_DECLARE_METATYPE(Operation)

class TestAccountVault : public QObject {
    Q_OBJECT

private:
    // Lives until the program ends: once connected, the process must keep its bus.
    testsupport::PrivateSecretService m_store;
    bool m_busRunning = false;
    bool m_keyringRunning = false;
    bool m_keyringStopped = false;
    QString m_sandbox;
    const DeviceAccountVault m_vault;

    bool ensureBus()
    {
        QString error;
        if (!m_busRunning && !m_store.startBus(&error))
            qWarning("%s", qPrintable(error));
        else
            m_busRunning = true;
        return m_busRunning;
    }

    bool ensureKeyring()
    {
        QString error;
        if (!ensureBus())
            return false;
        if (!m_keyringRunning && !m_store.startKeyring(&error))
            qWarning("%s", qPrintable(error));
        else
            m_keyringRunning = true;
        return m_keyringRunning;
    }

    void operations()
    {
        QTest::addColumn<Operation>("operation");
        QTest::newRow("read") << Operation::Read;
        QTest::newRow("write") << Operation::Write;
        QTest::newRow("delete") << Operation::Remove;
    }

    // Each call must end in a VaultFailure (the account turns that into "accountStorage"), and
    // quickly: the window reads the vault at every start, so a store that is not there may not
    // hold it up.
    void expectStoreFailure(Operation operation)
    {
        QElapsedTimer clock;
        clock.start();
        try {
            testsupport::finish(perform(m_vault, operation, firstToken));
            QFAIL("the call succeeded without a store");
        } catch (const tessalune::AccountFailure &failure) {
            QFAIL(qPrintable(QStringLiteral("an AccountFailure (%1) instead of a store failure").arg(failure.what())));
        } catch (const VaultFailure &failure) {
            QVERIFY2(!QString::fromUtf8(failure.what()).contains(firstToken), failure.what());
        } catch (const std::exception &other) {
            QFAIL(qPrintable(QStringLiteral("another error type: %1").arg(QString::fromUtf8(other.what()))));
        }
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QStringLiteral("took %1 ms").arg(clock.elapsed())));
    }

private slots:
    void initTestCase()
    {
        for (const char *tool : {"dbus-daemon", "dbus-send", "gnome-keyring-daemon"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 is not installed (Debian packages dbus, gnome-keyring)")
                                     .arg(QString::fromLatin1(tool))));
        }
        m_sandbox = QDir(QDir::homePath()).absoluteFilePath(QStringLiteral(".."));
    }

    void failsFastWithoutSessionBus_data() { operations(); }
    void failsFastWithoutSessionBus()
    {
        if (m_busRunning)
            QSKIP("the private bus already runs; run the whole program to cover this case");
        QVERIFY(qgetenv("DBUS_SESSION_BUS_ADDRESS").endsWith("/no-bus"));
        QFETCH(Operation, operation);
        expectStoreFailure(operation);
    }

    void failsFastOnBusWithoutSecretService_data() { operations(); }
    void failsFastOnBusWithoutSecretService()
    {
        if (m_keyringRunning)
            QSKIP("the keyring already runs; run the whole program to cover this case");
        QVERIFY(ensureBus());
        QFETCH(Operation, operation);
        expectStoreFailure(operation);
    }

    void storesReplacesAndRemovesTheToken()
    {
        QVERIFY(ensureKeyring());
        auto read = testsupport::settle(m_vault.read());
        QVERIFY2(read.completed(), qPrintable(read.error.value_or(QString())));
        QVERIFY(!read.value->has_value());

        for (const QString &token : {firstToken, secondToken}) {
            auto written = testsupport::settle(m_vault.write(token));
            QVERIFY2(written.completed(), qPrintable(written.error.value_or(QString())));
            read = testsupport::settle(m_vault.read());
            QVERIFY(read.completed());
            QCOMPARE(read.value->value_or(QStringLiteral("<none>")), token);
        }

        // Removing twice: the second finds nothing and still succeeds, as signing out expects.
        for (int round = 0; round < 2; ++round) {
            auto removed = testsupport::settle(m_vault.remove());
            QVERIFY2(removed.completed(), qPrintable(removed.error.value_or(QString())));
            read = testsupport::settle(m_vault.read());
            QVERIFY(read.completed());
            QVERIFY(!read.value->has_value());
        }
    }

    void tokenIsKeptInTheSecretServiceAndNowhereElse()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("secret-tool")).isEmpty())
            QSKIP("secret-tool is not installed (Debian package libsecret-tools)");
        QVERIFY(ensureKeyring());
        const DeviceAccountVault other(DeviceAccountVault::channelName() + QStringLiteral(".other"));
        QVERIFY(testsupport::settle(m_vault.write(firstToken)).completed());
        QVERIFY(testsupport::settle(other.write(secondToken)).completed());

        QCOMPARE(storedInSecretService(DeviceAccountVault::channelName()), firstToken);
        QCOMPARE(storedInSecretService(other.service()), secondToken);
        // Entries of different services stay apart.
        auto read = testsupport::settle(m_vault.read());
        QVERIFY(read.completed());
        QCOMPARE(read.value->value_or(QStringLiteral("<none>")), firstToken);

        // No plaintext copy beside it in the test's home, configuration or temporary folders.
        QDirIterator files(m_sandbox, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            if (file.open(QIODevice::ReadOnly))
                QVERIFY2(!file.readAll().contains(firstToken.toUtf8()), qPrintable(file.fileName()));
        }

        QVERIFY(testsupport::settle(m_vault.remove()).completed());
        QVERIFY(testsupport::settle(other.remove()).completed());
        QCOMPARE(storedInSecretService(DeviceAccountVault::channelName()), QString());
    }

    void failsFastOnceTheKeyringIsGone_data() { operations(); }
    void failsFastOnceTheKeyringIsGone()
    {
        if (!m_keyringStopped) {
            QVERIFY(ensureKeyring());
            QVERIFY(testsupport::settle(m_vault.read()).completed()); // the store has been in use
            m_store.stopKeyring();
            m_keyringStopped = true;
        }
        QFETCH(Operation, operation);
        expectStoreFailure(operation);
    }
};

TESSALUNE_TEST_MAIN(TestAccountVault)
#include "test_account_vault.moc"
