#pragma once
// Waiting in a test for something the event loop brings about. Unlike QTRY_VERIFY, the wait
// runs no deferred deletions, so an object the code under test still holds stays alive
// until that code lets it go.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <functional>

namespace testsupport {

// Processes events until `done` holds; false when `timeoutMs` passes first.
inline bool waitUntil(const std::function<bool()> &done, int timeoutMs = 5000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

} // namespace testsupport

#define WAIT_UNTIL(condition) QVERIFY2(testsupport::waitUntil([&] { return bool(condition); }), #condition)
