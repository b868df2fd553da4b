#pragma once
// The console's requests to stop (Ctrl+C, a terminate request from a script's time-out or a
// service manager) as a Qt signal on the event loop. A command that receives it cancels its
// work, lets the engine stop and removes what it staged before it exits, instead of dying with
// half an extraction left in the user's folder.

#include <QObject>

class QSocketNotifier;

namespace platform {

class InterruptWatcher : public QObject {
    Q_OBJECT

public:
    // Starts watching; the previous handling is restored when the watcher goes. One watcher at
    // a time per process.
    explicit InterruptWatcher(QObject *parent = nullptr);
    ~InterruptWatcher() override;

    // The first request that arrived (SIGINT or SIGTERM here; the console events on Windows
    // map to these two), or 0 while none has.
    int received() const { return m_received; }
    // What a shell expects from a program stopped by that request: 128 + its number
    // (130 for Ctrl+C, 143 for a terminate request); 0 while none has arrived.
    int exitCode() const { return m_received ? 128 + m_received : 0; }

    // The work's outcome is decided: a request that has already arrived but was not yet taken
    // by the event loop is taken now (received() tells it), and any later one is ignored until
    // the process ends, also after the watcher is gone. A program that has finished its work
    // thus ends as having finished it, however close behind a request comes.
    void absorbFromNow();

signals:
    // Emitted once, for the first request; later ones are absorbed while the work winds down.
    void interrupted(int signalNumber);

private:
    void readPending();

    int m_received = 0;
    bool m_absorbing = false;
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace platform
