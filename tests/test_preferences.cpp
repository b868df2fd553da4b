// The preferences store: what it makes of the files a user or a crash can leave behind, what it
// writes, what it accepts, and whom it tells.

#include "account/archive_preferences.h"
#include "l10n/locale_store.h"
#include "platform/platform.h"
#include "tests/support/scoped_variable.h"
#include "tests/support/task_outcome.h"
#include "tests/support/test_environment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <exception>
#include <optional>
#include <thread>
#include <vector>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tessalune;
#endif

using testsupport::finish;
using testsupport::ScopedVariable;

namespace {

// Gives a marker text instead of empty bytes when the file cannot be opened, so a comparison tells
// a missing file from an empty one and the failure message shows which it was.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return file.readAll();
}

// Creates missing parent folders and replaces old content as a whole. By default a failed check in
// here marks the test as failed but returns only from this helper, so the calling test still goes
// on to its next line.
void putFile(const QString &path, const QByteArray &bytes)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Every entry below a folder (hidden ones too), so a stray temporary file would show.
QStringList entriesOf(const QString &folder)
{
    // Only direct entries are listed, not what lies inside subfolders. Sorting by name makes the
    // result comparable with a literal list whatever order the file system returns, and a folder
    // that does not exist gives an empty list.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// language, format, preset, in this order.
QStringList triple(const ArchivePreferences &preferences)
{
    // Members are taken in the store's own order and not sorted, so comparing with
    // expectedTriple() also fails when the values are right but their order has changed.
    QStringList result;
    for (const auto &member : preferences.values.members())
        result << member.first + QLatin1Char('=') + member.second;
    return result;
}

// Builds the same "key=value" texts that triple() produces, for example "format=7z", so that a
// failed comparison names the member that differs.
QStringList expectedTriple(const QString &language, const QString &format, const QString &preset)
{
    return {"language=" + language, "format=" + format, "preset=" + preset};
}

// The text key of the AccountFailure a task ends with, or "" when it succeeds.
QString failureKey(QCoro::Task<void> task)
{
    // Only an AccountFailure becomes a text key. Any other exception passes through to the test,
    // so an I/O error cannot be mistaken for a rejected value.
    try {
        finish(std::move(task));
    } catch (const tessalune::AccountFailure &failure) {
        return tessalune::accountTextKey(failure.problem());
    }
    return QString();
}

// Serves in both directions: as the exact bytes encode() and save() must produce, and as the
// content load() reads from the pipe in the last test. Member order and the absence of spaces are
// therefore part of what is checked.
const QByteArray kSaved = R"({"preferences":{"language":"fr","format":"7z","preset":"balanced"},"syncEnabled":false})";

} // namespace

// The tests share no members. Those that touch the disk work in a temporary folder of their own,
// with a store built from a file path and a system locale name. Most then run load(), save() or
// set() to the end through finish() and compare three things: the values in memory, the bytes on
// disk and how often listeners were called.
class TestPreferences : public QObject {
    Q_OBJECT

private slots:
    void defaultFileLivesBesideLocaleTxt()
    {
        {
            // The inner block ends this override before the same variable is overridden again
            // below, so the two never overlap.
            ScopedVariable xdg("XDG_CONFIG_HOME", QByteArray("/srv/cfg"));
            QCOMPARE(ArchivePreferences::defaultFile(), QStringLiteral("/srv/cfg/TESSALUNE Archive/preferences.json"));
            QVERIFY(ArchivePreferences::defaultFile().endsWith("/TESSALUNE Archive/preferences.json"));
        }
        // With neither variable set there is no base folder to build on, and defaultFile() has to
        // throw instead of returning some path.
        ScopedVariable xdg("XDG_CONFIG_HOME", std::nullopt);
        ScopedVariable home("HOME", std::nullopt);
        QVERIFY_THROWS_EXCEPTION(platform::ConfigurationUnavailable, ArchivePreferences::defaultFile());
    }

    // The defaults must be in place right after construction, with the language taken from the
    // system locale ("de_DE" gives "de"), and a load() that finds no files must not change them.
    void defaultsOnAGermanSystemWithoutFiles()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The folder in this path does not exist, so if load() created it or wrote into it, the
        // list of entries at the end would no longer be empty.
        ArchivePreferences preferences(dir.filePath("TESSALUNE Archive/preferences.json"), "de_DE");
        QCOMPARE(preferences.localeFile(), dir.filePath("TESSALUNE Archive/locale.txt"));
        QCOMPARE(triple(preferences), expectedTriple("de", "zip", "balanced"));
        finish(preferences.load());
        QCOMPARE(triple(preferences), expectedTriple("de", "zip", "balanced"));
        QVERIFY(!preferences.syncEnabled);
        QVERIFY(!preferences.syncing);
        QCOMPARE(preferences.syncStatus, std::nullopt);
        QCOMPARE(entriesOf(dir.path()), QStringList()); // loading created nothing
    }

    // setup: "file" (content written), "missing", "folder" (a folder named preferences.json).
    void loadWhatWasLeftBehind_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("expected"); // language, format, preset
        QTest::addColumn<bool>("syncEnabled");
        QTest::addColumn<QString>("status"); // "" for none

        // The language is "en" because the test builds its store with "en_US"; format and preset
        // are the built-in defaults.
        const QStringList defaults = expectedTriple("en", "zip", "balanced");
        // The first three rows are files whose text cannot be obtained: absent, a folder, or bytes
        // that are not UTF-8. They count as having no preferences and set no status, whereas text
        // that was read but has the wrong shape gives "syncInvalid".
        QTest::newRow("missing file") << "missing" << QByteArray() << defaults << false << "";
        QTest::newRow("folder in its place") << "folder" << QByteArray() << defaults << false << "";
        QTest::newRow("not UTF-8") << "file"
                                   << QByteArray("{\"preferences\":{\"format\":\"7z\xff\"},\"syncEnabled\":true}")
                                   << defaults << false << "";
        // An empty file exists and can be read, but it is not JSON, so unlike a missing file it is
        // reported.
        QTest::newRow("empty") << "file" << QByteArray() << defaults << false << "syncInvalid";
        // (Not a raw string: moc counts the braces inside one.)
        QTest::newRow("truncated JSON") << "file" << QByteArray("{\"preferences\":{\"language\":\"fr\",\"for")
                                        << defaults << false << "syncInvalid";
        QTest::newRow("not an object") << "file" << QByteArray("[]") << defaults << false << "syncInvalid";
        QTest::newRow("preferences missing")
            << "file" << QByteArray(R"({"syncEnabled":true})") << defaults << false << "syncInvalid";
        QTest::newRow("preferences not an object")
            << "file" << QByteArray(R"({"preferences":"fr","syncEnabled":true})") << defaults << false << "syncInvalid";
        // "fr" and "7z" are valid by themselves, yet one unknown member discards them and the
        // consent too. Nothing is taken over from a rejected file.
        QTest::newRow("unknown member rejects the whole file")
            << "file"
            << QByteArray(R"({"preferences":{"language":"fr","format":"7z","theme":"dark"},"syncEnabled":true})")
            << defaults << false << "syncInvalid";
        QTest::newRow("format rar") << "file" << QByteArray(R"({"preferences":{"format":"rar"},"syncEnabled":true})")
                                    << defaults << false << "syncInvalid";
        QTest::newRow("format in capitals")
            << "file" << QByteArray(R"({"preferences":{"format":"ZIP"},"syncEnabled":false})") << defaults << false
            << "syncInvalid";
        QTest::newRow("preset as a number")
            << "file" << QByteArray(R"({"preferences":{"preset":3},"syncEnabled":true})") << defaults << false
            << "syncInvalid";
        // The consent is judged apart from the values: anything but a JSON boolean true counts as
        // false, without a status, and the valid format beside it is kept. The next two rows show
        // the same for a number and for a missing member.
        QTest::newRow("syncEnabled as text")
            << "file" << QByteArray(R"({"preferences":{"format":"7z"},"syncEnabled":"true"})")
            << expectedTriple("en", "7z", "balanced") << false << "";
        QTest::newRow("syncEnabled as 1") << "file" << QByteArray(R"({"preferences":{"format":"tar"},"syncEnabled":1})")
                                          << expectedTriple("en", "tar", "balanced") << false << "";
        QTest::newRow("syncEnabled missing") << "file" << QByteArray(R"({"preferences":{"preset":"fastest"}})")
                                             << expectedTriple("en", "zip", "fastest") << false << "";
        // Members the file leaves out keep their defaults, so a single preset still yields a full
        // set of three.
        QTest::newRow("one member") << "file"
                                    << QByteArray(R"({"preferences":{"preset":"smallest"},"syncEnabled":true})")
                                    << expectedTriple("en", "zip", "smallest") << true << "";
        QTest::newRow("no members") << "file" << QByteArray(R"({"preferences":{},"syncEnabled":true})") << defaults
                                    << true << "";
        // The file's member order does not reach the store: preset comes first here, but the
        // result is still language, format, preset.
        QTest::newRow("all members, other order, spaced")
            << "file"
            << QByteArray("{ \"syncEnabled\" : true,\n \"preferences\" : "
                          "{\"preset\":\"longterm\",\"format\":\"tar.xz\",\"language\":\"zh_Hant\"} }\n")
            << expectedTriple("zh_Hant", "tar.xz", "longterm") << true << "";
    }

    void loadWhatWasLeftBehind()
    {
        QFETCH(QString, setup);
        QFETCH(QByteArray, content);
        QFETCH(QStringList, expected);
        QFETCH(bool, syncEnabled);
        QFETCH(QString, status);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("preferences.json");
        if (setup == "file")
            putFile(path, content);
        else if (setup == "folder")
            QVERIFY(QDir(dir.path()).mkpath("preferences.json"));
        // Taken after the setup and before the store exists, so any difference found later comes
        // from the store.
        const QStringList entriesBefore = entriesOf(dir.path());

        ArchivePreferences preferences(path, "en_US");
        int notified = 0;
        // Listeners are expected exactly once per load in each row, including those where the file
        // is missing or rejected, so a listener can rely on being told that loading has ended.
        preferences.addListener([&] { ++notified; });
        finish(preferences.load());

        QCOMPARE(triple(preferences), expected);
        QCOMPARE(preferences.syncEnabled, syncEnabled);
        // An absent status compares as empty text, which is how the table writes "none".
        QCOMPARE(preferences.syncStatus.value_or(QString()), status);
        QCOMPARE(notified, 1);
        // Loading leaves everything as it was: the same bytes, no locale.txt, no temporary file.
        QCOMPARE(entriesOf(dir.path()), entriesBefore);
        if (setup == "file")
            QCOMPARE(contentOf(path), content);
        if (setup == "folder")
            QVERIFY(QFileInfo(path).isDir());
    }

    // The language has three sources, tried in this order: a known code in locale.txt, then
    // preferences.json, then the system locale. The rows remove or spoil one source at a time.
    void localeTxtOverridesTheLanguage_data()
    {
        QTest::addColumn<QByteArray>("preferencesJson"); // empty: no file
        QTest::addColumn<QByteArray>("localeTxt");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("status");

        const QByteArray german = R"({"preferences":{"language":"de","format":"7z"},"syncEnabled":false})";
        QTest::newRow("ja over de") << german << QByteArray("ja\n") << "ja"
                                    << "";
        // An unknown code falls back to "de" from preferences.json, not to "en" from the system
        // locale, and is not reported as an error.
        QTest::newRow("unknown code ignored") << german << QByteArray("xx\n") << "de"
                                              << "";
        QTest::newRow("no preferences.json") << QByteArray() << QByteArray("ko\n") << "ko"
                                             << "";
        // The two files are judged separately: a damaged preferences.json sets the status, but the
        // language in locale.txt still applies.
        QTest::newRow("damaged preferences.json") << QByteArray("{") << QByteArray("th\n") << "th"
                                                  << "syncInvalid";
    }

    void localeTxtOverridesTheLanguage()
    {
        QFETCH(QByteArray, preferencesJson);
        QFETCH(QByteArray, localeTxt);
        QFETCH(QString, language);
        QFETCH(QString, status);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Empty bytes mean that no file is created. Writing an empty file instead would be a
        // different case, as that one ends with "syncInvalid".
        if (!preferencesJson.isEmpty())
            putFile(dir.filePath("preferences.json"), preferencesJson);
        putFile(dir.filePath("locale.txt"), localeTxt);

        ArchivePreferences preferences(dir.filePath("preferences.json"), "en_US");
        finish(preferences.load());
        QCOMPARE(preferences.values.value("language"), std::optional<QString>(language));
        QCOMPARE(preferences.syncStatus.value_or(QString()), status);
        // Loading must leave locale.txt untouched even when its code was ignored, as with "xx".
        QCOMPARE(contentOf(dir.filePath("locale.txt")), localeTxt);
    }

    void saveWritesTheCompactFileAndLocaleTxt()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString folder = dir.filePath("TESSALUNE Archive"); // does not exist yet
        const QString path = folder + "/preferences.json";
        ArchivePreferences preferences(path, "fr_FR");
        // Changes memory only; nothing is written until save(). Replacing an existing key has to
        // keep its place, since kSaved expects format between language and preset.
        preferences.values.insert("format", "7z");
        QCOMPARE(preferences.encode(), kSaved);

        int notified = 0;
        preferences.addListener([&] { ++notified; });
        finish(preferences.save());
        QCOMPARE(contentOf(path), kSaved);
        QCOMPARE(contentOf(folder + "/locale.txt"), QByteArray("fr\n"));
        // One save writes two files but notifies once.
        QCOMPARE(notified, 1);
        // Both files are in the new folder and nothing else is, so any temporary file used for
        // writing must be gone by now.
        QCOMPARE(entriesOf(folder), QStringList({"locale.txt", "preferences.json"}));

        // Longer old content is replaced as a whole; the consent is written too.
        putFile(path, QByteArray(500, ' ') + kSaved);
        preferences.syncEnabled = true;
        finish(preferences.save());
        QCOMPARE(
            contentOf(path),
            QByteArray(R"({"preferences":{"language":"fr","format":"7z","preset":"balanced"},"syncEnabled":true})"));

        // What was saved loads back as it was.
        ArchivePreferences reloaded(path, "en_US");
        // This store starts from "en_US", so the "fr" compared below can only have come from the
        // files, not from the defaults.
        finish(reloaded.load());
        QCOMPARE(reloaded.values, preferences.values);
        QVERIFY(reloaded.syncEnabled);
        QCOMPARE(reloaded.syncStatus, std::nullopt);
    }

    void setStoresOneValue()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("preferences.json");
        // There is a locale.txt but no preferences.json, so "fr" comes from the former while
        // format and preset are defaults.
        putFile(dir.filePath("locale.txt"), "fr\n");
        ArchivePreferences preferences(path, "en_US");
        finish(preferences.load());
        QCOMPARE(preferences.values.value("language"), std::optional<QString>("fr"));

        // set() writes the complete set, not just the changed key: the new file also holds the
        // language read from locale.txt and the default preset.
        finish(preferences.set("format", "tar.zst"));
        QCOMPARE(triple(preferences), expectedTriple("fr", "tar.zst", "balanced"));
        QCOMPARE(
            contentOf(path),
            QByteArray(
                R"({"preferences":{"language":"fr","format":"tar.zst","preset":"balanced"},"syncEnabled":false})"));
        QCOMPARE(contentOf(dir.filePath("locale.txt")), QByteArray("fr\n"));

        // A changed language must reach locale.txt as well. That file overrides preferences.json
        // on loading, so an old "fr" left in it would undo the change at the next start.
        finish(preferences.set("language", "zh_Hant"));
        QCOMPARE(contentOf(dir.filePath("locale.txt")), QByteArray("zh_Hant\n"));
    }

    // Each row lists the calls in the order they are started, separated by a comma and a space;
    // the test splits the text and starts one task per word.
    void setNeverWritesBeforeTheFileWasRead_data()
    {
        QTest::addColumn<QString>("order");
        QTest::newRow("set during a load") << "load, set";
        QTest::newRow("set before the load") << "set, load";
        QTest::newRow("set without a load") << "set";
    }

    void setNeverWritesBeforeTheFileWasRead()
    {
        QFETCH(QString, order);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("preferences.json");
        // All values here differ from the "en_US" defaults. A set() that wrote before reading
        // would replace them with en, 7z, balanced and a consent of false, and the comparison
        // below would show it.
        putFile(path, R"({"preferences":{"language":"de","format":"tar","preset":"fastest"},"syncEnabled":true})");
        ArchivePreferences preferences(path, "en_US");
        // All tasks are started before any is awaited. A QCoro task runs at once up to its first
        // suspension, so in the first row set() begins while load() is still under way.
        std::vector<QCoro::Task<void>> started;
        for (const QString &step : order.split(QStringLiteral(", ")))
            started.push_back(step == QLatin1String("load") ? preferences.load() : preferences.set("format", "7z"));
        for (QCoro::Task<void> &task : started)
            finish(std::move(task));
        // What the file held survives; the value set wins over the one read.
        QCOMPARE(triple(preferences), expectedTriple("de", "7z", "fastest"));
        QCOMPARE(
            contentOf(path),
            QByteArray(R"({"preferences":{"language":"de","format":"7z","preset":"fastest"},"syncEnabled":true})"));
    }

    void setRejectsWhatIsNotAllowed_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("format tar.bz2") << "format"
                                        << "tar.bz2";
        QTest::newRow("format in capitals") << "format"
                                            << "ZIP";
        QTest::newRow("language outside the list") << "language"
                                                   << "pt";
        QTest::newRow("unknown key") << "theme"
                                     << "dark";
        QTest::newRow("empty value") << "preset"
                                     << "";
    }

    // A rejected value must leave no trace: memory, listeners and disk all stay as they were.
    void setRejectsWhatIsNotAllowed()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The folder is missing on purpose, so even creating it before the value is checked would
        // show up as an entry.
        ArchivePreferences preferences(dir.filePath("TESSALUNE Archive/preferences.json"), "en_US");
        const PreferenceValues before = preferences.values;
        int notified = 0;
        preferences.addListener([&] { ++notified; });

        QCOMPARE(failureKey(preferences.set(key, value)), QStringLiteral("syncInvalid"));
        QCOMPARE(preferences.values, before);
        QCOMPARE(notified, 0);
        QCOMPARE(entriesOf(dir.path()), QStringList()); // nothing written
    }

    void validate_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QStringList>("expected"); // key=value in order; {"<invalid>"} for syncInvalid

        // This marker contains no "=", so it cannot be confused with a member of a valid result.
        const QStringList invalid{"<invalid>"};
        // validate() only checks and does not fill in defaults: no members in gives no members
        // out.
        QTest::newRow("empty object") << QByteArray("{}") << QStringList();
        // The result follows the input's order here, unlike a loaded store, which has its own
        // fixed order.
        QTest::newRow("order preserved") << QByteArray(R"({"preset":"longterm","language":"ko"})")
                                         << QStringList({"preset=longterm", "language=ko"});
        QTest::newRow("all three") << QByteArray(R"({"language":"th","format":"tar.gz","preset":"fastest"})")
                                   << expectedTriple("th", "tar.gz", "fastest");
        QTest::newRow("array") << QByteArray("[]") << invalid;
        QTest::newRow("string") << QByteArray(R"("zip")") << invalid;
        QTest::newRow("null") << QByteArray("null") << invalid;
        QTest::newRow("unknown key") << QByteArray(R"({"language":"en","theme":"dark"})") << invalid;
        QTest::newRow("key in capitals") << QByteArray(R"({"Format":"zip"})") << invalid;
        QTest::newRow("number value") << QByteArray(R"({"preset":3})") << invalid;
        QTest::newRow("boolean value") << QByteArray(R"({"format":true})") << invalid;
        QTest::newRow("null value") << QByteArray(R"({"language":null})") << invalid;
        QTest::newRow("array value") << QByteArray(R"({"format":["zip"]})") << invalid;
        // Values are compared exactly, with no trimming and, as the next row shows, no change of
        // case.
        QTest::newRow("value with a space") << QByteArray(R"({"format":" zip"})") << invalid;
        QTest::newRow("language wrong case") << QByteArray(R"({"language":"zh_hant"})") << invalid;
        // "balanced" is a valid preset but not a format: each value is checked against the list of
        // its own key.
        QTest::newRow("preset of another key") << QByteArray(R"({"format":"balanced"})") << invalid;
    }

    void validate()
    {
        QFETCH(QByteArray, json);
        QFETCH(QStringList, expected);
        // ordered_json keeps the members as written; the default json type would sort them by key
        // and make the "order preserved" row meaningless. Parsing stands outside the try block, so
        // each row must be well-formed JSON and only validate() can produce the marker.
        const nlohmann::ordered_json input = nlohmann::ordered_json::parse(json.toStdString());
        QStringList actual;
        try {
            const PreferenceValues result = ArchivePreferences::validate(input);
            for (const auto &member : result.members())
                actual << member.first + QLatin1Char('=') + member.second;
        } catch (const tessalune::AccountFailure &failure) {
            QCOMPARE(failure.problem(), tessalune::AccountFailure::Problem::syncInvalid);
            actual = QStringList{"<invalid>"};
        }
        QCOMPARE(actual, expected);
    }

    void saveFailsWithoutAFolder()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // A regular file stands where the "TESSALUNE Archive" folder should be.
        const QString blocker = dir.filePath("TESSALUNE Archive");
        // No folder can be created under a name that a regular file already holds, so saving fails
        // regardless of the permissions of the user running the test.
        putFile(blocker, "x");
        ArchivePreferences preferences(blocker + "/preferences.json", "en_US");
        int notified = 0;
        preferences.addListener([&] { ++notified; });
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, finish(preferences.save()));
        // Listeners hear only of a save that succeeded. The blocking file must also survive:
        // save() may not delete it to make room.
        QCOMPARE(notified, 0);
        QCOMPARE(contentOf(blocker), QByteArray("x"));

        // set() keeps the new value in memory but reports the failure.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, finish(preferences.set("preset", "smallest")));
        QCOMPARE(preferences.values.value("preset"), std::optional<QString>("smallest"));
        QCOMPARE(notified, 0);
    }

    // Without a usable path the store still works in memory: load() ends normally with the
    // defaults, notifies and sets no status. Only save() throws, and it does so without notifying,
    // which is why the count is still 1 at the end.
    void unusableConfigurationFolder()
    {
        ArchivePreferences preferences(QString(), "ko_KR");
        int notified = 0;
        preferences.addListener([&] { ++notified; });
        finish(preferences.load());
        QCOMPARE(triple(preferences), expectedTriple("ko", "zip", "balanced"));
        QCOMPARE(preferences.syncStatus, std::nullopt);
        QCOMPARE(notified, 1);
        try {
            finish(preferences.save());
            QFAIL("expected platform::ConfigurationUnavailable");
        } catch (const platform::ConfigurationUnavailable &error) {
            QCOMPARE(QString::fromUtf8(error.what()),
                     QStringLiteral("Application preferences directory is unavailable."));
        }
        QCOMPARE(notified, 1);
    }

    void observersAreCalledInOrder()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        ArchivePreferences preferences(dir.filePath("preferences.json"), "en_US");
        QStringList calls;
        preferences.addListener([&] { calls << "a"; });
        const int b = preferences.addListener([&] { calls << "b"; });
        // Declared before the lambda because the lambda captures it by reference. The identifier
        // is assigned once addListener() has returned, and the callback first reads it later,
        // during load().
        int selfRemoving = 0;
        selfRemoving = preferences.addListener([&] {
            calls << "c";
            preferences.removeListener(selfRemoving);
        });
        preferences.addListener([&] { calls << "d"; });

        // Removing "c" from inside its own call must not make the running round skip "d", the
        // listener after it.
        finish(preferences.load());
        QCOMPARE(calls, QStringList({"a", "b", "c", "d"}));
        calls.clear();
        finish(preferences.save());
        QCOMPARE(calls, QStringList({"a", "b", "d"})); // c removed itself during the load

        calls.clear();
        preferences.removeListener(b);
        finish(preferences.save());
        QCOMPARE(calls, QStringList({"a", "d"}));

        calls.clear();
        // After dispose() loading and saving still run to their end, but the remaining listeners
        // "a" and "d" are no longer called.
        preferences.dispose();
        finish(preferences.load());
        finish(preferences.save());
        QCOMPARE(calls, QStringList());
    }

    // File work happens on the thread pool. preferences.json is a named pipe here, and its reader
    // waits until a writer comes; only a timer of this thread's event loop writes the content.
    // So load() ends with that content only if it read on another thread. (Were it to block this
    // thread, a helper thread closes the pipe empty after three seconds and the test fails.)
    void fileWorkDoesNotBlockTheEventLoop()
    {
#ifndef Q_OS_UNIX
        QSKIP("needs a named pipe");
#else
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("preferences.json");
        const QByteArray pipePath = QFile::encodeName(path);
        QCOMPARE(::mkfifo(pipePath.constData(), 0600), 0);

        // Both flags are read by the helper thread while this thread sets them, hence atomic.
        std::atomic<bool> writtenByEventLoop{false};
        std::atomic<bool> finished{false};
        QTimer writer; // non-blocking attempts, as the reader may not have opened the pipe yet
        writer.setInterval(10);
        QObject::connect(&writer, &QTimer::timeout, [&] {
            // Opening a pipe for writing without blocking fails as long as nobody has it open for
            // reading. The attempt then simply returns and the timer tries again 10 ms later; a
            // blocking open would stall the event loop this test depends on.
            const int fd = ::open(pipePath.constData(), O_WRONLY | O_NONBLOCK);
            if (fd < 0)
                return;
            // The content is under 100 bytes, so the pipe takes it in one write. The flag is set
            // before the close, and the reader sees the end of the file only after the close, so
            // load() cannot finish with this content while the flag is still false.
            writtenByEventLoop = ::write(fd, kSaved.constData(), kSaved.size()) == kSaved.size();
            ::close(fd);
            writer.stop();
        });
        writer.start();
        std::thread rescue([&] {
            // 300 rounds of 10 ms, so about three seconds, and fewer as soon as either flag is
            // set.
            for (int waited = 0; waited < 3000 && !finished && !writtenByEventLoop; waited += 10)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // Reached with both flags unset only if the timer never got to write. Opening and
            // closing without writing gives the blocked reader an empty file, so the test ends
            // with a failure instead of hanging.
            while (!finished && !writtenByEventLoop) {
                const int fd = ::open(pipePath.constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    ::close(fd);
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });

        ArchivePreferences preferences(path, "en_US");
        QThread *observerThread = nullptr;
        bool writtenBeforeNotice = false;
        // The flag is copied at the moment of the notice. Checking it only after finish() could
        // count a write that came too late for this load.
        preferences.addListener([&] {
            observerThread = QThread::currentThread();
            writtenBeforeNotice = writtenByEventLoop;
        });
        QCoro::Task<void> loading = preferences.load();
        // A task that is not ready has suspended and given control back. The timer can fire only
        // once finish() lets the event loop run.
        QVERIFY(!loading.isReady());
        finish(std::move(loading));
        // Set before the join so that the helper leaves its loop at its next check. The helper
        // uses local variables by reference and therefore has to end before they do.
        finished = true;
        rescue.join();
        writer.stop();

        QVERIFY2(writtenBeforeNotice, "load() blocked the event loop while reading");
        // The reading happens elsewhere, but listeners must be called on the thread that called
        // load(), so they need no locking of their own.
        QCOMPARE(observerThread, QThread::currentThread());
        // "fr" and "7z" differ from the defaults "en" and "zip", which proves that the piped
        // content arrived and was used.
        QCOMPARE(triple(preferences), expectedTriple("fr", "7z", "balanced"));
        QCOMPARE(preferences.syncStatus, std::nullopt);

        // save() suspends too, and tells its observers on this thread.
        ArchivePreferences saving(dir.filePath("saved/preferences.json"), "fr_FR");
        saving.addListener([&] { observerThread = QThread::currentThread(); });
        // Cleared so that the thread recorded during the load cannot satisfy the comparison for
        // save().
        observerThread = nullptr;
        QCoro::Task<void> task = saving.save();
        QVERIFY(!task.isReady());
        finish(std::move(task));
        QCOMPARE(observerThread, QThread::currentThread());
#endif
    }
};

TESSALUNE_TEST_MAIN(TestPreferences)
#include "test_preferences.moc"
