// The desktop's "Extract here" and "Extract to folder" when the command line handed them to the
// window: the archive needs a password, carries risks the user must see, or could not be read
// without the window's words. The window asks what the command line could not, then finishes
// the extraction the user asked for, where they asked for it.

#include "pages/browse_state.h"
#include "pages/dialog_host.h"
#include "pages/job_runner.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <utility>

namespace tessalune {

QCoro::Task<> BrowseState::desktopExtractFlow(QString path, bool toFolder)
{
    QPointer<BrowseState> self(this);
    // The listing first, with the password prompt where the names themselves are locked; the
    // extraction below goes on with that password.
    co_await openFlow(path);
    if (!self || !alive() || !m_archivePath || !m_scan || occupied())
        co_return;
    const QString archivePath = *m_archivePath;
    const ArchiveScan scan = *m_scan;
    const JobRunner::DialogFlow flow(m_context.jobs);

    // The safety dialog names the entries; an unsafe archive stops here, open on the page
    // where a safe file can still be chosen.
    const bool mayGoAhead = co_await riskFlow(scan, {});
    if (!self || !alive() || !mayGoAhead)
        co_return;

    const ContentPassword unlocking = co_await contentPasswordFlow(scan, archivePath);
    if (!self || !alive() || unlocking.cancelled)
        co_return;
    const std::optional<QString> password = unlocking.password;

    // Beside the archive, as the desktop's action says; a folder named after the archive is
    // always a new one, so that running the action twice never merges into the first result.
    const QString destination = extraction_plan::extractionDirectory(archivePath, std::nullopt);
    // Named before it is awaited (g++ 12, engine/support/async.h).
    std::function<QCoro::Task<>()> job = [this, self, archivePath, destination, password, scan,
                                          toFolder]() -> QCoro::Task<> {
        const std::shared_ptr<ArchiveCore> core = m_context.core;
        const ProgressCallback onProgress = jobProgress();
        // Nothing already there is overwritten: the command line's own choice.
        const ExtractionRequest request{.archivePath = archivePath,
                                        .destinationRoot = destination,
                                        .scan = scan,
                                        .policy = ConflictPolicy::keepBoth,
                                        .password = password,
                                        .encodingChoice = m_encoding,
                                        .outputFolder = toFolder ? OutputFolder::named : OutputFolder::automatic,
                                        .newOutputFolder = true,
                                        .onProgress = onProgress};
        const QStringList written = co_await core->extract(request);
        if (!self || !alive())
            co_return;
        const QString folder = extraction_plan::resultFolder(written, destination);
        m_context.jobs->setBanner(t("done") + QStringLiteral(": ") + QString::number(written.size()));
        m_context.jobs->setResultFolder(folder);
        m_context.dialogs->notifyDesktop(
            t("notifyDoneTitle"),
            t("notifyDoneText").arg(QFileInfo(archivePath).fileName(), QDir::toNativeSeparators(folder)),
            t("openFolder"), folder);
    };
    co_await m_context.jobs->runJob(std::move(job));
}

} // namespace tessalune
