#pragma once
// A request to stop the window's process (a terminate request from a session manager or a
// script's time-out, Ctrl+C in the terminal that started it) is taken like closing the window:
// a running job is cancelled, its engine ends and what it staged is removed, and only then may
// the program end. The exit code tells what happened to the work: 128 + the request's number
// (143, 130) when the request stopped a job before it had finished, 0 when no job was under way
// or the job finished all its work anyway.

#include <QObject>
#include <QPointer>

namespace platform {
class InterruptWatcher;
}

namespace tessalune {

class JobRunner;

class StopRequests : public QObject {
    Q_OBJECT

public:
    // Starts watching for requests; one instance per process (platform::InterruptWatcher).
    explicit StopRequests(JobRunner *jobs, QObject *parent = nullptr);
    ~StopRequests() override;

    // Whether a request has arrived.
    bool received() const { return m_signal != 0; }
    // The program is ending: a request that arrived but was not yet taken counts, later ones
    // are ignored (platform::InterruptWatcher::absorbFromNow).
    void absorbFromNow();
    // The exit code the program should end with once quitRequested() came (see above); 0 while
    // no request has arrived.
    int exitCode() const { return m_signal != 0 && m_jobStopped ? 128 + m_signal : 0; }

signals:
    // The job (if any) has ended and cleaned up, or the window gave up waiting for it: the
    // program may end now.
    void quitRequested();

private:
    void stop(int signalNumber);

    platform::InterruptWatcher *m_watcher = nullptr;
    QPointer<JobRunner> m_jobs;
    int m_signal = 0;
    // A job was under way when the request came and has not (yet) finished its work.
    bool m_jobStopped = false;
};

} // namespace tessalune
