// The engine's "work, then its clean-up on every way out": which ending the caller sees when
// the work, the clean-up or both fail, and when the clean-up runs at all.

#include "engine/support/async.h"
#include "tests/support/task_outcome.h"
#include "tests/support/test_environment.h"

#include <QCoro/QCoroTimer>
#include <QtTest>

#include <chrono>
#include <stdexcept>

using namespace tessalune;
using testsupport::settle;

namespace {

// Suspends once before it ends, so the clean-up really runs after an await.
QCoro::Task<int> work(bool fails)
{
    QTimer timer;
    timer.start(std::chrono::milliseconds(1));
    co_await timer;
    if (fails)
        throw ArchiveFailure(ArchiveFailure::Kind::damaged, QStringLiteral("work failed"));
    co_return 7;
}

QCoro::Task<void> cleanUp(int *runs, bool fails)
{
    ++*runs;
    if (fails)
        throw ArchiveFailure(ArchiveFailure::Kind::failed, QStringLiteral("clean-up failed"));
    co_return;
}

} // namespace

class CleanUpTest : public QObject {
    Q_OBJECT

private slots:
    void theWorksEndingWinsOverTheCleanUps_data()
    {
        QTest::addColumn<bool>("workFails");
        QTest::addColumn<bool>("cleanUpFails");
        QTest::addColumn<bool>("onlyAfterFailure");
        QTest::addColumn<int>("cleanUpRuns");
        QTest::addColumn<QString>("ending"); // the failure's sentence, or the value
        QTest::newRow("both succeed") << false << false << false << 1 << "7";
        QTest::newRow("work fails") << true << false << false << 1 << "work failed";
        QTest::newRow("clean-up fails after work that succeeded") << false << true << false << 1 << "clean-up failed";
        QTest::newRow("both fail: the work's failure is seen") << true << true << false << 1 << "work failed";
        QTest::newRow("only after failure, work succeeds") << false << true << true << 0 << "7";
        QTest::newRow("only after failure, work fails") << true << true << true << 1 << "work failed";
    }
    void theWorksEndingWinsOverTheCleanUps()
    {
        QFETCH(bool, workFails);
        QFETCH(bool, cleanUpFails);
        QFETCH(bool, onlyAfterFailure);
        QFETCH(int, cleanUpRuns);
        QFETCH(QString, ending);
        int runs = 0;
        const std::function<QCoro::Task<void>()> cleaning = [&runs, cleanUpFails]() {
            return cleanUp(&runs, cleanUpFails);
        };
        const auto outcome = settle(async::withCleanUp(
            work(workFails), cleaning, onlyAfterFailure ? async::CleanUp::afterFailure : async::CleanUp::always));
        QCOMPARE(runs, cleanUpRuns);
        QCOMPARE(outcome.completed() ? QString::number(*outcome.value) : outcome.failure.value_or(QString()), ending);
    }
};

TESSALUNE_TEST_MAIN(CleanUpTest)
#include "test_clean_up.moc"
