// The runner against real child processes: small python3 programs stand in for an engine
// so that exit codes, output and timing are exactly what each case needs.

#include "engine/archive_core.h"
#include "engine/runner_internal.h"
#include "tests/support/task_outcome.h"
#include "tests/support/test_environment.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using testsupport::settle;

namespace {

ArchiveCore::RunOptions python(std::optional<QString> password = std::nullopt, ProgressCallback onProgress = {})
{
    ArchiveCore::RunOptions options;
    options.executable = QStringLiteral("python3");
    options.password = std::move(password);
    options.onProgress = std::move(onProgress);
    return options;
}

QStringList script(const QString &code)
{
    return {QStringLiteral("-c"), QStringLiteral("import sys, time\n") + code};
}

} // namespace

class RunnerTest : public QObject {
    Q_OBJECT

private slots:
    void progressTakesLastPercentOfPiece_data()
    {
        QTest::addColumn<QString>("piece");
        QTest::addColumn<double>("expected");   // -1: nothing reported
        QTest::newRow("last match counts") << "12% 40%" << 0.4;
        QTest::newRow("last match above 100") << "40% 130%" << -1.0;
        QTest::newRow("single digit") << "7%" << 0.07;
        QTest::newRow("backspaced engine piece") << "\b\b\b\b  37%" << 0.37;
        QTest::newRow("full") << "100%" << 1.0;
        QTest::newRow("four digits keep last three") << "1000%" << 0.0;
        QTest::newRow("no percent") << "Everything is Ok" << -1.0;
    }
    void progressTakesLastPercentOfPiece()
    {
        QFETCH(QString, piece);
        QFETCH(double, expected);
        const std::optional<double> got = engine_runner::lastProgressFraction(piece);
        if (expected < 0) {
            QVERIFY2(!got, qPrintable(QString::number(got.value_or(0))));
        } else {
            QVERIFY(got);
            QCOMPARE(*got, expected);
        }
    }

    void progressIsReportedPerArrivingPiece()
    {
        ArchiveCore core;
        QList<double> seen;
        const auto outcome = settle(core._run(
            script("for p in ['  5%', '50% 130%', ' 100%']:\n"
                   "    sys.stdout.write(p); sys.stdout.flush(); time.sleep(0.15)\n"),
            python(std::nullopt, [&](double fraction) { seen.append(fraction); })));
        QVERIFY(outcome.completed());
        QCOMPARE(seen, (QList<double>{0.05, 1.0}));
    }

    void failureIsClassified_data()
    {
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain non-zero exit") << 2 << "Scanning" << "" << "Archive operation failed (exit 2).";
        QTest::newRow("engine prompt then break")
            << 255 << "\nEnter password (will not be echoed):\n" << "\n\nBreak signaled\n" << "Archive password is required.";
        QTest::newRow("short prompt") << 2 << "Enter password:" << "" << "Archive password is required.";
        QTest::newRow("prompt followed by wrong password")
            << 2 << "\nEnter password (will not be echoed):\n"
            << "\nERROR: e.7z : Cannot open encrypted archive. Wrong password?\n\nERRORS:\nHeaders Error\n"
            << "ERROR: e.7z : Cannot open encrypted archive. Wrong password?";
        QTest::newRow("missing volume with spaces") << 2 << "" << "Missing volume : disk.7z.002\n"
                                                   << "Missing volume: disk.7z.002";
        QTest::newRow("missing volume any case") << 2 << "missing VOLUME: x  \n" << "" << "Missing volume: x";
        QTest::newRow("error lines from both streams joined")
            << 2 << "ERROR: first\nnoise\n" << "Error: second\n" << "ERROR: first Error: second";
        QTest::newRow("lowercase error is not a report") << 7 << "error: nothing" << "" << "Archive operation failed (exit 7).";
    }
    void failureIsClassified()
    {
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QFETCH(QString, expected);
        ArchiveCore core;
        const QString code = QStringLiteral("sys.stdout.write(sys.argv[1]); sys.stderr.write(sys.argv[2]); sys.exit(int(sys.argv[3]))");
        const auto outcome = settle(core._run(script(code) << out << err << QString::number(exitCode), python()));
        QCOMPARE(outcome.failure.value_or(QStringLiteral("<no failure>")), expected);
        QVERIFY(!core.isRunning());
    }

    void zeroExitCompletesEvenWithErrorLines()
    {
        ArchiveCore core;
        const auto outcome = settle(core._run(script("print('ERROR: ignored')"), python()));
        QCOMPARE(outcome.value.value_or(QString()), QStringLiteral("ERROR: ignored\n"));
    }

    void outputIsDecodedLenientlyAndWhole()
    {
        // A legacy byte becomes U+FFFD instead of ending the run, and a UTF-8 sequence that
        // arrives in two reads is not damaged.
        ArchiveCore core;
        const auto outcome = settle(core._run(
            script("o = sys.stdout.buffer\n"
                   "o.write(b'a\\xffb|\\xe8\\xa1'); o.flush(); time.sleep(0.2); o.write(b'\\xa8'); o.flush()\n"),
            python(std::nullopt, [](double) {})));
        QCOMPARE(outcome.value.value_or(QString()), QString::fromUtf8("a\xEF\xBF\xBD" "b|\xE8\xA1\xA8"));
    }

    void passwordIsWrittenToStandardInput_data()
    {
        QTest::addColumn<std::optional<QString>>("password");
        QTest::addColumn<QString>("received");
        QTest::newRow("password and line feed") << std::optional<QString>(QStringLiteral("pä ss")) << "'pä ss\\n'";
        QTest::newRow("empty password is a lone line feed") << std::optional<QString>(QString()) << "'\\n'";
        QTest::newRow("no password closes input") << std::optional<QString>() << "''";
    }
    void passwordIsWrittenToStandardInput()
    {
        QFETCH(std::optional<QString>, password);
        QFETCH(QString, received);
        ArchiveCore core;
        const auto outcome = settle(core._run(
            script("sys.stdout.write(repr(sys.stdin.buffer.read().decode('utf-8')))"), python(password)));
        QCOMPARE(outcome.value.value_or(QStringLiteral("<failed>")), received);
    }

    void lineBreakInPasswordFailsBeforeAnyProcess_data()
    {
        QTest::addColumn<QString>("password");
        QTest::newRow("line feed") << "a\nb";
        QTest::newRow("carriage return") << "a\rb";
    }
    void lineBreakInPasswordFailsBeforeAnyProcess()
    {
        QFETCH(QString, password);
        QTemporaryDir dir;
        const QString marker = dir.filePath("started");
        ArchiveCore core;
        const auto outcome = settle(core._run(script("open(sys.argv[1], 'w').close()") << marker, python(password)));
        QCOMPARE(outcome.failure.value_or(QString()), QStringLiteral("Archive passwords cannot contain line breaks."));
        QVERIFY(!QFile::exists(marker));
        QVERIFY(!core.isRunning());
    }

    void cancelKillsTheProcess()
    {
        ArchiveCore core;
        QElapsedTimer clock;
        clock.start();
        QTimer::singleShot(300, [&] { core.cancel(); });
        const auto outcome = settle(core._run(script("time.sleep(30)"), python()));
        QCOMPARE(outcome.failure.value_or(QString()), QStringLiteral("Archive operation cancelled."));
        QVERIFY2(clock.elapsed() < 10000, "the child was not killed");
        QVERIFY(!core.isRunning());
    }

    void cancelWhileIdleDoesNotPoisonTheNextRun()
    {
        ArchiveCore core;
        core.cancel();
        const auto outcome = settle(core._run(script("print('ok')"), python()));
        QCOMPARE(outcome.value.value_or(QString()), QStringLiteral("ok\n"));
    }

    void oneTaskAtATime()
    {
        ArchiveCore core;
        // The second run is requested before the first has even started its program.
        QCoro::Task<QString> first = core._run(script("time.sleep(0.3); print('first')"), python());
        const auto second = settle(core._run(script("print('second')"), python()));
        QCOMPARE(second.failure.value_or(QString()), QStringLiteral("Another archive task is running."));
        const auto firstOutcome = settle(std::move(first));
        QCOMPARE(firstOutcome.value.value_or(QString()), QStringLiteral("first\n"));
        QVERIFY(!core.isRunning());
        const auto third = settle(core._run(script("print('third')"), python()));
        QCOMPARE(third.value.value_or(QString()), QStringLiteral("third\n"));
    }

    void programThatCannotStartIsNotAnArchiveFailure()
    {
        ArchiveCore core;
        ArchiveCore::RunOptions options;
        options.executable = QStringLiteral("tessalune-no-such-program");
        const auto outcome = settle(core._run({}, options));
        QVERIFY(outcome.error);
        QVERIFY(!outcome.failure);
        QVERIFY(!core.isRunning());
    }

    void missingEngineIsReported()
    {
        QTemporaryDir empty;
        ArchiveCore core(empty.path());
        QVERIFY_THROWS_EXCEPTION(ArchiveFailure, core.binaryPath());
        const auto outcome = settle(core._run({QStringLiteral("i")}));
        QCOMPARE(outcome.failure.value_or(QString()), QStringLiteral("Archive engine is missing from the app bundle."));
        QVERIFY(!core.isRunning());
        try {
            core.zstdPath();
            QFAIL("zstdPath did not fail");
        } catch (const ArchiveFailure &failure) {
            QCOMPARE(failure.message(), QStringLiteral("Zstandard engine is missing from the app bundle."));
        }

        // Beside the test executables the build places both engines.
        ArchiveCore bundled;
        QVERIFY(bundled.binaryPath().endsWith(QStringLiteral("/7zz")));
        QVERIFY(bundled.zstdPath().endsWith(QStringLiteral("/zstd")));
    }

    void engineRunsThroughTheRunner()
    {
        ArchiveCore core;
        const auto outcome = settle(core._run({QStringLiteral("i")}));
        QVERIFY(outcome.value.value_or(QString()).contains(QStringLiteral("Formats:")));
    }
};

TESSALUNE_TEST_MAIN(RunnerTest)
#include "test_runner.moc"
