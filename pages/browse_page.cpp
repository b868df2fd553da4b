// The browse page's actions on the root state: selection, folder navigation, destination,
// encoding and conflict policy, and the buttons that start the extraction flows.

#include "app/archive_app_state.h"
#include "app/dialog_host.h"
#include "pages/browse_logic.h"
#include "pages/browse_model.h"

#include <QPointer>

using namespace tessalune;

void ArchiveAppState::selectRow(const QString &path)
{
    update([&] { _selected = path; });
}

void ArchiveAppState::activateRow(const QString &path)
{
    const std::optional<ArchiveEntry> row = m_rows->find(path);
    if (!row)
        return;
    if (row->isFolder) {
        // A folder found by the search is entered like one of the current folder's rows.
        const QString folder = browse::folderOf(*row);
        update([&] {
            _folder = folder;
            _selected.reset();
            m_search.clear();
        });
        return;
    }
    update([&] { _selected = path; });
    // While a job runs the double tap only selects: a second job would race the first for the
    // window's progress row and banner.
    if (occupied())
        return;
    _extract(true, true);
}

void ArchiveAppState::goBack()
{
    // Out of a search, back is the folder the search was typed over.
    update([&] {
        if (m_search.isEmpty())
            _folder = browse::parentFolder(_folder);
        m_search.clear();
        _selected.reset();
    });
}

void ArchiveAppState::setSearch(const QString &text)
{
    if (text == m_search)
        return;
    update([&] {
        m_search = text;
        _selected.reset();
    });
}

void ArchiveAppState::selectRowAt(int row)
{
    if (row < 0 || row >= m_rows->rowCount())
        return;
    selectRow(m_rows->pathAt(row));
}

int ArchiveAppState::selectedRow() const
{
    return m_rows->indexOf(_selected);
}

void ArchiveAppState::chooseDestination()
{
    if (canChooseDestination())
        _chooseDestination();
}

QCoro::Task<> ArchiveAppState::_chooseDestination()
{
    if (!_archivePath || occupied())
        co_return;
    QPointer<ArchiveAppState> self(this);
    const DialogFlow flow(this);
    const QString startFolder = destinationText();
    const QString confirmText = t(QStringLiteral("choose"));
    const std::optional<QString> chosen = co_await m_dialogs->chooseFolder(startFolder, confirmText);
    if (!self || !alive() || !chosen)
        co_return;
    update([&] { _destination = chosen; });
}

void ArchiveAppState::setEncoding(const QString &encoding)
{
    if (!canChangeEncoding() || !encodings().contains(encoding))
        return;
    _changeEncoding(encoding);
}

QCoro::Task<> ArchiveAppState::_changeEncoding(QString encoding)
{
    QPointer<ArchiveAppState> self(this);
    const QString shown = _encoding;
    const quint64 revision = m_scanRevision;
    update([&] { _encoding = encoding; });
    // The names are read again with the new encoding; that also resets folder, selection and
    // destination.
    if (_archivePath)
        co_await _open(*_archivePath);
    if (self && alive() && m_scanRevision == revision)
        update([&] { _encoding = shown; });
}

void ArchiveAppState::setPolicy(int index)
{
    if (index < int(ConflictPolicy::skip) || index > int(ConflictPolicy::newer))
        return;
    update([&] { _policy = ConflictPolicy(index); });
}

void ArchiveAppState::extract()
{
    if (canExtract())
        _extract();
}

void ArchiveAppState::extractSelected()
{
    if (canExtractSelected())
        _extract(true);
}

void ArchiveAppState::previewSelected()
{
    if (canPreview())
        _extract(true, true);
}

void ArchiveAppState::test()
{
    if (canTest())
        _test();
}
