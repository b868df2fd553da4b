#pragma once
// ArchiveAppState: the one object that lives as long as the window. It owns the engine facade
// and the current text table, holds the navigation state and everything the pages show about
// the open archive, and runs every archive operation through its job runner `_work`.
//
// The views keep no state: they read the properties below and call the invokable methods.
// Every group of field changes is applied in one update, after which `stateChanged` is emitted
// once and the views re-read what they show. Texts come from `t`; a binding that shows a text
// also references `language` (for example `state.t("home", state.language)`) so that it is
// re-evaluated when the language changes.

#include "engine/archive_core.h"
#include "l10n/words.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

class BrowseModel;
class DialogHost;

// The archive to open at start: exactly one command-line argument is a path, none or several
// open nothing. `arguments` is the whole command line, the program's own name first.
std::optional<QString> initialPathFromArguments(const QStringList &arguments);

// The file-type group of the file-open dialog: 313 extensions, from "zip" to "z99".
const QStringList &archiveExtensions();

class ArchiveAppState : public QObject {
    Q_OBJECT

    // Navigation and the job row.
    Q_PROPERTY(int page READ page NOTIFY stateChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    Q_PROPERTY(bool hasProgress READ hasProgress NOTIFY stateChanged)
    Q_PROPERTY(double progress READ progressValue NOTIFY stateChanged)          // 0..1, -1 for none
    Q_PROPERTY(QString progressText READ progressText NOTIFY stateChanged)      // "working" or "38%"
    Q_PROPERTY(bool hasBanner READ hasBanner NOTIFY stateChanged)
    Q_PROPERTY(QString banner READ bannerText NOTIFY stateChanged)
    Q_PROPERTY(bool hasResultFolder READ hasResultFolder NOTIFY stateChanged)
    Q_PROPERTY(QString resultFolder READ resultFolderText NOTIFY stateChanged)

    // The open archive (browse page).
    Q_PROPERTY(bool hasArchive READ hasArchive NOTIFY stateChanged)
    Q_PROPERTY(QString archivePath READ archivePathText NOTIFY stateChanged)
    Q_PROPERTY(QString archiveTitle READ archiveTitle NOTIFY stateChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY stateChanged)              // "12 · 3.4 MB"
    Q_PROPERTY(QString destinationText READ destinationText NOTIFY stateChanged)
    Q_PROPERTY(QString folder READ folder NOTIFY stateChanged)
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY stateChanged)
    Q_PROPERTY(QString selected READ selectedText NOTIFY stateChanged)
    Q_PROPERTY(QString encoding READ encoding NOTIFY stateChanged)
    Q_PROPERTY(QStringList encodings READ encodings CONSTANT)                   // shown literally
    Q_PROPERTY(int policy READ policyIndex NOTIFY stateChanged)                 // skip, replace, keepBoth, newer
    Q_PROPERTY(QStringList policyLabels READ policyLabels NOTIFY stateChanged)
    Q_PROPERTY(bool hasRisks READ hasRisks NOTIFY stateChanged)
    Q_PROPERTY(QString ratioText READ ratioText NOTIFY stateChanged)
    Q_PROPERTY(QObject *rows READ rowsObject CONSTANT)                          // BrowseModel

    // Enabling of the browse page's controls.
    Q_PROPERTY(bool canExtract READ canExtract NOTIFY stateChanged)
    Q_PROPERTY(bool canExtractSelected READ canExtractSelected NOTIFY stateChanged)
    Q_PROPERTY(bool canPreview READ canPreview NOTIFY stateChanged)
    Q_PROPERTY(bool canTest READ canTest NOTIFY stateChanged)
    Q_PROPERTY(bool canOpen READ canOpen NOTIFY stateChanged)
    Q_PROPERTY(bool canChooseDestination READ canChooseDestination NOTIFY stateChanged)
    Q_PROPERTY(bool canChangeEncoding READ canChangeEncoding NOTIFY stateChanged)

    // Create page fields and the password input shared with the password dialog.
    Q_PROPERTY(QString format READ format NOTIFY stateChanged)
    Q_PROPERTY(QString preset READ preset NOTIFY stateChanged)
    Q_PROPERTY(bool hasSource READ hasSource NOTIFY stateChanged)
    Q_PROPERTY(QString source READ sourceText NOTIFY stateChanged)
    Q_PROPERTY(bool showPassword READ showPassword WRITE setShowPassword NOTIFY stateChanged)
    Q_PROPERTY(QString passwordInput READ passwordInput WRITE setPasswordInput NOTIFY passwordInputChanged)

    // The current language code; bindings reference it to follow language changes.
    Q_PROPERTY(QString language READ language NOTIFY stateChanged)

public:
    // `applicationDirectory` is where the engines are looked for (empty: beside the executable).
    explicit ArchiveAppState(DialogHost *dialogs, QString applicationDirectory = QString(),
                             QObject *parent = nullptr);
    ~ArchiveAppState() override;

    // --- start-up and shutdown --------------------------------------------------------------
    // Called once when the window's root is created, with the command-line archive (if any).
    Q_INVOKABLE void startUp(const QString &initialPath = QString());
    // Called by the window after its first frame has been shown; opens the command-line archive.
    Q_INVOKABLE void firstFrameShown();
    // Cancels a running engine and deletes the preview folders; the destructor calls it too.
    void dispose();

    // --- texts ----------------------------------------------------------------------------
    // `dependsOn` is ignored; bindings pass `language` there to be re-evaluated on a change.
    Q_INVOKABLE QString t(const QString &key, const QVariant &dependsOn = QVariant()) const;

    // Switches the whole window to another language at once (a member of languageCodes();
    // anything else is ignored) and marks the choice as the user's own, so preferences that
    // finish loading later do not override it.
    Q_INVOKABLE void setLanguage(const QString &code);

    // --- window and home page -------------------------------------------------------------
    Q_INVOKABLE void open(const QString &path = QString());
    Q_INVOKABLE void navigate(int page);
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void closeBanner();
    Q_INVOKABLE void openResultFolder();
    Q_INVOKABLE void drop(const QList<QUrl> &urls);
    Q_INVOKABLE void dropPaths(const QStringList &paths);

    // --- browse page ----------------------------------------------------------------------
    Q_INVOKABLE void selectRow(const QString &path);
    Q_INVOKABLE void activateRow(const QString &path);
    Q_INVOKABLE void goBack();
    Q_INVOKABLE void chooseDestination();
    Q_INVOKABLE void setEncoding(const QString &encoding);
    Q_INVOKABLE void setPolicy(int index);
    Q_INVOKABLE void extract();
    Q_INVOKABLE void extractSelected();
    Q_INVOKABLE void previewSelected();
    Q_INVOKABLE void test();

    // --- password input -------------------------------------------------------------------
    void setPasswordInput(const QString &text);
    void setShowPassword(bool show);
    Q_INVOKABLE void toggleShowPassword() { setShowPassword(!_showPassword); }

    // --- the flows, awaitable (the invokable methods above start them) ---------------------
    // Runs one job: busy, progress and banner around it, failures into the banner.
    QCoro::Task<> _work(std::function<QCoro::Task<>()> job);
    // Opens an archive (asks for one without a path), or queues it while busy.
    QCoro::Task<> _open(std::optional<QString> path = std::nullopt);
    // Clears the password input and asks; nullopt when cancelled.
    QCoro::Task<std::optional<QString>> _passwordDialog();
    // Smart extract, extract selected, preview selected.
    QCoro::Task<> _extract(bool justSelected = false, bool preview = false);
    // The safety dialog before an extraction; true when it may go ahead.
    QCoro::Task<bool> _riskDialog(ArchiveScan scan, std::optional<QString> selection);
    QCoro::Task<> _test();
    QCoro::Task<> _chooseDestination();

    // --- reading the state -----------------------------------------------------------------
    int page() const { return _page; }
    bool busy() const { return _busy; }
    const std::optional<double> &progress() const { return _progress; }
    bool hasProgress() const { return _progress.has_value(); }
    double progressValue() const { return _progress.value_or(-1.0); }
    QString progressText() const;
    // A fraction as a whole percentage, halves rounded away from zero: 0.375 gives "38%".
    static QString percentText(double fraction);
    const std::optional<QString> &banner() const { return _banner; }
    bool hasBanner() const { return _banner.has_value(); }
    QString bannerText() const { return _banner.value_or(QString()); }
    const std::optional<QString> &resultFolder() const { return _resultFolder; }
    bool hasResultFolder() const { return _resultFolder.has_value(); }
    QString resultFolderText() const { return _resultFolder.value_or(QString()); }

    const std::optional<QString> &archivePath() const { return _archivePath; }
    const std::optional<ArchiveScan> &scan() const { return _scan; }
    bool hasArchive() const { return _scan.has_value(); }
    QString archivePathText() const { return _archivePath.value_or(QString()); }
    QString archiveTitle() const;
    QString subtitle() const;
    const std::optional<QString> &destination() const { return _destination; }
    QString destinationText() const;
    const std::optional<QString> &pendingPath() const { return _pendingPath; }
    const QString &folder() const { return _folder; }
    const std::optional<QString> &selected() const { return _selected; }
    bool hasSelection() const { return _selected.has_value(); }
    QString selectedText() const { return _selected.value_or(QString()); }
    const QString &encoding() const { return _encoding; }
    QStringList encodings() const;
    ConflictPolicy policy() const { return _policy; }
    int policyIndex() const { return int(_policy); }
    QStringList policyLabels() const;
    bool hasRisks() const { return _scan && !_scan->risks.isEmpty(); }
    QString ratioText() const;
    BrowseModel *rows() const { return m_rows; }
    QObject *rowsObject() const;

    bool canExtract() const { return !_busy; }
    bool canExtractSelected() const { return !_busy && _selected.has_value(); }
    bool canPreview() const;
    bool canTest() const { return !_busy; }
    bool canOpen() const { return !_busy; }
    bool canChooseDestination() const { return !_busy; }
    bool canChangeEncoding() const { return !_busy; }

    const QString &format() const { return _format; }
    const QString &preset() const { return _preset; }
    const std::optional<QString> &source() const { return _source; }
    bool hasSource() const { return _source.has_value(); }
    QString sourceText() const { return _source.value_or(QString()); }
    bool showPassword() const { return _showPassword; }
    const QString &passwordInput() const { return _passwordInput; }
    QString language() const { return _words.code(); }
    const QStringList &_tempDirectoryList() const { return _tempDirectories; }
    ArchiveCore &core() const { return *_core; }

signals:
    // One update of the state has been applied; the views re-read what they show.
    void stateChanged();
    void passwordInputChanged();

private:
    // Applies a group of field changes, then announces them once.
    template<typename Change>
    void update(Change &&change)
    {
        std::forward<Change>(change)();
        afterUpdate();
    }
    void afterUpdate();
    // Whether the window still holds this state; checked after every wait.
    bool alive() const { return m_alive; }
    void setProgressFromJob(double fraction);

    DialogHost *m_dialogs;
    bool m_alive = true;
    bool m_disposed = false;
    std::optional<QString> m_initialPath;
    bool m_firstFrameSeen = false;

    // Fields of the root state, in their documented order. Account and preferences join here
    // with the account and preference sync.
    std::shared_ptr<ArchiveCore> _core;
    std::optional<QString> _resultFolder;
    QString _passwordInput;
    QStringList _tempDirectories;
    Words _words;
    bool _languageTouched = false;
    int _page = 0;
    bool _busy = false;
    std::optional<double> _progress;
    bool _showPassword = false;
    std::optional<QString> _archivePath;
    std::optional<QString> _destination;
    std::optional<QString> _pendingPath;
    std::optional<QString> _selected;
    QString _folder;
    QString _encoding = QStringLiteral("auto");
    QString _format = QStringLiteral("zip");
    QString _preset = QStringLiteral("balanced");
    std::optional<QString> _source;
    std::optional<QString> _banner;
    std::optional<ArchiveScan> _scan;
    ConflictPolicy _policy = ConflictPolicy::keepBoth;

    // The rows of the current folder, rebuilt when the scan or the folder changes.
    BrowseModel *m_rows;
    quint64 m_scanRevision = 0;
    quint64 m_rowsScanRevision = ~quint64(0);
    QString m_rowsFolder;
};
