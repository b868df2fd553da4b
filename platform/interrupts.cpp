#include "platform/interrupts.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>

#ifdef Q_OS_WIN
#include <atomic>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace platform {

namespace {

#ifdef Q_OS_WIN
// Console events arrive on a thread of their own; they reach the event loop as a queued call.
InterruptWatcher *activeWatcher = nullptr;
// Once the outcome is decided every later event is answered as handled, watcher or not.
std::atomic<bool> absorbAll{false};

BOOL WINAPI consoleHandler(DWORD event)
{
    if (absorbAll.load())
        return TRUE;
    if (!activeWatcher)
        return FALSE;
    const int number = event == CTRL_C_EVENT ? SIGINT : SIGTERM;
    QMetaObject::invokeMethod(
        activeWatcher,
        [number] {
            if (activeWatcher)
                emit activeWatcher->interrupted(number);
        },
        Qt::QueuedConnection);
    return TRUE;
}
#else
// The handler may only do async-signal-safe work: it writes the signal's number into a pipe
// whose other end the event loop watches.
int wakePipe[2] = {-1, -1};
struct sigaction previousInt;
struct sigaction previousTerm;

void forward(int signalNumber)
{
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    const int saved = errno;
    [[maybe_unused]] const ssize_t written = ::write(wakePipe[1], &byte, 1);
    errno = saved;
}
#endif

} // namespace

InterruptWatcher::InterruptWatcher(QObject *parent) : QObject(parent)
{
#ifdef Q_OS_WIN
    activeWatcher = this;
    connect(this, &InterruptWatcher::interrupted, this, [this](int number) {
        if (!m_received)
            m_received = number;
    });
    ::SetConsoleCtrlHandler(consoleHandler, TRUE);
#else
    if (::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_notifier = new QSocketNotifier(wakePipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &InterruptWatcher::readPending);

    struct sigaction action = {};
    action.sa_handler = forward;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, &previousInt);
    ::sigaction(SIGTERM, &action, &previousTerm);
#endif
}

InterruptWatcher::~InterruptWatcher()
{
#ifdef Q_OS_WIN
    // Absorbing: the handler stays, answering every later event as handled.
    if (!m_absorbing)
        ::SetConsoleCtrlHandler(consoleHandler, FALSE);
    activeWatcher = nullptr;
#else
    if (wakePipe[0] < 0)
        return;
    if (!m_absorbing) {
        ::sigaction(SIGINT, &previousInt, nullptr);
        ::sigaction(SIGTERM, &previousTerm, nullptr);
    }
    delete m_notifier;
    m_notifier = nullptr;
    ::close(wakePipe[0]);
    ::close(wakePipe[1]);
    wakePipe[0] = wakePipe[1] = -1;
#endif
}

void InterruptWatcher::absorbFromNow()
{
    if (m_absorbing)
        return;
    m_absorbing = true;
#ifdef Q_OS_WIN
    absorbAll.store(true);
#else
    if (wakePipe[0] < 0)
        return;
    // Ignored from now on; what came before is still in the pipe and is taken below.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGINT, &ignore, nullptr);
    ::sigaction(SIGTERM, &ignore, nullptr);
    readPending();
#endif
}

void InterruptWatcher::readPending()
{
#ifndef Q_OS_WIN
    unsigned char byte = 0;
    while (::read(wakePipe[0], &byte, 1) == 1) {
        if (m_received)
            continue;
        m_received = byte;
        emit interrupted(byte);
    }
#endif
}

} // namespace platform
