// Dragging entries out of the browse page: the rules (see drag_out.h) and BrowseState's flow,
// from the gesture to the files the window hands to the desktop's drag.

#include "pages/drag_out.h"

#include "engine/extraction_plan.h"
#include "engine/rules/risks.h"
#include "pages/browse_logic.h"
#include "pages/browse_state.h"
#include "pages/job_runner.h"
#include "pages/preview_folders.h"
#include "pages/property_changes.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <functional>
#include <memory>

namespace tessalune {

namespace drag_out {

QStringList givenOut(const ArchiveScan &scan, const QStringList &chosen)
{
    if (!scan.unsafe())
        return chosen;
    QHash<QString, const ArchiveEntry *> entries;
    entries.reserve(scan.entries.size());
    for (const ArchiveEntry &entry : scan.entries)
        entries.insert(entry.path, &entry);
    QStringList safe;
    for (const QString &path : chosen) {
        const ArchiveEntry *entry = entries.value(path);
        if (entry && !entry->isFolder && risks::_safePath(entry->path) && !risks::_isLink(entry->attributes()))
            safe.append(path);
    }
    return safe;
}

QStringList droppedPaths(const QString &folder, const QStringList &chosen, const QStringList &written)
{
    QStringList dropped;
    for (const QString &path : chosen) {
        QString relative = browse::normalizedPath(path);
        while (relative.endsWith(QLatin1Char('/')))
            relative.chop(1);
        if (relative.isEmpty())
            continue;
        const QString place = QDir::cleanPath(folder + QLatin1Char('/') + relative);
        const QFileInfo info(place);
        if ((info.exists() || info.isSymLink()) && !dropped.contains(place))
            dropped.append(place);
    }
    const auto placed = [&dropped](const QString &file) {
        return std::any_of(dropped.cbegin(), dropped.cend(), [&file](const QString &place) {
            return file == place || file.startsWith(place + QLatin1Char('/'));
        });
    };
    QStringList renamed;
    for (const QString &file : written) {
        const QString clean = QDir::cleanPath(file);
        if (!placed(clean) && !renamed.contains(clean))
            renamed.append(clean);
    }
    return dropped + renamed;
}

} // namespace drag_out

namespace {

// The flag the page shows while a drag's files are unpacked, down again however the flow ends.
class PreparingMark {
public:
    explicit PreparingMark(std::function<void(bool)> set) : m_set(std::move(set)) { m_set(true); }
    ~PreparingMark() { m_set(false); }
    PreparingMark(const PreparingMark &) = delete;
    PreparingMark &operator=(const PreparingMark &) = delete;

private:
    std::function<void(bool)> m_set;
};

} // namespace

bool BrowseState::preparedDragFits(const QStringList &chosen) const
{
    if (!m_preparedDrag || m_preparedDrag->archivePath != m_archivePath
        || m_preparedDrag->scanRevision != m_scanRevision || m_preparedDrag->chosen != chosen
        || !m_context.previews->folders().contains(m_preparedDrag->folder))
        return false;
    // The drop target copied them, or the user took them away meanwhile.
    return std::all_of(m_preparedDrag->paths.cbegin(), m_preparedDrag->paths.cend(),
                       [](const QString &path) { return QFileInfo::exists(path); });
}

void BrowseState::dropPreparedDrag()
{
    const std::optional<PreparedDrag> prepared = std::exchange(m_preparedDrag, std::nullopt);
    if (prepared && !prepared->handedOn)
        m_context.previews->remove(prepared->folder);
}

QCoro::Task<std::optional<QStringList>> BrowseState::prepareDragFlow()
{
    m_dragAsked = false;
    if (!m_archivePath || !m_scan || m_selection.isEmpty() || occupied() || m_preparingDrag)
        co_return std::nullopt;
    const QStringList chosen = m_selection.paths();
    if (preparedDragFits(chosen))
        co_return m_preparedDrag->paths;
    dropPreparedDrag();

    const QString archivePath = *m_archivePath;
    const ArchiveScan scan = *m_scan;
    const quint64 revision = m_scanRevision;
    const QStringList selection = drag_out::givenOut(scan, chosen);
    QPointer<BrowseState> self(this);
    const PreparingMark mark([self](bool preparing) {
        if (self)
            applyAndAnnounce({self.data()}, [&] { self->m_preparingDrag = preparing; });
    });
    const JobRunner::DialogFlow flow(m_context.jobs);

    // The same questions as any extraction: the safety dialog (which refuses a drag that holds
    // nothing an unsafe archive may give out), then the password.
    const extraction_plan::Gate gate = extraction_plan::gateFor(scan, selection);
    m_dragAsked = gate.blocked || gate.needsConsent;
    const bool mayGoAhead = co_await riskFlow(scan, selection);
    if (!self || !alive() || !mayGoAhead)
        co_return std::nullopt;
    std::optional<QString> password;
    const std::shared_ptr<ArchiveCore> core = m_context.core;
    QCoro::Task<bool> asking = core->passwordCanHelp(scan, archivePath);
    const bool askForPassword = co_await std::move(asking);
    if (!self || !alive())
        co_return std::nullopt;
    if (askForPassword) {
        m_dragAsked = true;
        password = co_await passwordFlow();
        if (!self || !alive() || !password)
            co_return std::nullopt;
    }

    const QString folder = m_context.previews->make(PreviewFolders::Purpose::drag);
    auto dropped = std::make_shared<QStringList>();
    // Named before it is awaited (g++ 12, engine/support/async.h).
    std::function<QCoro::Task<>()> job = [this, self, archivePath, folder, password, scan, selection,
                                          dropped]() -> QCoro::Task<> {
        if (folder.isEmpty())
            throw ArchiveFailure(ArchiveFailure::Kind::stagingUnavailable,
                                 QStringLiteral("The drag folder could not be made."));
        m_context.jobs->setActivity(QStringLiteral("dragPreparing"));
        const std::shared_ptr<ArchiveCore> core = m_context.core;
        const ProgressCallback onProgress = jobProgress();
        // A fresh folder of its own: nothing there to ask about.
        const ExtractionRequest request{.archivePath = archivePath,
                                        .destinationRoot = folder,
                                        .scan = scan,
                                        .selection = selection,
                                        .policy = ConflictPolicy::keepBoth,
                                        .password = password,
                                        .encodingChoice = m_encoding,
                                        .onProgress = onProgress,
                                        .askConflict = conflictAsker()};
        const QStringList written = co_await core->extract(request);
        // A large folder writes many files: they are matched to the rows off the window's thread.
        QFuture<QStringList> matching = QtConcurrent::run(drag_out::droppedPaths, folder, selection, written);
        *dropped = co_await matching;
    };
    co_await m_context.jobs->runJob(std::move(job));
    if (!self || !alive())
        co_return std::nullopt;
    if (dropped->isEmpty()) {
        // Failed, cancelled, or nothing written: the banner says so where there is something to
        // say, and the folder goes.
        if (!folder.isEmpty())
            m_context.previews->remove(folder);
        co_return std::nullopt;
    }
    m_preparedDrag = PreparedDrag{
        .archivePath = archivePath, .scanRevision = revision, .chosen = chosen, .folder = folder, .paths = *dropped};
    co_return *dropped;
}

QCoro::Task<> BrowseState::dragFlow()
{
    QPointer<BrowseState> self(this);
    QCoro::Task<std::optional<QStringList>> preparing = prepareDragFlow();
    const std::optional<QStringList> paths = co_await std::move(preparing);
    if (!self || !alive())
        co_return;
    const bool held = std::exchange(m_dragHeld, false);
    if (!paths)
        co_return;
    if (held) {
        if (m_preparedDrag)
            m_preparedDrag->handedOn = true;
        emit dragReady(*paths);
        co_return;
    }
    // Let go before the files were ready: nothing is dragged. After a question the user had to
    // let go to answer it; the files stay ready for the next drag of the same rows.
    if (m_dragAsked)
        m_context.jobs->setBanner(t("dragAgain"));
    else
        dropPreparedDrag();
}

} // namespace tessalune
