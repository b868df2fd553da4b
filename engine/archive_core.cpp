/*
 * Forwards each archive operation to the free function that carries it out, giving it the one
 * runner this object owns. Because that runner is shared, cancel(), isRunning() and isCancelled()
 * speak for whichever operation is under way. Only the two password questions hold logic of their
 * own: passwordCanHelp() looks at the listing first and asks decryptsEntries() for the route only
 * when that leaves the answer open.
 */
#include "engine/archive_core.h"

#include "engine/creation.h"
#include "engine/extraction.h"
#include "engine/integrity_test.h"
#include "engine/listing.h"
#include "engine/programs/runner.h"
#include "engine/routes.h"

namespace tessalune {

ArchiveCore::ArchiveCore(QString applicationDirectory)
    : m_runner(std::make_unique<Runner>(std::move(applicationDirectory)))
{
}

// Defaulted here and not in the header, where Runner is only declared: the unique_ptr needs the
// complete type to delete it.
ArchiveCore::~ArchiveCore() = default;

QCoro::Task<ArchiveScan> ArchiveCore::inspect(QString path, QString encoding, std::optional<QString> password)
{
    return listing::inspect(*m_runner, std::move(path), std::move(encoding), std::move(password));
}

QCoro::Task<QStringList> ArchiveCore::extract(ExtractionRequest request)
{
    return extraction::extract(*m_runner, std::move(request));
}

QCoro::Task<void> ArchiveCore::create(QString source, QString output, QString format, ProgressCallback onProgress,
                                      std::optional<QString> password, QString preset)
{
    return creation::create(*m_runner, std::move(source), std::move(output), std::move(format), std::move(onProgress),
                            std::move(password), std::move(preset));
}

QCoro::Task<QString> ArchiveCore::test(QString path, std::optional<QString> password)
{
    return integrity::test(*m_runner, std::move(path), std::move(password));
}

QCoro::Task<bool> ArchiveCore::decryptsEntries(QString path)
{
    // An empty listing is passed, so the route is decided without one.
    const routes::Listed listed;
    const routes::Route route = co_await routes::decide(*m_runner, path, listed);
    co_return route.reader != routes::Reader::rarLibrary;
}

QCoro::Task<bool> ArchiveCore::passwordCanHelp(ArchiveScan scan, QString path)
{
    // No password is given to libarchive where it reads what 7-Zip could not.
    if (!extraction_plan::anyEncrypted(scan) || scan.listedByLibrary)
        co_return false;
    try {
        // Awaited inside the try block: a failure surfaces at the co_await, so returning the task
        // unawaited would let it pass the handler.
        co_return co_await decryptsEntries(path);
    } catch (const ArchiveFailure &) {
        // Not known (the engine was busy, or the archive has gone): ask, as for any encrypted archive.
    }
    co_return true;
}

void ArchiveCore::cancel()
{
    m_runner->cancel();
}

bool ArchiveCore::isRunning() const
{
    return m_runner->isRunning();
}

bool ArchiveCore::isCancelled() const
{
    return m_runner->isCancelled();
}

} // namespace tessalune
