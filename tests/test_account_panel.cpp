// The account dialog through the root state: signing in with the one-time code, the failures the
// user sees, the web pages, the consent switch and the sync buttons, and what closing the dialog
// does to the window. Real parts throughout: the loopback account service with its demo account,
// a private Secret Service for the token, the preferences on disk; only the dialog itself is
// scripted.

#include "account/archive_account.h"
#include "account/archive_preferences.h"
#include "account/device_account_vault.h"
#include "app/archive_app_state.h"
#include "l10n/words.h"
#include "pages/account_panel.h"
#include "platform/platform.h"
#include "tests/support/account_test_service.h"
#include "tests/support/archive_builder.h"
#include "tests/support/engines.h"
#include "tests/support/test_files.h"
#include "tests/support/private_secret_service.h"
#include "tests/support/scripted_dialog_host.h"
#include "tests/support/task_outcome.h"
#include "tests/support/test_environment.h"
#include "tests/support/wait_until.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMetaProperty>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>

using namespace tessalune;
using namespace testsupport;

namespace {

QString configFolder()
{
    return platform::joinPath(platform::configurationRoot(), QStringLiteral("TESSALUNE Archive"));
}

// The window as the application starts it, with the account dialog scripted.
struct Window {
    ScriptedDialogHost host;
    ArchiveAppState state{&host};
};

} // namespace

class TestAccountPanel : public QObject {
    Q_OBJECT

    PrivateSecretService m_secrets;
    AccountTestService m_service;
    std::unique_ptr<DemoAccount> m_demo;

    // Starts the window and waits until the saved sign-in (if any) has been restored.
    void start(Window &window)
    {
        window.state.startUp();
        QVERIFY(window.state.account().busy);
        WAIT_UNTIL(!window.state.account().busy);
    }

    AccountPanel *openDialog(Window &window)
    {
        window.state.settings()->openAccount();
        return window.host.accountPanel;
    }

    // Closes the scripted dialog and waits until the root state has taken it back.
    void closeDialog(Window &window)
    {
        window.host.closeAccount();
        QTRY_VERIFY(!window.host.accountPanel);
    }

    void signIn(AccountPanel &panel)
    {
        panel.setUsernameInput(QStringLiteral("demo"));
        panel.setPasswordInput(QStringLiteral("demo-password"));
        panel.signInPressed();
        WAIT_UNTIL(panel.codePending() && !panel.accountBusy());
        panel.setCodeInput(QStringLiteral("123456"));
        panel.signInPressed();
        WAIT_UNTIL(panel.signedIn() && !panel.accountBusy());
    }

    int requestsTo(const QByteArray &path) const
    {
        int n = 0;
        for (const ServiceRequest &request : m_service.requests)
            n += request.path.split('?').constFirst() == path ? 1 : 0;
        return n;
    }

private slots:
    void initTestCase()
    {
        QString error;
        // The bus first: nothing may reach for the session bus before it is ours.
        QVERIFY2(m_secrets.startBus(&error), qPrintable(error));
        QVERIFY2(m_secrets.startKeyring(&error), qPrintable(error));
        QVERIFY2(m_service.start(&error), qPrintable(error));
        m_service.handler = [this](const ServiceRequest &request) {
            return m_demo->answer(request, m_service.origin());
        };
        // Read when each root state makes its account.
        qputenv("TESSALUNE_ACCOUNT_URL", m_service.origin().toUtf8());
        qputenv("TESSALUNE_ACCOUNT_CA", m_service.certificateFile().toUtf8());
    }

    // Every test starts with nobody signed in, a fresh demo account and no preferences.
    void init()
    {
        m_demo = std::make_unique<DemoAccount>();
        m_service.requests.clear();
        m_service.connections = 0;
        const TaskOutcome<void> removed = settle(DeviceAccountVault().remove());
        QVERIFY2(removed.completed(), qPrintable(removed.error.value_or(QString())));
        QDir(configFolder()).removeRecursively();
    }

    void startingSignedOutOpensNoConnection()
    {
        Window window;
        start(window);
        QCOMPARE(m_service.connections, 0);
        QCOMPARE(window.state.settings()->accountSubtitle(), window.state.t(QStringLiteral("accountOptional")));
        AccountPanel *panel = openDialog(window);
        QVERIFY(panel);
        QVERIFY(!panel->signedIn() && !panel->codePending());
        QVERIFY(!panel->hasMessage());
        closeDialog(window);
    }

    void wrongPasswordShowsCredentialsEmptiesThePasswordAndKeepsTheUserName()
    {
        Window window;
        start(window);
        AccountPanel *panel = openDialog(window);
        QVERIFY(panel);
        bool sawBusyControls = false;
        connect(panel, &AccountPanel::changed, this, [&] {
            if (panel->accountBusy())
                sawBusyControls = !panel->canSignIn() && panel->showProgress();
        });

        panel->setUsernameInput(QStringLiteral("demo"));
        panel->setPasswordInput(QStringLiteral("not-the-password"));
        panel->signInPressed();
        // Out of the input before the service has answered.
        QCOMPARE(panel->passwordInput(), QString());
        WAIT_UNTIL(!panel->accountBusy());
        QVERIFY(sawBusyControls);
        QCOMPARE(panel->messageText(), window.state.t(QStringLiteral("accountCredentials")));
        QCOMPARE(panel->usernameInput(), QStringLiteral("demo"));
        QVERIFY(!panel->signedIn() && !panel->codePending());
        QVERIFY(panel->canSignIn());
        QCOMPARE(requestsTo("/api/account/login"), 1);
        closeDialog(window);
    }

    void codeStepSignsInAndTheWindowNamesTheUserAfterARestart()
    {
        {
            Window window;
            start(window);
            QSignalSpy redraws(window.state.settings(), &SettingsState::accountSubtitleChanged);
            AccountPanel *panel = openDialog(window);
            QVERIFY(panel);
            panel->setUsernameInput(QStringLiteral("demo"));
            panel->setPasswordInput(QStringLiteral("demo-password"));
            panel->signInPressed();
            WAIT_UNTIL(panel->codePending() && !panel->accountBusy());
            QVERIFY(!panel->signedIn());
            QVERIFY(!panel->hasMessage());

            // A wrong code keeps the code step; the code leaves its input either way.
            panel->setCodeInput(QStringLiteral("000000"));
            panel->signInPressed();
            QCOMPARE(panel->codeInput(), QString());
            WAIT_UNTIL(!panel->accountBusy());
            QCOMPARE(panel->messageText(), window.state.t(QStringLiteral("accountCodeInvalid")));
            QVERIFY(panel->codePending());

            panel->setCodeInput(QStringLiteral("123456"));
            panel->signInPressed();
            WAIT_UNTIL(panel->signedIn() && !panel->accountBusy());
            QVERIFY(!panel->codePending());
            QCOMPARE(panel->username(), QStringLiteral("demo"));
            QCOMPARE(panel->maskedEmail(), QStringLiteral("d***@example.com"));
            QVERIFY(!panel->hasMessage());
            // The settings card names the user, and the window was told to redraw.
            QCOMPARE(window.state.settings()->accountSubtitle(), QStringLiteral("demo"));
            QVERIFY(redraws.count() > 0);

            // Nothing the views can read carries the session token.
            QCOMPARE(m_demo->tokens.size(), 1);
            const QString token = m_demo->tokens.first();
            const QMetaObject *meta = panel->metaObject();
            for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
                const QString value = meta->property(i).read(panel).toString();
                QVERIFY2(!value.contains(token), meta->property(i).name());
            }
            closeDialog(window);
        }

        // The token waited in the vault: the next start is signed in without asking.
        m_service.connections = 0;
        Window restarted;
        start(restarted);
        QVERIFY(m_service.connections > 0);
        QCOMPARE(restarted.state.settings()->accountSubtitle(), QStringLiteral("demo"));
        QCOMPARE(restarted.state.account().maskedEmail.value_or(QString()), QStringLiteral("d***@example.com"));
    }

    void accountPagesOpenInTheBrowser_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("manage");
        QTest::addColumn<bool>("browserOpens");
        QTest::addColumn<QString>("expected"); // the address opened, after the origin; "" for none

        QTest::newRow("register, Traditional Chinese") << "zh_Hant" << false << true << "/zh/support/account/";
        QTest::newRow("register, Korean") << "ko" << false << true << "/en/support/account/";
        QTest::newRow("register, Japanese") << "ja" << false << true << "/ja/support/account/";
        QTest::newRow("manage, Simplified Chinese") << "zh" << true << true << "/api/account/web-sso/exchange";
        QTest::newRow("register, no browser") << "en" << false << false << "";
        QTest::newRow("manage, no browser") << "de" << true << false << "";
    }

    void accountPagesOpenInTheBrowser()
    {
        QFETCH(QString, language);
        QFETCH(bool, manage);
        QFETCH(bool, browserOpens);
        QFETCH(QString, expected);

        Window window;
        start(window);
        window.state.setLanguage(language);
        QTRY_COMPARE(window.state.preferences().values.value(QStringLiteral("language")), language);
        window.host.webPageOpens = browserOpens;
        AccountPanel *panel = openDialog(window);
        QVERIFY(panel);
        if (manage)
            signIn(*panel);
        if (QTest::currentTestFailed())
            return;
        const int tickets = requestsTo("/api/account/browser/web-sso/ticket");

        if (manage)
            panel->openManage();
        else
            panel->openRegister();
        QTRY_VERIFY(!window.host.webPages.isEmpty() || panel->hasMessage());
        QCOMPARE(window.host.webPages.size(), 1);

        const QString opened = window.host.webPages.first();
        if (manage) {
            // A single-sign-on link the service made for the account page in that language.
            QCOMPARE(requestsTo("/api/account/browser/web-sso/ticket"), tickets + 1);
            const ServiceRequest ticket = m_service.requests.last();
            QCOMPARE(QString::fromStdString(ticket.json().value("target_path", std::string())),
                     QStringLiteral("/%1/support/account/").arg(ArchiveAccount::webLanguageSegment(language)));
            QVERIFY2(opened.startsWith(m_service.origin() + QStringLiteral("/api/account/web-sso/exchange?ticket=")),
                     qPrintable(opened));
        } else {
            QCOMPARE(requestsTo("/api/account/browser/web-sso/ticket"), 0);
            if (browserOpens)
                QCOMPARE(opened, m_service.origin() + expected);
        }
        if (browserOpens) {
            QVERIFY(!panel->hasMessage());
        } else {
            QCOMPARE(panel->messageText(), window.state.t(QStringLiteral("accountUnavailable")));
        }
        closeDialog(window);
    }

    void refusedManagementLinkShowsUnavailableAndOpensNothing()
    {
        Window window;
        start(window);
        AccountPanel *panel = openDialog(window);
        QVERIFY(panel);
        signIn(*panel);
        if (QTest::currentTestFailed())
            return;
        // The service no longer knows the session.
        m_demo->tokens.clear();
        panel->openManage();
        QTRY_VERIFY(panel->hasMessage());
        QCOMPARE(panel->messageText(), window.state.t(QStringLiteral("accountUnavailable")));
        QVERIFY(window.host.webPages.isEmpty());

        // The message belongs to this opening of the dialog only.
        closeDialog(window);
        panel = openDialog(window);
        QVERIFY(panel);
        QVERIFY(!panel->hasMessage());
        QCOMPARE(panel->usernameInput(), QString());
        closeDialog(window);
    }

    void syncNeedsConsentWhichIsStoredAtOnce()
    {
        Window window;
        start(window);
        AccountPanel *panel = openDialog(window);
        QVERIFY(panel);
        signIn(*panel);
        if (QTest::currentTestFailed())
            return;

        // Without consent the buttons are off, and even a press sends nothing.
        QVERIFY(!panel->syncEnabled());
        QVERIFY(!panel->canSync());
        panel->upload();
        panel->restoreFromAccount();
        QTest::qWait(50);
        QCOMPARE(requestsTo("/api/account/archive/sync"), 0);

        panel->setSyncEnabled(true);
        QVERIFY(panel->canSync());
        const QString file = configFolder() + QStringLiteral("/preferences.json");
        QTRY_VERIFY(readAll(file).contains(R"("syncEnabled":true)"));

        bool sawSyncControls = false;
        connect(panel, &AccountPanel::changed, this, [&] {
            if (panel->syncing())
                sawSyncControls = !panel->canSync() && panel->showProgress();
        });
        panel->upload();
        QTRY_VERIFY(!panel->syncing());
        QVERIFY(sawSyncControls);
        QCOMPARE(panel->messageText(), window.state.t(QStringLiteral("syncDone")));
        QCOMPARE(QString::fromStdString(m_demo->preferences.value("language", std::string())), window.state.language());

        // A service that fails the sync: the panel says so, and the consent stays.
        m_service.handler = [](const ServiceRequest &) { return ServiceAnswer::raw(500, "down"); };
        panel->restoreFromAccount();
        QTRY_VERIFY(!panel->syncing());
        QCOMPARE(panel->messageText(), window.state.t(QStringLiteral("syncUnavailable")));
        QVERIFY(panel->canSync());
        m_service.handler = [this](const ServiceRequest &request) {
            return m_demo->answer(request, m_service.origin());
        };

        panel->setSyncEnabled(false);
        QVERIFY(!panel->canSync());
        QTRY_VERIFY(readAll(file).contains(R"("syncEnabled":false)"));
        closeDialog(window);
    }

    void closingAfterARestoreThatFetchedFrenchSwitchesTheWindow()
    {
        m_demo->preferences = {{"language", "fr"}, {"format", "7z"}};
        Window window;
        start(window);
        const QString before = window.state.language();
        QVERIFY(before != QStringLiteral("fr"));

        AccountPanel *panel = openDialog(window);
        QVERIFY(panel);
        signIn(*panel);
        if (QTest::currentTestFailed())
            return;
        panel->setSyncEnabled(true);
        panel->restoreFromAccount();
        QTRY_VERIFY(!panel->syncing());
        QCOMPARE(panel->messageText(), window.state.t(QStringLiteral("syncDone")));
        // The window waits for the dialog to close.
        QCOMPARE(window.state.language(), before);
        QCOMPARE(window.state.create()->format(), QStringLiteral("zip"));

        closeDialog(window);
        QCOMPARE(window.state.language(), QStringLiteral("fr"));
        QCOMPARE(window.state.t(QStringLiteral("settings")),
                 Words(QStringLiteral("fr")).get(QStringLiteral("settings")));
        QCOMPARE(window.state.create()->format(), QStringLiteral("7z"));
        QCOMPARE(window.state.settings()->accountSubtitle(), QStringLiteral("demo"));
    }

    void signOut_data()
    {
        QTest::addColumn<bool>("storeWorks");
        QTest::newRow("store works") << true;
        QTest::newRow("store fails") << false;
    }

    // Last: the failing store is made by stopping the keyring.
    void signOut()
    {
        QFETCH(bool, storeWorks);
        Window window;
        start(window);
        AccountPanel *panel = openDialog(window);
        QVERIFY(panel);
        signIn(*panel);
        if (QTest::currentTestFailed())
            return;
        if (!storeWorks)
            m_secrets.stopKeyring();

        panel->signOutPressed();
        WAIT_UNTIL(!panel->accountBusy());
        if (storeWorks) {
            QVERIFY(!panel->signedIn());
            QVERIFY(!panel->hasMessage());
            QCOMPARE(requestsTo("/api/account/logout"), 1);
            QCOMPARE(window.state.settings()->accountSubtitle(), window.state.t(QStringLiteral("accountOptional")));
        } else {
            // The vault kept the token, so the user stays signed in and is told why.
            QVERIFY(panel->signedIn());
            QCOMPARE(panel->messageText(), window.state.t(QStringLiteral("accountStorage")));
            QCOMPARE(requestsTo("/api/account/logout"), 0);
            QCOMPARE(window.state.settings()->accountSubtitle(), QStringLiteral("demo"));
        }
        closeDialog(window);
    }
};

TESSALUNE_TEST_MAIN(TestAccountPanel)
#include "test_account_panel.moc"
