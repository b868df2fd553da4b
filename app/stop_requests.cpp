#include "app/stop_requests.h"

#include "pages/job_runner.h"
#include "platform/interrupts.h"

namespace tessalune {

StopRequests::StopRequests(JobRunner *jobs, QObject *parent)
    : QObject(parent)
    , m_watcher(new platform::InterruptWatcher(this))
    , m_jobs(jobs)
{
    connect(m_watcher, &platform::InterruptWatcher::interrupted, this, &StopRequests::stop);
    // A job that ends after the request decides the exit code by how it ended: one that still
    // finished all its work ends the program with success.
    connect(jobs, &JobRunner::jobEnded, this, [this](bool finished) {
        if (m_signal != 0 && finished)
            m_jobStopped = false;
    });
    connect(jobs, &JobRunner::readyToClose, this, [this] {
        if (m_signal != 0)
            emit quitRequested();
    });
}

StopRequests::~StopRequests() = default;

void StopRequests::absorbFromNow()
{
    m_watcher->absorbFromNow();
}

void StopRequests::stop(int signalNumber)
{
    if (m_signal != 0 || !m_jobs)
        return;
    m_signal = signalNumber;
    m_jobStopped = m_jobs->busy();
    // Exactly what closing the window does: an idle window may go at once; a job is cancelled
    // and readyToClose() follows once it has ended and cleaned up (or the wait has run out).
    if (m_jobs->requestClose())
        emit quitRequested();
}

} // namespace tessalune
