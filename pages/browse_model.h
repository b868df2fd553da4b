#pragma once
// The rows of the browse page's table as a list model: the rows of the current folder, or while
// a search is typed, the matching rows of the whole archive. The listing is arranged by folder
// once per scan (FolderIndex), so a folder change picks a ready range of rows and a search
// reads one block of folded names; each row's texts are made only when the view asks for them.

#include "engine/archive_types.h"
#include "pages/browse_index.h"
#include "pages/browse_selection.h"

#include <QAbstractListModel>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>
#include <vector>

namespace tessalune {

class BrowseModel : public QAbstractListModel {
    Q_OBJECT
    // Known to QML tooling only as the browse state's `rows`; never made from QML.
    QML_ANONYMOUS
    Q_PROPERTY(int count READ rowCountProperty NOTIFY countChanged)

public:
    enum Role {
        PathRole = Qt::UserRole + 1, // "path": the entry's path as listed (what selection holds)
        NameRole,                    // "name": path without the current folder's prefix
        IsFolderRole,                // "isFolder"
        SizeTextRole,                // "sizeText"
        PackedTextRole,              // "packedText"
        ModifiedTextRole,            // "modifiedText"
        SelectedRole,                // "selected": the row is one of the selection
        FolderTextRole,              // "folderText": where a search match lies ("/a/b"); "" outside a search
        RiskKeysRole,                // "riskKeys": text keys of the row's risks, [] for none
        OutsideTreeRole,             // "outsideTree": the path leaves the tree (shown whole, never entered)
        CurrentRole,                 // "current": the row the keyboard is on
    };

    // What the rows can be sorted by: the four columns, in their order on the page.
    enum class SortColumn { name = 0, size = 1, packed = 2, modified = 3 };

    explicit BrowseModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Shows the folder `folder` of `scan` (no scan: no rows), or, when `search` is not empty,
    // the rows of the whole archive whose name contains it. The listing is arranged again only
    // when the scan is another one than last time.
    void show(const std::optional<ArchiveScan> &scan, QString folder, const browse::Selection &selection,
              QString search = QString());
    // An arrangement of the listing made ahead (on another thread); show() takes it instead of
    // arranging the listing itself when it is for the scan shown next.
    void offerIndex(std::shared_ptr<const browse::FolderIndex> index) { m_offered = std::move(index); }
    // The arrangement of the listing shown (an empty one before any).
    const browse::FolderIndex &folderIndex() const { return *m_index; }
    // Sorts the rows shown by a column, folders always first. By name ascending, the rows come
    // as the arrangement has them (natural order; a search's matches in tree order); every other
    // order keeps that one among rows of equal value.
    void setSort(SortColumn column, bool descending);
    SortColumn sortColumn() const { return m_sortColumn; }
    bool sortDescending() const { return m_sortDescending; }
    // The size column's text for a size the archive does not record, in the window's language.
    void setUnknownSizeText(QString text) { m_unknownSizeText = std::move(text); }
    // Marks the chosen rows and the current one; only the rows concerned change.
    void setSelection(const browse::Selection &selection);

    // The row whose path is `path`, as an entry; nullopt when no row shown has that path.
    std::optional<ArchiveEntry> find(const QString &path) const;
    ArchiveEntry entryAt(int row) const;
    const QString &pathAt(int row) const;
    // The position of the row whose path is `path`; -1 when none shown has that path.
    int indexOf(const std::optional<QString> &path) const;
    // Whether the row at that position is a folder (false out of range).
    Q_INVOKABLE bool isFolderAt(int row) const { return row >= 0 && row < rowCount() && entryAt(row).isFolder; }
    // The paths of the rows shown, in the order shown.
    QStringList shownPaths() const;

signals:
    void countChanged();

private:
    int rowCountProperty() const { return rowCount(); }
    bool searching() const { return !m_foldedSearch.isEmpty(); }
    // The index row of a model row.
    qsizetype indexRow(int row) const
    {
        if (!m_order.empty())
            return m_order[std::size_t(row)];
        return searching() ? m_hits[std::size_t(row)] : m_range.begin + row;
    }
    // Puts the rows shown in the order of the sort (m_order), or leaves them as they come.
    void arrange();

    std::shared_ptr<const browse::FolderIndex> m_index;
    std::shared_ptr<const browse::FolderIndex> m_offered;
    QString m_unknownSizeText;
    QString m_folder;
    browse::FolderIndex::Range m_range;
    // While searching: the matching index rows, ascending.
    QString m_foldedSearch;
    std::vector<qsizetype> m_hits;
    QSet<QString> m_chosen;
    std::optional<QString> m_current;
    SortColumn m_sortColumn = SortColumn::name;
    bool m_sortDescending = false;
    // The index rows in the order shown; empty when they are shown as they come.
    std::vector<qsizetype> m_order;
};

} // namespace tessalune
