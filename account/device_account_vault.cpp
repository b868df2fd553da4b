#include "account/device_account_vault.h"

#include <QCoro/QCoroSignal>

#include <qt6keychain/keychain.h>

#include <memory>

namespace tessalune {

namespace {

// One entry per service: the store files it under (service, this key).
const QString tokenKey = QStringLiteral("sessionToken");

// Deletes a job once its caller has read the outcome. The job must not delete itself: the
// caller's resumption is queued with the job as its context, and anything that runs deferred
// deletions first (a nested event loop, for one) would destroy the job and drop the resumption,
// leaving the caller waiting for ever.
struct JobDeleter {
    void operator()(QKeychain::Job *job) const { job->deleteLater(); }
};
template<typename JobType>
using JobHandle = std::unique_ptr<JobType, JobDeleter>;

// Prepares a job the way every vault call needs it. The plaintext fallback stays off: without a
// secure store there is no token on disk either.
template<typename JobType>
JobHandle<JobType> prepare(const QString &service)
{
    JobHandle<JobType> job(new JobType(service));
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(tokenKey);
    return job;
}

// Starts the job and resumes the caller once it has finished.
QCoro::Task<void> run(QKeychain::Job *job)
{
    job->start(); // queued, so the job cannot finish before we listen
    auto finished = qCoro(job, &QKeychain::Job::finished);
    co_await finished;
}

VaultFailure failure(const char *operation, const QKeychain::Job *job)
{
    // The store's own text names the failing service or call, never the secret.
    return VaultFailure(
        QStringLiteral("Secure store %1 failed: %2").arg(QLatin1String(operation), job->errorString()).toStdString());
}

} // namespace

QString DeviceAccountVault::channelName()
{
    return QStringLiteral("net.tessalune.archive/accountVault");
}

DeviceAccountVault::DeviceAccountVault(QString service) : m_service(std::move(service)) {}

QCoro::Task<std::optional<QString>> DeviceAccountVault::read() const
{
    const auto job = prepare<QKeychain::ReadPasswordJob>(m_service);
    co_await run(job.get());
    switch (job->error()) {
    case QKeychain::NoError:
        co_return job->textData();
    case QKeychain::EntryNotFound:
        co_return std::nullopt;
    default:
        throw failure("read", job.get());
    }
}

QCoro::Task<void> DeviceAccountVault::write(QString token) const
{
    const auto job = prepare<QKeychain::WritePasswordJob>(m_service);
    job->setTextData(token);
    co_await run(job.get());
    if (job->error() != QKeychain::NoError)
        throw failure("write", job.get());
}

QCoro::Task<void> DeviceAccountVault::remove() const
{
    const auto job = prepare<QKeychain::DeletePasswordJob>(m_service);
    co_await run(job.get());
    // Signing out removes unconditionally, so "nothing stored" is success.
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        throw failure("delete", job.get());
}

} // namespace tessalune
