// The browse page's state: the open flow with its queue, selection and folder navigation,
// destination, encoding and conflict policy, and what the page shows about the open archive.
// The extraction and test flows are in extract_flows.cpp.

#include "pages/browse_state.h"

#include "engine/rules/formats.h"
#include "engine/rules/risks.h"
#include "pages/browse_index.h"
#include "pages/browse_logic.h"
#include "pages/browse_model.h"
#include "pages/dialog_host.h"
#include "pages/job_runner.h"
#include "pages/password_field.h"
#include "pages/property_changes.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QPointer>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

namespace tessalune {

BrowseState::BrowseState(PageContext context, QObject *parent)
    : QObject(parent)
    , m_context(std::move(context))
    , m_rows(new BrowseModel(this))
{
    // The buttons follow the job runner: they wait while a job runs or a flow shows a dialog.
    connect(m_context.jobs, &JobRunner::occupiedChanged, this, &BrowseState::announceEnabling);
    // A path that arrived while the runner was busy waits in m_pendingPath; this signal gives it
    // its turn.
    connect(m_context.jobs, &JobRunner::freed, this, [this] { openPendingLater(); });
}

// Runs the change, then brings the derived texts and the rows in line with it inside the same
// applyAndAnnounce() call. A change that replaces m_scan must also raise m_scanRevision: without
// that, the old rows, subtitle and totals would stay.
template<typename Change>
void BrowseState::update(Change &&change)
{
    applyAndAnnounce({this}, [&] {
        std::forward<Change>(change)();
        if (m_scanTextsRevision != m_scanRevision) {
            // Both add up every entry: made once per listing, not on every read.
            m_scanTextsRevision = m_scanRevision;
            const QString unknown = t("sizeUnknown");
            m_rows->setUnknownSizeText(unknown);
            // Has to come before folderIndex() is read below: show() is what makes the model take
            // over the arrangement of the new listing. Read earlier, the totals would be those of
            // the listing before.
            showRows();
            // The totals and the affected entries are found by the listing's arrangement, made on
            // a worker thread with the rest: a million entries take a while to add up.
            const browse::FolderIndex &index = m_rows->folderIndex();
            m_subtitle = m_scan ? QString::number(m_scan->entries.size()) + QStringLiteral(" · ")
                                      + (index.unpackedBytesKnown() ? browse::sizeText(index.unpackedBytes()) : unknown)
                                : QString();
            m_ratioText = m_scan ? browse::ratioText(index.unpackedBytes(), index.unpackedBytesKnown(),
                                                     m_scan->packedBytes)
                                 : QString();
            const browse::AffectedEntries &affected = index.affected();
            // The paths may be fewer than the count; namedList() turns the difference into its
            // "and more" part.
            m_affected = affected.paths;
            m_affectedCount = affected.count;
            return;
        }
        showRows();
    });
}

// Loads the rows again only when the listing, the folder or the search differs from what was last
// shown. A change of selection alone takes the cheaper way, which just marks rows, so a click does
// not rebuild the model.
void BrowseState::showRows()
{
    if (m_rowsScanRevision != m_scanRevision || m_rowsFolder != m_folder || m_rowsSearch != m_search) {
        m_rowsScanRevision = m_scanRevision;
        m_rowsFolder = m_folder;
        m_rowsSearch = m_search;
        m_rows->show(m_scan, m_folder, m_selection, m_search);
    } else {
        m_rows->setSelection(m_selection);
    }
}

// These answers depend on the job runner, whose state changes outside update(), so their signals
// are sent by hand. A new property that asks occupied() needs its signal here as well.
void BrowseState::announceEnabling()
{
    emit canExtractChanged();
    emit canExtractSelectedChanged();
    emit canPreviewChanged();
    emit canTestChanged();
    emit canOpenChanged();
    emit canChooseDestinationChanged();
    emit canChangeEncodingChanged();
    emit canEditChanged();
    emit canEditSelectedChanged();
    emit canCloseArchiveChanged();
}

QString BrowseState::t(const char *key) const
{
    return m_context.words->get(QString::fromLatin1(key));
}

bool BrowseState::occupied() const
{
    return m_context.jobs->occupied();
}

// --- the open flow -----------------------------------------------------------------------------

void BrowseState::open(const QString &path)
{
    if (path.isEmpty())
        openFlow();
    else
        openFlow(path);
}

// Takes the waiting path out before looking at it, so it is tried once and not again at the next
// freed signal. Should another job have started by the time the timer fires, openFlow() finds the
// runner occupied and queues the path again.
void BrowseState::openPendingLater()
{
    const std::optional<QString> pending = std::exchange(m_pendingPath, std::nullopt);
    if (!pending || pending == m_archivePath)
        return;
    // After the next frame, so the window shows the finished job before the next one starts.
    QTimer::singleShot(0, this, [this, path = *pending] {
        if (alive())
            openFlow(path);
    });
}

// Opens `path`, or asks for a file when there is none. The listing, its password and the folder
// are replaced together at the very end, so a cancelled dialog or a failed read leaves the archive
// shown before as it was. After each await the object may be gone, hence the checks of `self` and
// alive() before members are used.
QCoro::Task<> BrowseState::openFlow(std::optional<QString> path)
{
    QPointer<BrowseState> self(this);
    if (!path) {
        if (occupied())
            co_return;
        // The inner block ends the DialogFlow before occupied() is asked below. If it lived on,
        // the flow would count as occupying the runner and the file just chosen would be queued
        // instead of opened.
        std::optional<QString> chosen;
        {
            const JobRunner::DialogFlow flow(m_context.jobs);
            const QString groupLabel = QStringLiteral("Archives");
            chosen = co_await m_context.dialogs->chooseArchiveFile(groupLabel, formats::openDialogExtensions());
        }
        if (!self || !alive() || !chosen)
            co_return;
        path = chosen;
    }
    if (occupied()) {
        // Only the last arrival is kept; the archive already open is never queued again.
        if (path != m_archivePath)
            m_pendingPath = path;
        co_return;
    }

    // The job is named before it is awaited (g++ 12, engine/async_internal.h).
    std::function<QCoro::Task<>()> job = [this, self, path = *path]() -> QCoro::Task<> {
        const std::shared_ptr<ArchiveCore> core = m_context.core;
        // Copied once, so the retry with a password reads the names with the same encoding as the
        // first attempt. changeEncodingFlow() sets m_encoding before it calls openFlow(), which is
        // how the new one gets here.
        const QString encoding = m_encoding;
        std::optional<ArchiveScan> scan;
        // C++ does not allow co_await inside a catch handler, so the handler only sets this flag
        // and the password is asked for after it.
        bool askForPassword = false;
        std::optional<QString> listingPassword;
        try {
            scan = co_await core->inspect(path, encoding);
        } catch (const ArchiveFailure &failure) {
            // By its kind, never by its sentence: the sentence may carry entry names.
            if (failure.kind() != ArchiveFailure::Kind::password)
                throw;
            askForPassword = true;
        }
        if (askForPassword) {
            if (!self || !alive())
                co_return;
            // Stays empty when the dialog is cancelled, and the job then ends without touching the
            // open archive.
            listingPassword = co_await passwordFlow();
            if (!self || !alive() || !listingPassword)
                co_return;
            // One retry only: a wrong password ends the job with the engine's own failure.
            scan = co_await core->inspect(path, encoding, listingPassword);
        }
        if (!self || !alive())
            co_return;
        // The page's arrangement of the listing is made on a worker thread: for a large archive
        // it takes a moment the window should not freeze for.
        const auto arrange = [listed = *scan] { return std::make_shared<const browse::FolderIndex>(listed); };
        // The lambda holds its own copy of the scan, so the worker shares no object with this
        // coroutine, which later moves `scan` into m_scan.
        QFuture<std::shared_ptr<const browse::FolderIndex>> arranging = QtConcurrent::run(arrange);
        std::shared_ptr<const browse::FolderIndex> arranged = co_await arranging;
        if (!self || !alive())
            co_return;
        // Offered before update(), because update() ends in show(), which would otherwise arrange
        // the whole listing on the window's thread.
        m_rows->offerIndex(std::move(arranged));
        update([&] {
            m_archivePath = path;
            // Empty for an archive that was listed without a password, which also drops the one
            // kept for the archive before.
            m_listingPassword = std::move(listingPassword);
            m_destination.reset();
            m_scan = std::move(scan);
            // The new number tells update() to make the texts again and showRows() to load the
            // rows again, even when the same path was opened once more.
            ++m_scanRevision;
            m_selection.clear();
            m_folder.clear();
            m_search.clear();
        });
        // Sent after update(), so whoever listens finds the new archive already in place.
        emit archiveOpened();
    };
    co_await m_context.jobs->runJob(std::move(job));
}

QCoro::Task<std::optional<QString>> BrowseState::passwordFlow()
{
    // Emptied before the dialog opens, so nothing typed for an earlier archive is still in the
    // field.
    m_context.password->clear();
    const QString title = t("passwordNeeded");
    const QString cancelLabel = t("cancel");
    const QString confirmLabel = t("unlock");
    co_return co_await m_context.dialogs->askPassword(title, cancelLabel, confirmLabel);
}

// Takes over a new listing of the archive already open. Unlike openFlow() it keeps the path, the
// password and the destination, and stays in the current folder if that still exists.
void BrowseState::showChangedListing(ArchiveScan scan, std::shared_ptr<const browse::FolderIndex> arranged)
{
    // Climbs until a folder of the new listing is found: if "a/b/" has gone but "a/" is left, the
    // page shows "a/". Worked out on a copy, before `scan` is moved away below.
    QString folder = m_folder;
    while (!browse::folderStillThere(scan, folder))
        folder = browse::parentFolder(folder);
    m_rows->offerIndex(std::move(arranged));
    update([&] {
        m_scan = std::move(scan);
        ++m_scanRevision;
        m_selection.clear();
        m_folder = folder;
        m_search.clear();
    });
}

// --- selection and folders ---------------------------------------------------------------------

void BrowseState::selectRow(const QString &path)
{
    update([&] { m_selection.only(path); });
}

// Paths that are not among the rows are ignored. As a new folder or search clears the selection, a
// toggle cannot bring in a row the page does not show.
void BrowseState::toggleRow(const QString &path)
{
    if (m_rows->indexOf(path) >= 0)
        update([&] { m_selection.toggle(path); });
}

// The range follows shownPaths(), that is the sorted order on the page, so the same two rows can
// enclose different ones after another sort.
void BrowseState::extendSelection(const QString &path)
{
    if (m_rows->indexOf(path) >= 0)
        update([&] { m_selection.extend(m_rows->shownPaths(), path); });
}

void BrowseState::extendSelectionAt(int row)
{
    if (row >= 0 && row < m_rows->rowCount())
        extendSelection(m_rows->pathAt(row));
}

void BrowseState::selectAll()
{
    if (m_rows->rowCount() > 0)
        update([&] { m_selection.all(m_rows->shownPaths()); });
}

void BrowseState::clearSelection()
{
    update([&] { m_selection.clear(); });
}

// With a, b and c chosen, calling this for b keeps all three and only moves the current row;
// calling it for d leaves d alone chosen. A menu can so act on several rows at once.
void BrowseState::chooseForMenu(const QString &path)
{
    if (m_rows->indexOf(path) < 0)
        return;
    if (m_selection.contains(path)) {
        update([&] { m_selection.focus(path); });
        return;
    }
    update([&] { m_selection.only(path); });
}

// extractFlow() is given no path, so the row is made the selection first. Unlike activateRow(),
// this leaves the selection alone while the runner is occupied.
void BrowseState::openWith(const QString &path)
{
    const std::optional<ArchiveEntry> row = m_rows->find(path);
    if (!row || row->isFolder || occupied())
        return;
    update([&] { m_selection.only(path); });
    extractFlow(true, true, std::nullopt, true);
}

// Dragging a chosen row takes the whole selection along; dragging another row chooses that one
// first. m_preparingDrag is tested before occupied(), so a repeated gesture is still noticed when
// the runner is busy. A gesture on a row outside the selection does nothing during that time.
void BrowseState::startDrag(const QString &path)
{
    if (m_rows->indexOf(path) < 0)
        return;
    // A second gesture on the rows being prepared holds the button for them again.
    if (m_preparingDrag) {
        if (m_selection.contains(path))
            m_dragHeld = true;
        return;
    }
    if (occupied())
        return;
    if (!m_selection.contains(path))
        update([&] { m_selection.only(path); });
    m_dragHeld = true;
    dragFlow();
}

// Only notes that the button is up. startDrag() can set the flag again while the same rows are
// still being prepared.
void BrowseState::releaseDrag()
{
    m_dragHeld = false;
}

void BrowseState::extractSelectedTo()
{
    if (canExtractSelected())
        extractSelectedToFlow();
}

// Copies the last part of the path in the form the page shows it. Empty parts are skipped, so
// "docs/a/" gives "a" and not an empty text.
void BrowseState::copyName(const QString &path)
{
    if (m_rows->indexOf(path) < 0)
        return;
    m_context.dialogs->copyText(
        shownName(browse::normalizedPath(path).section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty)));
}

// Gives label and value pairs in display order, or an empty list when no row shown has the path.
// Folders get no lines for size, packed size, checksum or encryption.
QVariantList BrowseState::properties(const QString &path) const
{
    const std::optional<ArchiveEntry> row = m_rows->find(path);
    if (!row)
        return {};
    QVariantList lines;
    const auto line = [&lines](const QString &label, const QString &value) {
        lines.append(QVariantMap{{QStringLiteral("label"), label}, {QStringLiteral("value"), value}});
    };
    const QString notRecorded = t("notRecorded");
    const QString normalized = browse::normalizedPath(row->path);
    line(t("nameCol"), shownName(normalized.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty)));
    line(t("propPath"), shownName(row->path));
    line(t("propKind"), row->isFolder ? t("kindFolder") : t("kindFile"));
    if (!row->isFolder) {
        // The rounded text is followed by the exact number in brackets, so 1536 ends in " (1536)".
        const QString size = row->sizeKnown ? browse::sizeText(row->size) + QStringLiteral(" (%1)").arg(row->size)
                                            : t("sizeUnknown");
        line(t("size"), size);
        line(t("packed"), browse::sizeText(row->packedSize) + QStringLiteral(" (%1)").arg(row->packedSize));
    }
    const QString modified = browse::rowModified(*row);
    line(t("modified"), modified.isEmpty() ? notRecorded : modified);
    line(t("propAttributes"), row->attributes().trimmed().isEmpty() ? notRecorded : row->attributes().trimmed());
    if (!row->isFolder) {
        // Padded with zeros to eight hexadecimal digits: a checksum of 255 reads 000000FF. A
        // checksum that was not recorded is told apart by crcKnown, since zero is a possible
        // value.
        line(t("propCrc"),
             row->crcKnown ? QStringLiteral("%1").arg(row->crc, 8, 16, QLatin1Char('0')).toUpper() : notRecorded);
        line(t("propEncrypted"), row->encrypted ? t("yes") : t("no"));
    }
    return lines;
}

// Enters a folder, or selects a file and starts the same flow as previewSelected(). A path not
// among the rows shown does nothing.
void BrowseState::activateRow(const QString &path)
{
    const std::optional<ArchiveEntry> row = m_rows->find(path);
    if (!row)
        return;
    if (row->isFolder) {
        // A folder found by the search is entered like one of the current folder's rows; one
        // whose path leaves the tree has no rows to enter and stays selected with its risk.
        const std::optional<QString> folder = browse::folderOf(*row);
        if (!folder) {
            update([&] { m_selection.only(path); });
            return;
        }
        // The search has to go together with the folder change: while one is set, the model shows
        // matches from the whole archive and the folder entered would not appear.
        update([&] {
            m_folder = *folder;
            m_selection.clear();
            m_search.clear();
        });
        return;
    }
    update([&] { m_selection.only(path); });
    // While a job runs the double tap only selects: a second job would race the first for the
    // window's progress row and banner.
    if (occupied())
        return;
    extractFlow(true, true);
}

// From a search typed in "a/b/", the first call shows "a/b/" again and the second goes up to "a/".
// The search is tested before it is cleared, or both steps would happen at once.
void BrowseState::goBack()
{
    // Out of a search, back is the folder the search was typed over.
    update([&] {
        if (m_search.isEmpty())
            m_folder = browse::parentFolder(m_folder);
        m_search.clear();
        m_selection.clear();
    });
}

// `depth` is the number of folder parts to keep. In "a/b/c/", 1 leads to "a/", 0 to the top, and 3
// stays in the folder but ends a search; 4 is ignored. The trailing slash is put back because
// join() leaves it out.
void BrowseState::goUpTo(int depth)
{
    const QStringList parts = m_folder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (depth < 0 || depth > parts.size())
        return;
    const QString folder = depth == 0 ? QString() : parts.first(depth).join(QLatin1Char('/')) + QLatin1Char('/');
    update([&] {
        m_folder = folder;
        m_search.clear();
        m_selection.clear();
    });
}

// Split the same way as in goUpTo(), so the part at position i belongs to depth i + 1. These texts
// are for display; goUpTo() cuts m_folder itself.
QStringList BrowseState::folderParts() const
{
    QStringList parts;
    for (const QString &part : m_folder.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        parts.append(shownName(part));
    return parts;
}

// Setting the same text again returns early, which keeps the selection from being lost. m_folder
// is left alone, as goBack() returns to it.
void BrowseState::setSearch(const QString &text)
{
    if (text == m_search)
        return;
    update([&] {
        m_search = text;
        m_selection.clear();
    });
}

// Resets what openFlow() fills in. The revision goes up here too, so that update() empties the
// subtitle and ratio and the model drops its rows. Encoding and conflict policy stay for the next
// archive.
void BrowseState::closeArchive()
{
    if (!canCloseArchive())
        return;
    update([&] {
        m_archivePath.reset();
        m_listingPassword.reset();
        m_destination.reset();
        m_scan.reset();
        ++m_scanRevision;
        m_selection.clear();
        m_folder.clear();
        m_search.clear();
    });
}

bool BrowseState::canCloseArchive() const
{
    return m_scan.has_value() && !occupied();
}

// Numbers outside the four columns are ignored before the cast. Choosing size three times gives
// ascending, descending, ascending; choosing packed after that starts ascending.
void BrowseState::sortBy(int column)
{
    if (column < int(BrowseModel::SortColumn::name) || column > int(BrowseModel::SortColumn::modified))
        return;
    const auto chosen = BrowseModel::SortColumn(column);
    // The same heading again turns the order round; another heading starts ascending.
    const bool descending = chosen == m_rows->sortColumn() ? !m_rows->sortDescending() : false;
    // Goes past update(), since the order of the rows touches neither listing, folder, search nor
    // selection.
    applyAndAnnounce({this}, [&] { m_rows->setSort(chosen, descending); });
}

void BrowseState::selectRowAt(int row)
{
    if (row < 0 || row >= m_rows->rowCount())
        return;
    selectRow(m_rows->pathAt(row));
}

// --- destination, encoding, policy -------------------------------------------------------------

void BrowseState::chooseDestination()
{
    if (canChooseDestination())
        chooseDestinationFlow();
}

// A cancelled dialog keeps the destination as it was. The choice lasts until another archive is
// opened or this one is closed.
QCoro::Task<> BrowseState::chooseDestinationFlow()
{
    if (!m_archivePath || occupied())
        co_return;
    QPointer<BrowseState> self(this);
    const JobRunner::DialogFlow flow(m_context.jobs);
    const QString startFolder = destinationText();
    const QString confirmText = t("choose");
    const std::optional<QString> chosen = co_await m_context.dialogs->chooseFolder(startFolder, confirmText);
    if (!self || !alive() || !chosen)
        co_return;
    update([&] { m_destination = chosen; });
}

void BrowseState::setEncoding(const QString &encoding)
{
    if (!canChangeEncoding() || !encodings().contains(encoding))
        return;
    changeEncodingFlow(encoding);
}

// `encoding` is taken by value: the coroutine outlives the call, and a reference could point to a
// string that has gone by the time it resumes.
QCoro::Task<> BrowseState::changeEncodingFlow(QString encoding)
{
    QPointer<BrowseState> self(this);
    const QString shown = m_encoding;
    const quint64 revision = m_scanRevision;
    update([&] { m_encoding = encoding; });
    // The names are read again with the new encoding; that also resets folder, selection and
    // destination.
    if (m_archivePath)
        co_await openFlow(*m_archivePath);
    // An unchanged revision means no new listing was taken over, for instance after a cancelled
    // password. The old encoding is then put back, so that it matches the names still shown.
    if (self && alive() && m_scanRevision == revision)
        update([&] { m_encoding = shown; });
}

// The range runs from the first policy to the last, so a policy added after `ask` or before `skip`
// needs this check changed.
void BrowseState::setPolicy(int index)
{
    if (index < int(ConflictPolicy::skip) || index > int(ConflictPolicy::ask))
        return;
    update([&] { m_policy = ConflictPolicy(index); });
}

// --- the buttons that start work ---------------------------------------------------------------

void BrowseState::extract()
{
    if (canExtract())
        extractFlow();
}

void BrowseState::extractSelected()
{
    if (canExtractSelected())
        extractFlow(true);
}

void BrowseState::previewSelected()
{
    if (canPreview())
        extractFlow(true, true);
}

void BrowseState::test()
{
    if (canTest())
        testFlow();
}

// --- reading the state -------------------------------------------------------------------------

QString BrowseState::archiveTitle() const
{
    if (!m_archivePath)
        return QString();
    const QString &path = *m_archivePath;
    // For "/a/b.zip" the last slash is at 2 and the title is "b.zip". A path without any separator
    // gives -1, and so the whole text.
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QDir::separator()));
    return path.mid(cut + 1);
}

QString BrowseState::destinationText() const
{
    if (!m_archivePath)
        return QString();
    return extraction_plan::extractionDirectory(*m_archivePath, m_destination);
}

QStringList BrowseState::encodings()
{
    return formats::nameEncodings();
}

// setPolicy() casts a position straight to ConflictPolicy, so the labels have to stand in the
// order of the enum for a position in this list to mean the right policy.
QStringList BrowseState::policyLabels() const
{
    return {t("skip"), t("replace"), t("both"), t("newer"), t("ask")};
}

// The row the keyboard is on, which need not be chosen: after a toggle has taken a row out, it is
// still the current one. -1 when there is none among the rows shown.
int BrowseState::selectedRow() const
{
    return m_rows->indexOf(m_selection.current());
}

QString BrowseState::affectedText() const
{
    return namedList(m_affected, m_affectedCount);
}

// For a scan that is not the one shown: its entries are gone through here, while affectedText()
// uses what update() has stored.
QString BrowseState::affectedTextFor(const ArchiveScan &scan) const
{
    const browse::AffectedEntries affected = browse::affectedEntries(scan, kNamedAffected);
    return namedList(affected.paths, affected.count);
}

// Joins the names pair by pair. The growing list goes in as an argument and never as the pattern,
// so a "%1" inside an entry name stays as it is.
QString BrowseState::namedList(const QStringList &named, qsizetype count) const
{
    if (named.isEmpty())
        return QString();
    QString list = named.first();
    for (qsizetype i = 1; i < named.size(); ++i)
        list = t("listJoin").arg(list, named.at(i));
    // With three names and a count of 5, the text says that 2 more are affected.
    if (count > named.size())
        list = t("andMore").arg(list, QString::number(count - named.size()));
    return t("affectedEntries").arg(list);
}

// Asks the model for the current row, so the keys are the same ones the row itself shows.
QStringList BrowseState::selectedRiskKeys() const
{
    const int row = selectedRow();
    if (row < 0)
        return {};
    return m_rows->data(m_rows->index(row), BrowseModel::RiskKeysRole).toStringList();
}

bool BrowseState::canExtract() const
{
    return !occupied();
}

bool BrowseState::canExtractSelected() const
{
    return !occupied() && !m_selection.isEmpty();
}

bool BrowseState::canPreview() const
{
    if (occupied() || m_selection.isEmpty())
        return false;
    // One folder is entered, not previewed; several rows are unpacked together and their
    // folder is shown.
    const std::optional<QString> single = m_selection.single();
    if (!single)
        return true;
    const std::optional<ArchiveEntry> row = m_rows->find(*single);
    return !(row && row->isFolder);
}

bool BrowseState::canTest() const
{
    return !occupied();
}

// Refuses only the button. A path handed to open() while the runner is occupied is queued by
// openFlow().
bool BrowseState::canOpen() const
{
    return !occupied();
}

// True without an archive as well; chooseDestinationFlow() checks for one itself.
bool BrowseState::canChooseDestination() const
{
    return !occupied();
}

bool BrowseState::canChangeEncoding() const
{
    return !occupied();
}

} // namespace tessalune
