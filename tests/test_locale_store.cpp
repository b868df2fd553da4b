// The language file: where it lives, what counts as a stored language, and how it is written.

#include "l10n/locale_store.h"
#include "l10n/words.h"
#include "platform/platform.h"
#include "tests/support/scoped_variable.h"
#include "tests/support/task_outcome.h"
#include "tests/support/test_environment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <exception>
#include <optional>

using namespace tessalune;

using testsupport::finish;
using testsupport::ScopedVariable;

namespace {

// The marker text keeps a file that can't be opened apart from an empty one, which gives empty
// bytes. A comparison with expected content then fails visibly when the file is missing.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return file.readAll();
}

// Creates or truncates the file, and the QFile destructor closes it on return, so the bytes are
// there for whoever opens the path next. The parent folder must already exist. A failed check here
// returns from this helper only; the calling slot carries on, though the test is recorded as
// failed.
void putFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

using OptionalBytes = std::optional<QByteArray>;

} // namespace

// Lets the alias serve as a test data column and be fetched by QFETCH. The macro has to stand at
// global scope, hence after the unnamed namespace is closed.
Q_DECLARE_METATYPE(OptionalBytes)

class LocaleStoreTest : public QObject {
    Q_OBJECT

private slots:
    void defaultFileLivesUnderTheConfigurationFolder()
    {
        {
            ScopedVariable xdg("XDG_CONFIG_HOME", QByteArray("/srv/cfg"));
            QCOMPARE(LocaleStore::defaultFile(), QStringLiteral("/srv/cfg/TESSALUNE Archive/locale.txt"));
            QCOMPARE(LocaleStore().file(), LocaleStore::defaultFile());
        }
        {
            // With XDG_CONFIG_HOME absent, the path falls back to .config below HOME. The block
            // above leaves HOME alone because the XDG folder takes precedence.
            ScopedVariable xdg("XDG_CONFIG_HOME", std::nullopt);
            ScopedVariable home("HOME", QByteArray("/home/someone"));
            QCOMPARE(LocaleStore::defaultFile(), QStringLiteral("/home/someone/.config/TESSALUNE Archive/locale.txt"));
        }
    }

    // Qt Test runs this first, then calls the slot of the same name without _data once for each
    // row. A default-constructed OptionalBytes stands for an unset variable, which differs from
    // one set to empty text.
    void defaultFileNeedsAUsableFolder_data()
    {
        QTest::addColumn<OptionalBytes>("xdg");
        QTest::addColumn<OptionalBytes>("home");
        QTest::newRow("both unset") << OptionalBytes() << OptionalBytes();
        QTest::newRow("both empty") << OptionalBytes("") << OptionalBytes("");
        QTest::newRow("both relative") << OptionalBytes("config") << OptionalBytes("home/me");
        // This value has no leading slash, so it is a relative path too, and with HOME unset there
        // is nothing to fall back on.
        QTest::newRow("unresolved placeholder") << OptionalBytes("null/config") << OptionalBytes();
    }

    void defaultFileNeedsAUsableFolder()
    {
        QFETCH(OptionalBytes, xdg);
        QFETCH(OptionalBytes, home);
        // Taken before the inner scope changes HOME, so the last line can check that leaving the
        // scope put the old value back, even after an exception was caught inside it.
        const QByteArray homeBefore = qgetenv("HOME");
        {
            ScopedVariable xdgVariable("XDG_CONFIG_HOME", xdg);
            ScopedVariable homeVariable("HOME", home);
            try {
                const QString path = LocaleStore::defaultFile();
                QFAIL(qPrintable("expected an error, got " + path));
            } catch (const platform::ConfigurationUnavailable &error) {
                QCOMPARE(QString::fromUtf8(error.what()),
                         QStringLiteral("Application preferences directory is unavailable."));
            }
        }
        QCOMPARE(qgetenv("HOME"), homeBefore);
    }

    void read_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("expected"); // empty: nothing stored
        QTest::newRow("line feed") << QByteArray("de\n") << "de";
        QTest::newRow("carriage return and line feed") << QByteArray("de\r\n") << "de";
        QTest::newRow("no line feed") << QByteArray("ko") << "ko";
        // Whitespace is trimmed at both ends, here two spaces in front and a space, a tab and two
        // line feeds behind.
        QTest::newRow("spaces around") << QByteArray("  zh_Hant \t\n\n") << "zh_Hant";
        QTest::newRow("word instead of code") << QByteArray("german\n") << "";
        QTest::newRow("wrong case zh_hant") << QByteArray("zh_hant\n") << "";
        QTest::newRow("wrong case EN") << QByteArray("EN\n") << "";
        QTest::newRow("code outside the list") << QByteArray("pt\n") << "";
        // Trimming leaves "de\nfr", which is not a code as a whole; the first line is not picked
        // out.
        QTest::newRow("two codes") << QByteArray("de\nfr\n") << "";
        QTest::newRow("empty file") << QByteArray() << "";
        // The literal is split because a hex escape takes in every hex digit that follows, so
        // "\xffe" would be read as one escape. The row also shows that a bad byte voids the
        // content instead of being dropped to leave "de".
        QTest::newRow("invalid UTF-8 byte") << QByteArray("d\xff"
                                                          "e\n")
                                            << "";
        QTest::newRow("overlong encoding") << QByteArray("\xc0\xae"
                                                         "de")
                                           << "";
        // The byte 0xC3 opens a two-byte UTF-8 sequence that never ends, so the error shows only
        // once the end of the input is taken into account.
        QTest::newRow("truncated sequence at end") << QByteArray("de\xc3") << "";
        // The explicit length keeps the embedded zero bytes. Without it the array would stop at
        // the first zero, after three of the six bytes.
        QTest::newRow("UTF-16 text") << QByteArray("\xff\xfe"
                                                   "d\0e\0",
                                                   6)
                                     << "";
        // The first byte is zero, so without the length this row would merely repeat the empty
        // file.
        QTest::newRow("binary garbage") << QByteArray("\x00\x01\x02\x7f\x80\x90", 6) << "";
    }

    void read()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("locale.txt");
        putFile(path, content);
        // waitFor blocks until the coroutine is done. The temporary store lives to the end of the
        // full expression, so it outlasts the read.
        const std::optional<QString> code = QCoro::waitFor(LocaleStore(path).read());
        QCOMPARE(code.value_or(QString()), expected);
        // value_or turns both "no value" and a stored empty string into the same text; this check
        // tells them apart.
        QCOMPARE(code.has_value(), !expected.isEmpty());
        QCOMPARE(contentOf(path), content); // reading never repairs the file
    }

    void readWithoutAFile()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QCOMPARE(QCoro::waitFor(LocaleStore(dir.filePath("absent/locale.txt")).read()), std::nullopt);
        // A folder where the file should be cannot be read as a file either.
        QVERIFY(QDir(dir.path()).mkpath("locale.txt"));
        QCOMPARE(QCoro::waitFor(LocaleStore(dir.filePath("locale.txt")).read()), std::nullopt);
    }

    void writeStoresTheCodeAndALineFeed()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The folder does not exist yet, as on a first run.
        const QString path = dir.filePath("TESSALUNE Archive/nested/locale.txt");
        const LocaleStore store(path);
        // Neither "TESSALUNE Archive" nor "nested" exists, so the write has to create both levels.
        finish(store.write("th"));
        QCOMPARE(contentOf(path), QByteArray("th\n"));

        // Longer old content is replaced, not overwritten in place.
        putFile(path, "zh_Hant\n# something else\n");
        // Writing the three bytes of "de\n" over the old text without truncating would leave
        // "de\nHant\n# something else\n".
        finish(store.write("de"));
        QCOMPARE(contentOf(path), QByteArray("de\n"));

        // A round trip over the whole list keeps reading and writing in agreement: a code that
        // only one of them accepts fails here.
        for (const QString &code : languageCodes()) {
            finish(store.write(code));
            QCOMPARE(QCoro::waitFor(store.read()), std::optional<QString>(code));
        }
    }

    void writeRejectsAnythingButALanguageCode_data()
    {
        QTest::addColumn<QString>("code");
        QTest::newRow("xx") << "xx";
        QTest::newRow("wrong case") << "EN";
        QTest::newRow("empty") << "";
        // Reading trims a line feed, but writing takes the argument exactly as given and refuses
        // it.
        QTest::newRow("with line feed") << "de\n";
    }

    void writeRejectsAnythingButALanguageCode()
    {
        QFETCH(QString, code);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString existing = dir.filePath("locale.txt");
        // Valid old content makes it visible if a rejected write truncates or replaces the file.
        putFile(existing, "fr\n");
        try {
            finish(LocaleStore(existing).write(code));
            QFAIL("expected std::invalid_argument");
        } catch (const std::invalid_argument &error) {
            const QString what = QString::fromUtf8(error.what());
            QVERIFY2(what.contains(QLatin1String("\"code\"")), qPrintable(what));
            // The message must quote the rejected value unchanged. For the empty row that means
            // two adjacent quotes, and for "de\n" a real line feed between them.
            QVERIFY2(what.contains(QLatin1Char('"') + code + QLatin1Char('"')), qPrintable(what));
        }
        QCOMPARE(contentOf(existing), QByteArray("fr\n"));

        // Nothing is created either when there was no file.
        const QString fresh = dir.filePath("new/locale.txt");
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, finish(LocaleStore(fresh).write(code)));
        // Checking the parent folder, not just the file, shows that a rejected code leaves no
        // folder behind.
        QVERIFY(!QFileInfo::exists(dir.filePath("new")));
    }

    void writeReportsFileSystemErrors()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // A plain file stands where the folder must be created.
        putFile(dir.filePath("blocker"), "x");
        const QString path = dir.filePath("blocker/locale.txt");
        // The code must be a valid one, so that the failure comes from the file system.
        // std::invalid_argument does not derive from std::runtime_error, so a rejected code would
        // not satisfy this check.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, finish(LocaleStore(path).write("ja")));
        QCOMPARE(contentOf(dir.filePath("blocker")), QByteArray("x"));
    }
};

// The class with Q_OBJECT is defined in a source file, so its generated moc code has to be
// included below, after the class definition; without it the meta-object would be missing at link
// time.
TESSALUNE_TEST_MAIN(LocaleStoreTest)
#include "test_locale_store.moc"
