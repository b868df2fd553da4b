// The flows behind the browse page's add, delete, rename and new-folder buttons, and a drop of
// files onto the open archive. Each change is one job; afterwards the archive is listed again
// and the page stays in the folder it showed.

#include "engine/editing.h"
#include "pages/browse_index.h"
#include "pages/browse_logic.h"
#include "pages/browse_state.h"
#include "pages/dialog_host.h"
#include "pages/job_runner.h"
#include "pages/password_field.h"

#include <QCoro/QCoroFuture>
#include <QFileInfo>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

namespace tessalune {

namespace {

using Change = std::function<QCoro::Task<EditOutcome>(ArchiveCore &, EditTarget)>;

// The folder shown ("a/b/") as a folder inside the archive ("a/b").
QString archiveFolder(const QString &shown)
{
    QString folder = browse::normalizedPath(shown);
    while (folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder;
}

QString lastSegment(const QString &path)
{
    const QString name = archiveFolder(path);
    return name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

bool BrowseState::editable() const
{
    return m_archivePath && !editing::refusalFor(*m_archivePath);
}

QString BrowseState::editBlockedReason() const
{
    if (!m_archivePath)
        return QString();
    const std::optional<ArchiveFailure> refusal = editing::refusalFor(*m_archivePath);
    return refusal ? m_context.words->failure(*refusal) : QString();
}

bool BrowseState::canEdit() const
{
    return !occupied() && editable();
}

bool BrowseState::canEditSelected() const
{
    // Renaming and deleting take one row at a time: the confirmation names what goes.
    return canEdit() && m_selection.single().has_value();
}

void BrowseState::addFiles()
{
    if (canEdit())
        addFlow(std::nullopt, false);
}

void BrowseState::deleteSelected()
{
    if (canEditSelected())
        deleteFlow();
}

void BrowseState::renameSelected()
{
    if (canEditSelected())
        renameFlow();
}

void BrowseState::newFolder()
{
    if (canEdit())
        newFolderFlow();
}

void BrowseState::addDropped(const QStringList &paths)
{
    if (canEdit())
        addFlow(paths, true);
}

QCoro::Task<> BrowseState::addFlow(std::optional<QStringList> paths, bool ask)
{
    if (!canEdit())
        co_return;
    QPointer<BrowseState> self(this);
    {
        const JobRunner::DialogFlow flow(m_context.jobs);
        if (!paths)
            paths = co_await m_context.dialogs->chooseFiles();
        if (!self || !alive() || !paths || paths->isEmpty())
            co_return;
        if (ask) {
            QStringList names;
            for (const QString &path : std::as_const(*paths))
                names << QFileInfo(path).fileName();
            const QString title = t("addToTitle").arg(archiveTitle());
            const QString text = t("addItemsText").arg(names.join(QStringLiteral(", ")));
            const QString cancelLabel = t("cancel");
            const QString continueLabel = t("editAdd");
            const bool accepted = co_await m_context.dialogs->askConsent(title, text, cancelLabel, continueLabel);
            if (!self || !alive() || !accepted)
                co_return;
        }
    }
    const QStringList sources = *paths;
    const QString into = archiveFolder(m_folder);
    // Names that exist follow the page's conflict policy; "newer" has no meaning for an add and
    // keeps both, and so does "ask", which only the extraction's placement can pose.
    const ConflictPolicy policy = m_policy == ConflictPolicy::newer || m_policy == ConflictPolicy::ask
                                      ? ConflictPolicy::keepBoth
                                      : m_policy;
    // Named before the co_await (g++ 12, engine/support/async.h).
    Change change = [sources, into, policy](ArchiveCore &core, EditTarget target) {
        return core.add(std::move(target), sources, into, policy);
    };
    co_await editFlow(std::move(change));
}

QCoro::Task<> BrowseState::deleteFlow()
{
    if (!canEditSelected())
        co_return;
    QPointer<BrowseState> self(this);
    const QString selected = *m_selection.single();
    const QString entry = archiveFolder(selected);
    const std::optional<ArchiveEntry> row = m_rows->find(selected);
    {
        const JobRunner::DialogFlow flow(m_context.jobs);
        const QString title = t("deleteTitle");
        const QString text = t(row && row->isFolder ? "deleteFolderText" : "deleteFileText").arg(entry);
        const QString cancelLabel = t("cancel");
        const QString continueLabel = t("editDelete");
        const bool accepted = co_await m_context.dialogs->askConsent(title, text, cancelLabel, continueLabel);
        if (!self || !alive() || !accepted)
            co_return;
    }
    Change change = [entry](ArchiveCore &core, EditTarget target) {
        return core.remove(std::move(target), QStringList{entry});
    };
    co_await editFlow(std::move(change));
}

QCoro::Task<> BrowseState::renameFlow()
{
    if (!canEditSelected())
        co_return;
    QPointer<BrowseState> self(this);
    const QString from = archiveFolder(*m_selection.single());
    std::optional<QString> name;
    {
        const JobRunner::DialogFlow flow(m_context.jobs);
        const QString title = t("editRename");
        const QString label = t("newName");
        const QString initial = lastSegment(from);
        const QString cancelLabel = t("cancel");
        const QString confirmLabel = t("editRename");
        name = co_await m_context.dialogs->askText(title, label, initial, cancelLabel, confirmLabel);
    }
    if (!self || !alive() || !name || name->isEmpty() || *name == lastSegment(from))
        co_return;
    const qsizetype slash = from.lastIndexOf(QLatin1Char('/'));
    const QString to = (slash < 0 ? QString() : from.left(slash + 1)) + *name;
    Change change = [from, to](ArchiveCore &core, EditTarget target) {
        return core.rename(std::move(target), from, to);
    };
    co_await editFlow(std::move(change));
}

QCoro::Task<> BrowseState::newFolderFlow()
{
    if (!canEdit())
        co_return;
    QPointer<BrowseState> self(this);
    std::optional<QString> name;
    {
        const JobRunner::DialogFlow flow(m_context.jobs);
        const QString title = t("editNewFolder");
        const QString label = t("folderName");
        const QString cancelLabel = t("cancel");
        const QString confirmLabel = t("editNewFolder");
        name = co_await m_context.dialogs->askText(title, label, QString(), cancelLabel, confirmLabel);
    }
    if (!self || !alive() || !name || name->isEmpty())
        co_return;
    const QString into = archiveFolder(m_folder);
    const QString folder = into.isEmpty() ? *name : into + QLatin1Char('/') + *name;
    Change change = [folder](ArchiveCore &core, EditTarget target) {
        return core.makeFolder(std::move(target), folder);
    };
    co_await editFlow(std::move(change));
}

QCoro::Task<> BrowseState::editFlow(std::function<QCoro::Task<EditOutcome>(ArchiveCore &, EditTarget)> change)
{
    if (!m_archivePath || occupied())
        co_return;
    QPointer<BrowseState> self(this);
    const QString path = *m_archivePath;
    // The password that unlocked the names at open unlocks the change too: asked once per archive.
    const std::optional<QString> known = m_listingPassword;
    // Named before it is awaited (g++ 12, engine/support/async.h).
    std::function<QCoro::Task<>()> job = [this, self, path, known, change]() -> QCoro::Task<> {
        const std::shared_ptr<ArchiveCore> core = m_context.core;
        const QString encoding = m_encoding;
        EditTarget target{.archive = path, .password = known};
        target.onProgress = jobProgress();
        bool askForPassword = false;
        try {
            QCoro::Task<EditOutcome> changing = change(*core, target);
            co_await std::move(changing);
        } catch (const ArchiveFailure &failure) {
            // By its kind, never by its sentence: the sentence may carry entry names.
            if (failure.kind() != ArchiveFailure::Kind::password)
                throw;
            askForPassword = true;
        }
        if (askForPassword) {
            if (!self || !alive())
                co_return;
            target.password = co_await passwordFlow();
            if (!self || !alive() || !target.password)
                co_return;
            // One retry only: a wrong password ends the job with the engine's own failure.
            QCoro::Task<EditOutcome> changing = change(*core, target);
            co_await std::move(changing);
        }
        if (!self || !alive())
            co_return;

        // The listing is read again; the page stays in its folder while that folder exists.
        const ArchiveScan scan = co_await core->inspect(path, encoding, target.password);
        if (!self || !alive())
            co_return;
        const auto arrange = [listed = scan] { return std::make_shared<const browse::FolderIndex>(listed); };
        QFuture<std::shared_ptr<const browse::FolderIndex>> arranging = QtConcurrent::run(arrange);
        std::shared_ptr<const browse::FolderIndex> arranged = co_await arranging;
        if (!self || !alive())
            co_return;
        showChangedListing(scan, std::move(arranged));
        m_context.jobs->setBanner(t("editDone"));
    };
    co_await m_context.jobs->runJob(std::move(job));
}

} // namespace tessalune
