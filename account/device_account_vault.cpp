#include "account/device_account_vault.h"

#include <QCoro/QCoroSignal>

#include <qt6keychain/keychain.h>

namespace {

// One entry per service: the store files it under (service, this key).
const QString tokenKey = QStringLiteral("sessionToken");

// Prepares a job the way every vault call needs it. The job deletes itself once it has
// finished (it must outlive an abandoned caller, since the store calls back into it), and the
// plaintext fallback stays off: without a secure store there is no token on disk either.
template<typename JobType>
JobType *prepare(const QString &service)
{
    auto *job = new JobType(service);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(tokenKey);
    return job;
}

// Starts the job and resumes the caller once it has finished. The job is still alive when the
// caller reads its outcome: the resumption is queued before the job's own deferred deletion.
QCoro::Task<void> run(QKeychain::Job *job)
{
    job->start();   // queued, so the job cannot finish before we listen
    auto finished = qCoro(job, &QKeychain::Job::finished);
    co_await finished;
}

VaultFailure failure(const char *operation, const QKeychain::Job *job)
{
    // The store's own text names the failing service or call, never the secret.
    return VaultFailure(QStringLiteral("Secure store %1 failed: %2")
                            .arg(QLatin1String(operation), job->errorString())
                            .toStdString());
}

} // namespace

QString DeviceAccountVault::channelName()
{
    return QStringLiteral("net.tessalune.archive/accountVault");
}

DeviceAccountVault::DeviceAccountVault(QString service)
    : m_service(std::move(service))
{
}

QCoro::Task<std::optional<QString>> DeviceAccountVault::read() const
{
    auto *job = prepare<QKeychain::ReadPasswordJob>(m_service);
    co_await run(job);
    switch (job->error()) {
    case QKeychain::NoError:
        co_return job->textData();
    case QKeychain::EntryNotFound:
        co_return std::nullopt;
    default:
        throw failure("read", job);
    }
}

QCoro::Task<void> DeviceAccountVault::write(QString token) const
{
    auto *job = prepare<QKeychain::WritePasswordJob>(m_service);
    job->setTextData(token);
    co_await run(job);
    if (job->error() != QKeychain::NoError)
        throw failure("write", job);
}

QCoro::Task<void> DeviceAccountVault::remove() const
{
    auto *job = prepare<QKeychain::DeletePasswordJob>(m_service);
    co_await run(job);
    // Signing out removes unconditionally, so "nothing stored" is success.
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        throw failure("delete", job);
}
