#pragma once
// BrowseState: the browse page. It holds the open archive (its path, its listing, where it
// extracts to, the name encoding it was read with), the folder shown with the search typed over
// it, the selection, the conflict policy, and the rows model, and runs the flows behind the
// page's buttons: open (with its password prompt, and the archive queued while the window is
// occupied), extract, extract selected, preview, test, choose destination and change encoding.
// Flows are named as JobRunner describes.

#include "engine/archive_core.h"
#include "pages/browse_model.h"
#include "pages/browse_selection.h"
#include "pages/page_context.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace tessalune {

namespace browse {
class FolderIndex;
}

class BrowseState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The browse page's state is made by the root state.")

    // The open archive.
    Q_PROPERTY(bool hasArchive READ hasArchive NOTIFY hasArchiveChanged)
    Q_PROPERTY(QString archivePath READ archivePathText NOTIFY archivePathChanged)
    Q_PROPERTY(QString archiveTitle READ archiveTitle NOTIFY archiveTitleChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY subtitleChanged) // "12 · 3.4 MB"
    Q_PROPERTY(QString destinationText READ destinationText NOTIFY destinationTextChanged)
    Q_PROPERTY(QString folder READ folder NOTIFY folderChanged)
    // The folder shown as the names of its parts, as they are shown ("\xE9" for a raw byte).
    Q_PROPERTY(QStringList folderParts READ folderParts NOTIFY folderPartsChanged)
    // The rows chosen (Ctrl and Shift add to them) and the current row, where the keyboard is.
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY hasSelectionChanged)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY selectedCountChanged)
    Q_PROPERTY(QString selected READ selectedText NOTIFY selectedChanged)
    Q_PROPERTY(QString encoding READ encoding NOTIFY encodingChanged)
    Q_PROPERTY(QStringList encodings READ encodings CONSTANT)    // shown literally
    Q_PROPERTY(int policy READ policyIndex NOTIFY policyChanged) // skip, replace, keepBoth, newer, ask
    Q_PROPERTY(QStringList policyLabels READ policyLabels NOTIFY policyLabelsChanged)
    Q_PROPERTY(bool hasRisks READ hasRisks NOTIFY hasRisksChanged)
    Q_PROPERTY(QString ratioText READ ratioText NOTIFY ratioTextChanged)
    // The safety card's list of the entries that carry risks: the first few by name, then how
    // many more ("" when no entry carries one of its own, as for a too large archive).
    Q_PROPERTY(QString affectedText READ affectedText NOTIFY affectedTextChanged)
    Q_PROPERTY(tessalune::BrowseModel *rows READ rows CONSTANT)
    // The search over the whole archive ("" shows the current folder) and the selected row's
    // position among the rows shown (-1 for none), which the keyboard moves.
    Q_PROPERTY(QString search READ search NOTIFY searchChanged)
    Q_PROPERTY(int selectedRow READ selectedRow NOTIFY selectedRowChanged)
    // Text keys of the selected row's risks ([] for none), said in a line below the rows.
    Q_PROPERTY(QStringList selectedRiskKeys READ selectedRiskKeys NOTIFY selectedRiskKeysChanged)
    // The column the rows are sorted by (0 name, 1 size, 2 packed, 3 modified) and its direction.
    Q_PROPERTY(int sortColumn READ sortColumn NOTIFY sortColumnChanged)
    Q_PROPERTY(bool sortDescending READ sortDescending NOTIFY sortDescendingChanged)

    // Enabling of the page's controls.
    Q_PROPERTY(bool canExtract READ canExtract NOTIFY canExtractChanged)
    Q_PROPERTY(bool canExtractSelected READ canExtractSelected NOTIFY canExtractSelectedChanged)
    Q_PROPERTY(bool canPreview READ canPreview NOTIFY canPreviewChanged)
    Q_PROPERTY(bool canTest READ canTest NOTIFY canTestChanged)
    Q_PROPERTY(bool canOpen READ canOpen NOTIFY canOpenChanged)
    Q_PROPERTY(bool canChooseDestination READ canChooseDestination NOTIFY canChooseDestinationChanged)
    Q_PROPERTY(bool canChangeEncoding READ canChangeEncoding NOTIFY canChangeEncodingChanged)
    // Changing the open archive: offered for the formats that can be changed; for the others
    // editBlockedReason says why (the tooltip of the disabled buttons).
    Q_PROPERTY(bool editable READ editable NOTIFY editableChanged)
    Q_PROPERTY(QString editBlockedReason READ editBlockedReason NOTIFY editBlockedReasonChanged)
    Q_PROPERTY(bool canEdit READ canEdit NOTIFY canEditChanged)
    Q_PROPERTY(bool canEditSelected READ canEditSelected NOTIFY canEditSelectedChanged)
    Q_PROPERTY(bool canCloseArchive READ canCloseArchive NOTIFY canCloseArchiveChanged)
    // A drag out of the page waits for its files to be unpacked.
    Q_PROPERTY(bool preparingDrag READ preparingDrag NOTIFY preparingDragChanged)

public:
    explicit BrowseState(PageContext context, QObject *parent = nullptr);

    // --- the buttons and gestures ----------------------------------------------------------
    // Opens an archive: the one at `path`, or the one the user picks when it is empty.
    Q_INVOKABLE void open(const QString &path = QString());
    // A click chooses one row; Ctrl+click adds or takes away one; Shift+click chooses the rows
    // from the anchor to this one; Ctrl+A every row shown; Escape none.
    Q_INVOKABLE void selectRow(const QString &path);
    Q_INVOKABLE void toggleRow(const QString &path);
    Q_INVOKABLE void extendSelection(const QString &path);
    // Shift with the arrow keys: as Shift+click on the row at that position.
    Q_INVOKABLE void extendSelectionAt(int row);
    Q_INVOKABLE void selectAll();
    Q_INVOKABLE void clearSelection();
    // The row a context menu opens on: a row outside the selection becomes the selection, one
    // inside it keeps the others and becomes the current row.
    Q_INVOKABLE void chooseForMenu(const QString &path);
    // The context menu's own actions. Open with… unpacks the file as a preview does and offers
    // the desktop's choice of programs; Extract to… asks for a folder and unpacks every row
    // chosen there; Copy name puts the row's name on the clipboard.
    Q_INVOKABLE void openWith(const QString &path);
    Q_INVOKABLE void extractSelectedTo();
    Q_INVOKABLE void copyName(const QString &path);
    // A row dragged with the mouse: the rows chosen when it is one of them, else this row alone,
    // are unpacked into a drag folder (asking what an extraction asks), and handed to the
    // desktop's drag (dragReady) if the button is still down by then. releaseDrag(): the button
    // went up. A drag that needed a question keeps its files for the next drag of the same rows,
    // which then starts at once.
    Q_INVOKABLE void startDrag(const QString &path);
    Q_INVOKABLE void releaseDrag();
    // What the properties dialog shows of a row shown: [{label, value}] in the window's language.
    Q_INVOKABLE QVariantList properties(const QString &path) const;
    // A double tap: a folder is entered, a file previewed.
    Q_INVOKABLE void activateRow(const QString &path);
    Q_INVOKABLE void goBack();
    // The path bar: the folder `depth` parts down from the archive's top (0: the top). Ends a
    // search and lets go of the rows chosen, as entering a folder does.
    Q_INVOKABLE void goUpTo(int depth);
    Q_INVOKABLE void chooseDestination();
    Q_INVOKABLE void setEncoding(const QString &encoding);
    Q_INVOKABLE void setPolicy(int index);
    Q_INVOKABLE void extract();
    Q_INVOKABLE void extractSelected();
    Q_INVOKABLE void previewSelected();
    Q_INVOKABLE void test();
    // Puts the open archive away: the page shows no archive until the next is opened. Not while
    // a job runs or a dialog waits, whose flow still works on it.
    Q_INVOKABLE void closeArchive();
    // Typing in the search field; the selection goes, as it does on a folder change.
    Q_INVOKABLE void setSearch(const QString &text);
    // A click on a column heading: sorts by that column, or turns the order round when the rows
    // are sorted by it already. The order lasts across folders, searches and archives.
    Q_INVOKABLE void sortBy(int column);
    // Selects the row at that position among the rows shown (arrow keys); out of range: nothing.
    Q_INVOKABLE void selectRowAt(int row);
    // Changing the open archive (edit_flows.cpp): files chosen in the file dialog go into the
    // folder shown; the selected entry is deleted (after a confirmation naming it) or renamed;
    // a new folder is made in the folder shown.
    Q_INVOKABLE void addFiles();
    Q_INVOKABLE void deleteSelected();
    Q_INVOKABLE void renameSelected();
    Q_INVOKABLE void newFolder();

    // --- the flows -------------------------------------------------------------------------
    // Opens an archive (asks for one without a path), or queues it while the window is occupied.
    QCoro::Task<> openFlow(std::optional<QString> path = std::nullopt);
    // Clears the password field and asks; nullopt when cancelled.
    QCoro::Task<std::optional<QString>> passwordFlow();
    // Smart extract, extract selected, preview selected.
    // `into` replaces the destination for this extraction (Extract to…); `chooseProgram` ends a
    // preview with the desktop's choice of programs instead of its own handler.
    QCoro::Task<> extractFlow(bool justSelected = false, bool preview = false,
                              std::optional<QString> into = std::nullopt, bool chooseProgram = false);
    // Extract to…: asks for a folder, then extracts the rows chosen into it.
    QCoro::Task<> extractSelectedToFlow();
    // The safety dialog before an extraction; true when it may go ahead.
    QCoro::Task<bool> riskFlow(ArchiveScan scan, QStringList selection);
    // The desktop's "extract here" and "extract to folder", handed to the window because a
    // question comes first (desktop_flows.cpp): opens the archive, then extracts it whole beside
    // itself after the safety dialog and the password prompt, and says so in a notification.
    QCoro::Task<> desktopExtractFlow(QString path, bool toFolder);
    // "Affected: a, b and 3 more" for the entries of `scan` that carry a risk; empty for none.
    QString affectedTextFor(const ArchiveScan &scan) const;
    // The conflict question of an extraction under "ask", through the dialog host; a page that
    // has gone answers cancel.
    ConflictAsker conflictAsker();
    QCoro::Task<ConflictAnswer> conflictFlow(ConflictQuestion question);
    QCoro::Task<> testFlow();
    // Unpacks the rows chosen for a drag into a drag folder of their own and completes with
    // what the drop target is to receive; nullopt when nothing may or could be given out. Rows
    // made ready by the drag before are given again without unpacking.
    QCoro::Task<std::optional<QStringList>> prepareDragFlow();
    // The gesture: prepares, then hands the files on while the button is still down, or lets
    // the folder go (unless a question made the user let go of the button).
    QCoro::Task<> dragFlow();
    QCoro::Task<> chooseDestinationFlow();
    // Re-lists the open archive with another name encoding; a failed listing puts the
    // drop-down back on the encoding of the listing that stays on screen.
    QCoro::Task<> changeEncodingFlow(QString encoding);

    // Adds `paths` into the folder shown; `ask` first asks "Add to <name>?" (a drop).
    QCoro::Task<> addFlow(std::optional<QStringList> paths, bool ask);
    QCoro::Task<> deleteFlow();
    QCoro::Task<> renameFlow();
    QCoro::Task<> newFolderFlow();
    // Files dropped on the page while an archive is open.
    void addDropped(const QStringList &paths);

    // The window is going: nothing that ends later is shown any more.
    void dispose() { m_alive = false; }

    // --- reading the state -----------------------------------------------------------------
    const std::optional<QString> &archivePath() const { return m_archivePath; }
    const std::optional<ArchiveScan> &scan() const { return m_scan; }
    bool hasArchive() const { return m_scan.has_value(); }
    QString archivePathText() const { return m_archivePath.value_or(QString()); }
    QString archiveTitle() const;
    const QString &subtitle() const { return m_subtitle; }
    const std::optional<QString> &destination() const { return m_destination; }
    QString destinationText() const;
    // The archive that arrived while the window was occupied; it opens once the window is free.
    const std::optional<QString> &pendingPath() const { return m_pendingPath; }
    const QString &folder() const { return m_folder; }
    QStringList folderParts() const;
    // The current row (the last one clicked or moved to); selection() holds every row chosen.
    const std::optional<QString> &selected() const { return m_selection.current(); }
    const browse::Selection &selection() const { return m_selection; }
    bool hasSelection() const { return !m_selection.isEmpty(); }
    int selectedCount() const { return int(m_selection.size()); }
    QString selectedText() const { return m_selection.current().value_or(QString()); }
    const QString &encoding() const { return m_encoding; }
    static QStringList encodings();
    ConflictPolicy policy() const { return m_policy; }
    int policyIndex() const { return int(m_policy); }
    QStringList policyLabels() const;
    bool hasRisks() const { return m_scan && !m_scan->risks.isEmpty(); }
    const QString &ratioText() const { return m_ratioText; }
    QString affectedText() const;
    // How many entries the safety card names before it only counts the rest.
    static constexpr int kNamedAffected = browse::FolderIndex::kNamedAffected;
    BrowseModel *rows() const { return m_rows; }
    const QString &search() const { return m_search; }
    int selectedRow() const;
    QStringList selectedRiskKeys() const;
    int sortColumn() const { return int(m_rows->sortColumn()); }
    bool sortDescending() const { return m_rows->sortDescending(); }

    bool canExtract() const;
    bool canExtractSelected() const;
    bool canPreview() const;
    bool canTest() const;
    bool canOpen() const;
    bool canChooseDestination() const;
    bool canChangeEncoding() const;
    bool editable() const;
    QString editBlockedReason() const;
    bool canEdit() const;
    bool canEditSelected() const;
    bool canCloseArchive() const;
    bool preparingDrag() const { return m_preparingDrag; }

signals:
    // An archive was opened: the window shows this page.
    void archiveOpened();

    void hasArchiveChanged();
    void archivePathChanged();
    void archiveTitleChanged();
    void subtitleChanged();
    void destinationTextChanged();
    void folderChanged();
    void folderPartsChanged();
    void hasSelectionChanged();
    void selectedChanged();
    void selectedCountChanged();
    void encodingChanged();
    void policyChanged();
    void policyLabelsChanged();
    void hasRisksChanged();
    void ratioTextChanged();
    void affectedTextChanged();
    void searchChanged();
    void selectedRowChanged();
    void sortColumnChanged();
    void selectedRiskKeysChanged();
    void sortDescendingChanged();
    void canExtractChanged();
    void canExtractSelectedChanged();
    void canPreviewChanged();
    void canTestChanged();
    void canOpenChanged();
    void canChooseDestinationChanged();
    void canChangeEncodingChanged();
    void editableChanged();
    void editBlockedReasonChanged();
    void canEditChanged();
    void canEditSelectedChanged();
    void canCloseArchiveChanged();
    void preparingDragChanged();
    // The files and folders of a drag out are ready and the button is still down: the window
    // starts the desktop's drag of them.
    void dragReady(const QStringList &paths);

private:
    // Applies a group of field changes, brings the rows up to date, then announces what changed.
    template<typename Change>
    void update(Change &&change);
    void showRows();
    // The job runner's occupied state changed: every button that starts work follows it.
    void announceEnabling();
    QString t(const char *key) const;
    bool alive() const { return m_alive; }
    bool occupied() const;
    // The password the open archive's listing needed (its names are locked). The same one
    // unlocks its contents, so extracting and testing it never ask again; it goes with the
    // archive when another is opened or it is closed.
    std::optional<QString> m_listingPassword;
    // The password an extraction or test of `archivePath` goes ahead with (extract_flows.cpp):
    // the listing's, else the user's answer when a password can help, else none.
    struct ContentPassword {
        std::optional<QString> password;
        bool cancelled = false;
    };
    QCoro::Task<ContentPassword> contentPasswordFlow(ArchiveScan scan, QString archivePath);
    // The job runner's progress as an engine call reports it; silent once the page or the
    // runner is gone.
    ProgressCallback jobProgress();
    // "Affected: a, b and N more": `named` are the first of `count` entries.
    QString namedList(const QStringList &named, qsizetype count) const;
    // Opens the queued archive after the next frame, unless it is the one already open.
    void openPendingLater();
    // Runs one change of the open archive as a job (asking for the password when the archive
    // wants one), then lists it again and stays in the folder shown.
    QCoro::Task<> editFlow(std::function<QCoro::Task<EditOutcome>(ArchiveCore &, EditTarget)> change);
    // Shows the listing of the changed archive, in the folder shown while it still exists.
    void showChangedListing(ArchiveScan scan, std::shared_ptr<const browse::FolderIndex> arranged);

    PageContext m_context;
    bool m_alive = true;

    // The drag out: the button is down since the gesture began; files are being unpacked; a
    // question was asked on the way; and the rows unpacked last, which a drag of the same rows
    // of the same listing takes again while their folder is there.
    struct PreparedDrag {
        QString archivePath;
        quint64 scanRevision = 0;
        QStringList chosen;
        QString folder;
        QStringList paths;
        // Given to the desktop's drag: the drop target may still be reading them, so the folder
        // stays until the clearing or the window's end.
        bool handedOn = false;
    };
    bool m_dragHeld = false;
    bool m_preparingDrag = false;
    bool m_dragAsked = false;
    std::optional<PreparedDrag> m_preparedDrag;
    // The prepared drag still fits the rows chosen and its files are all there.
    bool preparedDragFits(const QStringList &chosen) const;
    // Forgets the last prepared drag; its folder goes unless it was handed on.
    void dropPreparedDrag();

    std::optional<QString> m_archivePath;
    std::optional<ArchiveScan> m_scan;
    std::optional<QString> m_destination;
    std::optional<QString> m_pendingPath;
    browse::Selection m_selection;
    QString m_folder;
    QString m_encoding = QStringLiteral("auto");
    ConflictPolicy m_policy = ConflictPolicy::keepBoth;
    // Kept apart from the folder: the search lives only as long as the folder it was typed
    // over; entering a folder, going back or opening an archive ends it.
    QString m_search;

    // What the page says about the listing: "12 · 3.4 MB" and the expansion ratio.
    QString m_subtitle;
    QString m_ratioText;
    // The first entries that carry risks of their own, and how many there are in all.
    QStringList m_affected;
    qsizetype m_affectedCount = 0;
    quint64 m_scanTextsRevision = 0;

    // The rows of the current folder, rebuilt when the scan, the folder or the search changes.
    BrowseModel *m_rows;
    quint64 m_scanRevision = 0;
    quint64 m_rowsScanRevision = ~quint64(0);
    QString m_rowsFolder;
    QString m_rowsSearch;
};

} // namespace tessalune
