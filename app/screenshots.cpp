// tessalune-screenshots OUTDIR [LANG...]
//
// Renders the window to PNG files so it can be looked at without a person clicking through it:
// the home page (also with the archives opened lately), the browse page of an archive with
// risks (a folder, a selection, the banner of an integrity test, a search, the marks on risky
// rows with the line that says one row's risks, the rows sorted by size with a failure in the
// banner), the password dialog, the consent and blocking safety dialogs naming the entries
// they are about, the conflict question of the "ask" policy, the create page (a
// folder as the source, ZIP with a password typed), the settings page, and the home, browse,
// create and settings pages in a narrow window, and the account dialog signed out (with a
// failed sign-in), waiting for the one-time code, and signed in, in both window sizes. The
// archives are made at run time in a temporary folder; the account's states are set directly,
// nothing goes over the network. Every picture is made in the dark theme and again in the light
// one ("-light" in its name); in the narrow window also the empty browse page, a message banner
// above the rows, and the password and consent dialogs.
// Without LANG arguments every language is rendered. Run it under Xvfb for the full Material
// rendering:
//   xvfb-run -a -s "-screen 0 1280x800x24" build/bin/tessalune-screenshots /tmp/shots en zh th de
//
// Each language runs in a child process whose locale names that language, so the root state
// starts in it exactly as it would on a user's machine.

#include "account/archive_account.h"
#include "app/archive_app_state.h"
#include "app/main_window.h"
#include "app/qml_dialog_host.h"
#include "l10n/words.h"
#include "pages/account_panel.h"
#include "platform/platform.h"

#include <QCoro/QCoroSignal>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSurfaceFormat>
#include <QTemporaryDir>
#include <QPointer>
#include <QThread>

#include <cstdio>
#include <functional>
#include <memory>
#include <source_location>

using namespace tessalune;

namespace {

const char *const childLanguageVariable = "TESSALUNE_SCREENSHOT_LANGUAGE";
const char *const childThemeVariable = "TESSALUNE_SCREENSHOT_THEME";

QString localeFor(const QString &code)
{
    static const QHash<QString, QString> locales{
        {QStringLiteral("zh"), QStringLiteral("zh_CN")}, {QStringLiteral("zh_Hant"), QStringLiteral("zh_TW")},
        {QStringLiteral("en"), QStringLiteral("en_US")}, {QStringLiteral("ja"), QStringLiteral("ja_JP")},
        {QStringLiteral("ko"), QStringLiteral("ko_KR")}, {QStringLiteral("fr"), QStringLiteral("fr_FR")},
        {QStringLiteral("th"), QStringLiteral("th_TH")}, {QStringLiteral("de"), QStringLiteral("de_DE")},
    };
    return locales.value(code, QStringLiteral("en_US")) + QStringLiteral(".UTF-8");
}

// Runs the event loop until `done` holds or `timeoutMs` has passed; a wait that runs out says
// where it was.
bool waitFor(const std::function<bool()> &done, int timeoutMs,
             std::source_location where = std::source_location::current())
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs) {
            std::fprintf(stderr, "waited in vain at line %u\n", unsigned(where.line()));
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

void settle(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

bool run(const QString &program, const QStringList &arguments, const QString &workingDirectory)
{
    QProcess process;
    process.setWorkingDirectory(workingDirectory);
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), process.readAllStandardError().constData());
        return false;
    }
    return true;
}

// An ordinary archive with a program and a disguised name in it, so the safety card and the
// consent dialog have something to say; and one whose entry climbs out of the destination,
// which the safety check blocks, beside a link and a program.
bool makeArchives(const QString &root, QString *sample, QString *unsafe)
{
    const QString content = root + QStringLiteral("/content");
    bool ok = writeFile(content + QStringLiteral("/Quarterly reports/2024/Report.pdf.exe"), QByteArray(2048, 'x'))
              && writeFile(content + QStringLiteral("/Quarterly reports/2024/summary.xlsx"), QByteArray(120000, 's'))
              && writeFile(content + QStringLiteral("/Quarterly reports/notes.txt"), "Figures are final.\n")
              && writeFile(content + QStringLiteral("/Photos/lake at dawn.jpg"), QByteArray(350000, 'p'))
              && writeFile(content + QStringLiteral("/Readme.txt"), "Read me first.\n");
    if (!ok)
        return false;
    *sample = root + QStringLiteral("/Team handbook 2024.zip");
    const QString sevenZip = platform::joinPath(platform::applicationDirectory(), platform::sevenZipFileName());
    if (!run(sevenZip, {QStringLiteral("a"), QStringLiteral("-tzip"), *sample, QStringLiteral(".")}, content))
        return false;
    *unsafe = root + QStringLiteral("/unsafe.zip");
    // A ZIP holding one empty folder: entered, the page has no rows to show.
    const QString emptyScript = QStringLiteral("import sys, zipfile\n"
                                               "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                               "    z.writestr('Empty folder/', '')\n");
    if (!run(QStringLiteral("python3"), {QStringLiteral("-c"), emptyScript, root + QStringLiteral("/empty.zip")}, root))
        return false;
    const QString script = QStringLiteral("import sys, zipfile\n"
                                          "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                          "    z.writestr('../escape.txt', 'outside')\n"
                                          "    z.writestr('inside.txt', 'inside')\n"
                                          "    z.writestr('tools/setup.exe', 'MZ')\n"
                                          "    link = zipfile.ZipInfo('shortcut')\n"
                                          "    link.create_system = 3\n"
                                          "    link.external_attr = 0o120777 << 16\n"
                                          "    z.writestr(link, '/etc/hosts')\n");
    return run(QStringLiteral("python3"), {QStringLiteral("-c"), script, *unsafe}, root);
}

// The item of that name in the window's visual tree (rows and views give their items no
// object parent, so the tree is searched instead of the object children).
QQuickItem *findItem(QQuickItem *parent, const QString &name)
{
    for (QQuickItem *child : parent->childItems()) {
        if (child->objectName() == name)
            return child;
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

// Holds a job open until released.
class Gate : public QObject {
    Q_OBJECT
public:
    void release() { emit released(); }
signals:
    void released();
};

QCoro::Task<> waitForGate(Gate *gate)
{
    co_await qCoro(gate, &Gate::released);
}

class Shooter {
public:
    Shooter(QString outDir, QString language, bool light)
        : m_outDir(std::move(outDir))
        , m_language(std::move(language))
        , m_light(light)
    {
    }

    int run()
    {
        QTemporaryDir work;
        QString sample, unsafe;
        if (!work.isValid() || !makeArchives(work.path(), &sample, &unsafe)) {
            std::fprintf(stderr, "could not make the sample archives\n");
            return 1;
        }

        // Engine first, so it is destroyed after everything it has seen.
        QQmlEngine engine;
        QmlDialogHost dialogs;
        ArchiveAppState state(&dialogs);
        QObject::connect(&dialogs, &QmlDialogHost::passwordRequested, [this](int id) { m_lastRequest = id; });
        QObject::connect(&dialogs, &QmlDialogHost::consentRequested, [this](int id) { m_lastRequest = id; });
        QObject::connect(&dialogs, &QmlDialogHost::blockingRequested, [this](int id) { m_lastRequest = id; });
        QObject::connect(&dialogs, &QmlDialogHost::textRequested, [this](int id) { m_lastRequest = id; });
        QObject::connect(&dialogs, &QmlDialogHost::conflictRequested, [this](int id) { m_lastRequest = id; });
        QObject::connect(&dialogs, &QmlDialogHost::accountRequested, [this](int id, AccountPanel *panel) {
            m_lastRequest = id;
            m_panel = panel;
        });

        QString error;
        std::unique_ptr<QQuickWindow> window(mainwindow::create(engine, state, &dialogs, &error));
        if (!window) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        mainwindow::setTheme(window.get(), !m_light);
        state.startUp();
        window->resize(1120, 740);
        window->show();
        settle(800);
        bool ok = shoot(*window, QStringLiteral("home"));

        JobRunner &jobs = *state.jobs();
        BrowseState &browse = *state.browse();
        CreateState &create = *state.create();

        // A job that runs until released: the progress row with its running bar and cancel.
        Gate gate;
        jobs.runJob([&gate] { return waitForGate(&gate); });
        settle(700);
        ok &= shoot(*window, QStringLiteral("busy"));
        gate.release();
        ok &= waitFor([&] { return !jobs.busy(); }, 5000);

        browse.open(sample);
        ok &= waitFor([&] { return browse.hasArchive() && !jobs.busy(); }, 30000);
        browse.selectRow(QStringLiteral("Readme.txt"));
        settle(500);
        ok &= shoot(*window, QStringLiteral("browse"));

        // Into a subfolder (the back row shows), then a test so the banner shows too.
        browse.activateRow(QStringLiteral("Quarterly reports"));
        settle(100);
        browse.activateRow(QStringLiteral("Quarterly reports/2024"));
        browse.test();
        ok &= waitFor([&] { return !jobs.busy() && jobs.hasBanner(); }, 30000);
        browse.selectRow(QStringLiteral("Quarterly reports/2024/Report.pdf.exe"));
        settle(500);
        ok &= shoot(*window, QStringLiteral("browse-folder"));

        // Changing the archive: the delete confirmation naming what goes, the rename dialog with
        // the name ready to be typed over, and a drop of files asking to add them. Each is
        // declined, so the archive stays as it is for the pictures after these.
        jobs.closeBanner();
        browse.selectRow(QStringLiteral("Quarterly reports/2024/summary.xlsx"));
        m_lastRequest = 0;
        browse.deleteSelected();
        ok &= waitFor([&] { return m_lastRequest != 0; }, 5000);
        settle(600);
        ok &= shoot(*window, QStringLiteral("edit-delete"));
        dialogs.answerAccepted(m_lastRequest, false);
        settle(400);
        m_lastRequest = 0;
        browse.renameSelected();
        ok &= waitFor([&] { return m_lastRequest != 0; }, 5000);
        settle(600);
        ok &= shoot(*window, QStringLiteral("edit-rename"));
        dialogs.answerNone(m_lastRequest);
        settle(400);
        m_lastRequest = 0;
        state.navigate(ArchiveAppState::Browse);
        state.dropPaths(
            {work.path() + QStringLiteral("/content/Readme.txt"), work.path() + QStringLiteral("/content/Photos")});
        ok &= waitFor([&] { return m_lastRequest != 0; }, 5000);
        settle(600);
        ok &= shoot(*window, QStringLiteral("edit-add-drop"));
        dialogs.answerAccepted(m_lastRequest, false);
        settle(400);

        // The password dialog, with something typed so the mask shows.
        m_lastRequest = 0;
        auto password = browse.passwordFlow();
        ok &= waitFor([&] { return m_lastRequest != 0; }, 5000);
        state.password()->setText(QStringLiteral("hunter22"));
        settle(600);
        ok &= shoot(*window, QStringLiteral("password"));
        dialogs.answerNone(m_lastRequest);
        settle(400);

        // Consent: the sample holds a program and a disguised name.
        m_lastRequest = 0;
        jobs.closeBanner();
        browse.extract();
        ok &= waitFor([&] { return m_lastRequest != 0; }, 5000);
        settle(600);
        ok &= shoot(*window, QStringLiteral("consent"));
        dialogs.answerAccepted(m_lastRequest, false);
        settle(400);

        // The conflict question of the "ask" policy: a file of the archive meets one already
        // in the destination; both sizes and times are shown.
        m_lastRequest = 0;
        const ConflictQuestion question{.existingPath = work.path()
                                                        + QStringLiteral("/out/Quarterly reports/2024/Report.pdf"),
                                        .entryPath = QStringLiteral("Quarterly reports/2024/Report.pdf"),
                                        .existingSize = 482133,
                                        .incomingSize = 501764,
                                        .existingModified = QDateTime(QDate(2024, 3, 28), QTime(17, 5, 12)),
                                        .incomingModified = QDateTime(QDate(2024, 4, 2), QTime(9, 41, 30))};
        auto conflict = browse.conflictFlow(question);
        ok &= waitFor([&] { return m_lastRequest != 0; }, 5000);
        settle(600);
        ok &= shoot(*window, QStringLiteral("conflict"));
        dialogs.answerNone(m_lastRequest);
        settle(400);

        // A search over the whole archive, its risky match selected from the keyboard, which
        // shows what the mark means.
        jobs.closeBanner();
        browse.setSearch(QStringLiteral("re"));
        browse.selectRow(QStringLiteral("Quarterly reports/2024/Report.pdf.exe"));
        if (QQuickItem *list = findItem(window->contentItem(), QStringLiteral("entryList")))
            list->forceActiveFocus();
        settle(700);
        ok &= shoot(*window, QStringLiteral("browse-search"));
        browse.setSearch(QString());

        // Several rows chosen (a click, then Ctrl+clicks), the context menu opened from the
        // keyboard on the current one, and the properties of a file.
        browse.goUpTo(0);
        browse.selectRow(QStringLiteral("Readme.txt"));
        browse.toggleRow(QStringLiteral("Quarterly reports"));
        browse.toggleRow(QStringLiteral("Photos"));
        QQuickItem *entries = findItem(window->contentItem(), QStringLiteral("entryList"));
        if (entries)
            entries->forceActiveFocus();
        settle(500);
        ok &= shoot(*window, QStringLiteral("browse-multi"));
        browse.chooseForMenu(QStringLiteral("Readme.txt"));
        QKeyEvent menuKey(QEvent::KeyPress, Qt::Key_Menu, Qt::NoModifier);
        QGuiApplication::sendEvent(window.get(), &menuKey);
        settle(700);
        ok &= shoot(*window, QStringLiteral("browse-menu"));
        if (QObject *menu = window->findChild<QObject *>(QStringLiteral("entryMenu"))) {
            QMetaObject::invokeMethod(menu, "close");
            settle(300);
            QMetaObject::invokeMethod(menu, "propertiesRequested", Q_ARG(QString, QStringLiteral("Readme.txt")));
        }
        settle(700);
        ok &= shoot(*window, QStringLiteral("properties"));
        if (QObject *properties = window->findChild<QObject *>(QStringLiteral("propertiesDialog")))
            QMetaObject::invokeMethod(properties, "close");
        settle(400);
        browse.clearSelection();

        // Blocking: an entry that escapes the destination.
        browse.open(unsafe);
        ok &= waitFor([&] { return browse.archiveTitle() == QStringLiteral("unsafe.zip") && !jobs.busy(); }, 30000);
        m_lastRequest = 0;
        browse.extract();
        ok &= waitFor([&] { return m_lastRequest != 0; }, 5000);
        settle(600);
        ok &= shoot(*window, QStringLiteral("blocked"));
        dialogs.answerAccepted(m_lastRequest, false);
        settle(400);

        // The rows behind that warning: the folder the escaping entry lies in, a program and a
        // link, the link's risk said in the line below the rows.
        browse.selectRow(QStringLiteral("shortcut"));
        if (QQuickItem *list = findItem(window->contentItem(), QStringLiteral("entryList")))
            list->forceActiveFocus();
        settle(700);
        ok &= shoot(*window, QStringLiteral("browse-risky"));

        // The rows sorted by size, largest first, and a failure in the banner, which looks unlike
        // the success of the test above.
        browse.sortBy(1);
        browse.sortBy(1);
        jobs.setBanner(state.t(QStringLiteral("error")), BannerKind::error);
        settle(500);
        ok &= shoot(*window, QStringLiteral("browse-sorted-error"));
        browse.sortBy(0);
        jobs.closeBanner();

        // A folder without entries.
        browse.open(work.path() + QStringLiteral("/empty.zip"));
        ok &= waitFor([&] { return browse.archiveTitle() == QStringLiteral("empty.zip") && !jobs.busy(); }, 30000);
        browse.activateRow(QStringLiteral("Empty folder"));
        settle(500);
        ok &= shoot(*window, QStringLiteral("browse-empty"));

        // The home page with the archives opened so far.
        state.navigate(ArchiveAppState::Home);
        settle(500);
        ok &= shoot(*window, QStringLiteral("home-recent"));

        // The create page: a folder dropped in as the source, ZIP so the password input shows,
        // and something typed in it (masked).
        // (On the browse page a drop would be offered to the open archive instead.)
        state.navigate(ArchiveAppState::Create);
        state.dropPaths({work.path() + QStringLiteral("/content/Quarterly reports")});
        ok &= waitFor([&] { return create.hasSource() && !jobs.busy(); }, 5000);
        create.setFormat(QStringLiteral("zip"));
        state.password()->setText(QStringLiteral("hunter22"));
        state.navigate(ArchiveAppState::Create);
        settle(600);
        ok &= shoot(*window, QStringLiteral("create"));
        // Several items, split into CD-sized volumes.
        create.setSources({work.path() + QStringLiteral("/content/Quarterly reports"),
                           work.path() + QStringLiteral("/content/Photos"),
                           work.path() + QStringLiteral("/content/Readme.txt")});
        create.setFormat(QStringLiteral("7z"));
        create.setVolumeIndex(2);
        settle(600);
        ok &= shoot(*window, QStringLiteral("create-many"));
        create.setVolumeIndex(4);
        create.setCustomVolume(QStringLiteral("250m"));
        create.setFormat(QStringLiteral("zip"));
        settle(600);
        ok &= shoot(*window, QStringLiteral("create-custom-volume"));
        create.setVolumeIndex(0);
        state.navigate(ArchiveAppState::Settings);
        settle(600);
        ok &= shoot(*window, QStringLiteral("settings"));
        ok &= shootAccount(state, dialogs, *window, QString());

        // The smallest window the application allows.
        browse.closeArchive();
        window->resize(window->minimumWidth(), window->minimumHeight());
        state.navigate(ArchiveAppState::Browse);
        settle(600);
        ok &= shoot(*window, QStringLiteral("browse-empty-narrow"));
        browse.open(sample);
        ok &= waitFor([&] { return browse.hasArchive() && !jobs.busy(); }, 30000);
        browse.selectRow(QStringLiteral("Readme.txt"));
        settle(600);
        ok &= shoot(*window, QStringLiteral("browse-narrow"));
        // A message above the rows: the rows stay in sight.
        jobs.setBanner(state.t(QStringLiteral("error")), BannerKind::error);
        settle(500);
        ok &= shoot(*window, QStringLiteral("browse-banner-narrow"));
        jobs.closeBanner();
        m_lastRequest = 0;
        auto narrowPassword = browse.passwordFlow();
        ok &= waitFor([&] { return m_lastRequest != 0; }, 5000);
        settle(600);
        ok &= shoot(*window, QStringLiteral("password-narrow"));
        dialogs.answerNone(m_lastRequest);
        settle(400);
        m_lastRequest = 0;
        browse.extract();
        ok &= waitFor([&] { return m_lastRequest != 0; }, 5000);
        settle(600);
        ok &= shoot(*window, QStringLiteral("consent-narrow"));
        dialogs.answerAccepted(m_lastRequest, false);
        settle(400);
        jobs.closeBanner();
        state.navigate(0);
        settle(500);
        ok &= shoot(*window, QStringLiteral("home-narrow"));
        // A source whose name is longer than the button can show: it gives way in the middle.
        const QString longSource = work.path()
                                   + QStringLiteral(
                                       "/Photos of the lake at dawn, the harbour and the old town in early spring");
        ok &= QDir().mkpath(longSource);
        state.dropPaths({longSource});
        ok &= waitFor([&] { return create.sourceName().startsWith(QStringLiteral("Photos")); }, 5000);
        state.navigate(ArchiveAppState::Create);
        settle(500);
        ok &= shoot(*window, QStringLiteral("create-narrow"));
        state.navigate(ArchiveAppState::Settings);
        settle(500);
        ok &= shoot(*window, QStringLiteral("settings-narrow"));
        // Shorter than the account dialog: its content scrolls.
        ok &= shootAccount(state, dialogs, *window, QStringLiteral("-narrow"));

        window.reset();
        return ok ? 0 : 1;
    }

private:
    // The account dialog in its three states. The restore at start has ended by now (there is
    // no vault to read here); the fields are then set as the account would set them.
    bool shootAccount(ArchiveAppState &state, QmlDialogHost &dialogs, QQuickWindow &window, const QString &suffix)
    {
        ArchiveAccount &account = state.account();
        bool ok = waitFor([&] { return !account.busy; }, 10000);
        struct Shot {
            QString name;
            std::function<void()> arrange;
        };
        const QList<Shot> shots{
            {QStringLiteral("account-signed-out"),
             [&] {
                 account.challengeId.reset();
                 account.problem = tessalune::AccountFailure::Problem::credentials;
             }},
            {QStringLiteral("account-code"),
             [&] {
                 account.challengeId = QString(24, QLatin1Char('c'));
                 account.problem.reset();
             }},
            {QStringLiteral("account-signed-in"),
             [&] {
                 account.challengeId.reset();
                 account.sessionToken = QString(48, QLatin1Char('t'));
                 account.username = QStringLiteral("demo");
                 account.maskedEmail = ArchiveAccount::maskEmail(QStringLiteral("demo@example.com"));
             }},
        };
        for (const Shot &shot : shots) {
            shot.arrange();
            m_lastRequest = 0;
            m_panel = nullptr;
            state.settings()->openAccount();
            ok &= waitFor([&] { return m_lastRequest != 0 && m_panel; }, 5000);
            if (!m_panel)
                return false;
            // Something typed, so the inputs show what they look like in use.
            m_panel->setUsernameInput(QStringLiteral("demo"));
            m_panel->setPasswordInput(QStringLiteral("hunter22"));
            m_panel->setCodeInput(QStringLiteral("1234"));
            settle(600);
            ok &= shoot(window, shot.name + suffix);
            dialogs.answerNone(m_lastRequest);
            settle(400);
        }
        // Closing the dialog redraws the window: the account card names the user.
        ok &= shoot(window, QStringLiteral("settings-signed-in") + suffix);
        // Back to signed out: the remaining pictures show the window as it starts. The fields
        // are reset behind the account's back, so the account card is told here, as the
        // account's own sign-out would tell it.
        account.sessionToken.reset();
        account.username.reset();
        account.maskedEmail.reset();
        emit state.settings()->accountSubtitleChanged();
        state.navigate(ArchiveAppState::Settings);
        return ok;
    }

    bool shoot(QQuickWindow &window, const QString &name)
    {
        const QString file = QDir(m_outDir).filePath(name + (m_light ? QStringLiteral("-light-") : QStringLiteral("-"))
                                                     + m_language + QStringLiteral(".png"));
        const bool saved = window.grabWindow().save(file);
        std::fprintf(stderr, "%s %s\n", saved ? "wrote" : "FAILED", qPrintable(file));
        return saved;
    }

    QString m_outDir;
    QString m_language;
    bool m_light = false;
    int m_lastRequest = 0;
    QPointer<AccountPanel> m_panel;
};

int runChild(int argc, char **argv, const QString &outDir, const QString &language, bool light)
{
    // Preferences of the person running this must not choose the language of the pictures.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    qputenv("APPDATA", config.path().toLocal8Bit());
    // Nor may their saved sign-in: without a session bus the vault has nothing to read.
    qputenv("DBUS_SESSION_BUS_ADDRESS",
            QByteArray("unix:path=") + config.filePath(QStringLiteral("no-bus")).toLocal8Bit());

    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setSamples(4);
    QSurfaceFormat::setDefaultFormat(format);
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    return Shooter(outDir, language, light).run();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: tessalune-screenshots OUTDIR [LANG...]\n");
        return 2;
    }
    const QString outDir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(outDir);

    const QString childLanguage = qEnvironmentVariable(childLanguageVariable);
    if (!childLanguage.isEmpty())
        return runChild(argc, argv, outDir, childLanguage,
                        qEnvironmentVariable(childThemeVariable) == QLatin1String("light"));

    QStringList languages;
    for (int i = 2; i < argc; ++i)
        languages.append(QString::fromLocal8Bit(argv[i]));
    if (languages.isEmpty())
        languages = languageCodes();

    int failures = 0;
    for (const QString &language : std::as_const(languages)) {
        if (!isLanguageCode(language)) {
            std::fprintf(stderr, "unknown language %s (one of: %s)\n", qPrintable(language),
                         qPrintable(languageCodes().join(QLatin1Char(' '))));
            ++failures;
            continue;
        }
        for (const char *theme : {"dark", "light"}) {
            QProcess child;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QString::fromLatin1(childThemeVariable), QString::fromLatin1(theme));
            environment.insert(QString::fromLatin1(childLanguageVariable), language);
            environment.insert(QStringLiteral("LC_ALL"), localeFor(language));
            environment.insert(QStringLiteral("LANG"), localeFor(language));
            child.setProcessEnvironment(environment);
            child.setProcessChannelMode(QProcess::ForwardedChannels);
            child.start(QString::fromLocal8Bit(argv[0]), {outDir});
            if (!child.waitForFinished(300000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
                std::fprintf(stderr, "language %s, %s theme: screenshots incomplete\n", qPrintable(language), theme);
                ++failures;
            }
        }
    }
    return failures == 0 ? 0 : 1;
}

#include "screenshots.moc"
