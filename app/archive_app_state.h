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
#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

class ArchiveAccount;
class ArchivePreferences;
class PreferenceValues;
class BrowseModel;
class DialogHost;

// The archive to open at start: exactly one command-line argument is a path, none or several
// open nothing. `arguments` is the whole command line, the program's own name first.
std::optional<QString> initialPathFromArguments(const QStringList &arguments);

class ArchiveAppState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The window's root state is made by the application.")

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
    // The search over the whole archive ("" shows the current folder) and the selected row's
    // position among the rows shown (-1 for none), which the keyboard moves.
    Q_PROPERTY(QString search READ search NOTIFY stateChanged)
    Q_PROPERTY(int selectedRow READ selectedRow NOTIFY stateChanged)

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

    // Create page: the source's name for the folder button ("" when none), whether the start
    // button and the password input are offered, and the chip values in their order.
    Q_PROPERTY(QString sourceName READ sourceName NOTIFY stateChanged)
    Q_PROPERTY(bool canCreate READ canCreate NOTIFY stateChanged)
    Q_PROPERTY(bool canChooseSource READ canChooseSource NOTIFY stateChanged)
    Q_PROPERTY(bool formatTakesPassword READ formatTakesPassword NOTIFY stateChanged)
    Q_PROPERTY(QStringList formats READ formats CONSTANT)                        // "zip" ... "tar.zst"
    Q_PROPERTY(QStringList presets READ presets CONSTANT)                        // text keys as well

    // Settings page: the language choices with their native names (the same in every language)
    // and the account card's subtitle.
    Q_PROPERTY(QStringList languageCodes READ languageCodeList CONSTANT)
    Q_PROPERTY(QStringList languageNames READ languageNames CONSTANT)
    Q_PROPERTY(QString accountSubtitle READ accountSubtitle NOTIFY stateChanged)

    // The current language code; bindings reference it to follow language changes.
    Q_PROPERTY(QString language READ language NOTIFY stateChanged)

public:
    // The pages of the main area, the values of `page`.
    enum Page { Home = 0, Browse = 1, Create = 2, Settings = 3 };
    Q_ENUM(Page)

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
    // Asked when the user closes the window. True: close now. False while a job runs: the job
    // is cancelled, the progress row says the window waits, and readyToClose() follows once
    // the engine has stopped and cleaned up (or after a few seconds at most).
    Q_INVOKABLE bool requestClose();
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
    // Typing in the search field; the selection goes, as it does on a folder change.
    Q_INVOKABLE void setSearch(const QString &text);
    // Selects the row at that position among the rows shown (arrow keys); out of range: nothing.
    Q_INVOKABLE void selectRowAt(int row);

    // --- create page ----------------------------------------------------------------------
    Q_INVOKABLE void chooseSourceFolder();
    Q_INVOKABLE void chooseSourceFile();
    // Selecting a chip: the field changes at once; the preference is stored in the background
    // and its outcome is not shown.
    Q_INVOKABLE void setFormat(const QString &format);
    Q_INVOKABLE void setPreset(const QString &preset);
    Q_INVOKABLE void create();

    // --- settings page --------------------------------------------------------------------
    // Deletes the preview folders of this run (stopping at the first one that cannot be deleted).
    Q_INVOKABLE void clearCache();
    // The account card: the account dialog.
    Q_INVOKABLE void openAccount();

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
    QCoro::Task<bool> _riskDialog(tessalune::ArchiveScan scan, std::optional<QString> selection);
    QCoro::Task<> _test();
    QCoro::Task<> _chooseDestination();
    // Re-lists the open archive with another name encoding; a failed listing puts the
    // drop-down back on the encoding of the listing that stays on screen.
    QCoro::Task<> _changeEncoding(QString encoding);
    QCoro::Task<> _chooseSource(bool folder);
    // The save dialog, then the creation job.
    QCoro::Task<> _create();
    // Stores the language choice; the banner says "error" when that fails.
    QCoro::Task<> _storeLanguage(QString code);
    QCoro::Task<> _clearCache();
    // Loads the preferences and applies language, format and preset unless the user already
    // picked a language in this run.
    QCoro::Task<> _loadPreferences();
    // Removes the temporary folders that a run which crashed left behind.
    QCoro::Task<> _sweepLeftovers();
    // The account dialog, modal; once it has closed, language, format and preset are taken from
    // the preferences again, so whatever a sync fetched shows at once.
    QCoro::Task<> _accountDialog();
    // Restores a saved sign-in; started once at start-up, nothing waits for it.
    QCoro::Task<> _restoreAccount();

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
    const std::optional<tessalune::ArchiveScan> &scan() const { return _scan; }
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
    tessalune::ConflictPolicy policy() const { return _policy; }
    int policyIndex() const { return int(_policy); }
    QStringList policyLabels() const;
    bool hasRisks() const { return _scan && !_scan->risks.isEmpty(); }
    QString ratioText() const;
    BrowseModel *rows() const { return m_rows; }
    const QString &search() const { return m_search; }
    int selectedRow() const;
    QObject *rowsObject() const;

    // A job runs, or a flow waits on one of its dialogs (safety, password, save, a chooser):
    // either way drops and the buttons that start work wait for it.
    bool occupied() const { return _busy || m_flowsInDialog > 0; }
    bool canExtract() const { return !occupied(); }
    bool canExtractSelected() const { return !occupied() && _selected.has_value(); }
    bool canPreview() const;
    bool canTest() const { return !occupied(); }
    bool canOpen() const { return !occupied(); }
    bool canChooseDestination() const { return !occupied(); }
    bool canChangeEncoding() const { return !occupied(); }

    const QString &format() const { return _format; }
    const QString &preset() const { return _preset; }
    const std::optional<QString> &source() const { return _source; }
    bool hasSource() const { return _source.has_value(); }
    QString sourceText() const { return _source.value_or(QString()); }
    bool showPassword() const { return _showPassword; }
    const QString &passwordInput() const { return _passwordInput; }
    QString sourceName() const;
    bool canCreate() const { return !occupied() && _source.has_value(); }
    bool canChooseSource() const { return !occupied(); }
    bool formatTakesPassword() const;
    static QStringList formats();
    static QStringList presets();
    static QStringList languageCodeList();
    static QStringList languageNames();
    QString accountSubtitle() const;
    // The name the save dialog suggests: the source's last segment, ".", the format.
    static QString suggestedArchiveName(const QString &source, const QString &format);
    ArchivePreferences &preferences() const { return *_preferences; }
    ArchiveAccount &account() const { return *_account; }
    bool languageTouched() const { return _languageTouched; }

    QString language() const { return _words.code(); }
    const QStringList &_tempDirectoryList() const { return _tempDirectories; }
    tessalune::ArchiveCore &core() const { return *_core; }

signals:
    // One update of the state has been applied; the views re-read what they show.
    void stateChanged();
    void passwordInputChanged();
    // The window may close now; it asked with requestClose() while a job ran.
    void readyToClose();

private:
    // Applies a group of field changes, then announces them once.
    template<typename Change>
    void update(Change &&change)
    {
        std::forward<Change>(change)();
        afterUpdate();
    }
    void afterUpdate();
    // Language, format and preset from the stored preferences, in one update.
    void applyPreferences(const PreferenceValues &values);
    // Whether the window still holds this state; checked after every wait.
    bool alive() const { return m_alive; }
    void setProgressFromJob(double fraction);

    // Held by a flow for as long as it may show a dialog before its job: the window counts as
    // occupied meanwhile. When the last one goes and no job runs, an archive that arrived in
    // the meantime is opened.
    class DialogFlow {
    public:
        explicit DialogFlow(ArchiveAppState *state);
        ~DialogFlow();
        DialogFlow(const DialogFlow &) = delete;
        DialogFlow &operator=(const DialogFlow &) = delete;

    private:
        QPointer<ArchiveAppState> m_state;
    };
    // The folder of the temporary-folder journal, beside the preferences; empty when unusable.
    QString journalFolder() const;
    // Opens the pending archive after the next frame, unless it is the one already open.
    void openPendingLater();

    DialogHost *m_dialogs;
    bool m_alive = true;
    bool m_disposed = false;
    std::optional<QString> m_initialPath;
    bool m_firstFrameSeen = false;
    int m_flowsInDialog = 0;
    bool m_journalOpened = false;
    // The user closed the window during a job; it closes once the job has ended.
    bool m_closing = false;
    bool m_closeAllowed = false;
    // Set while the preferences store is built (so declared before it) when the configuration
    // folder cannot be used: the window then runs on defaults.
    bool m_preferencesUnavailable = false;
    // The root state's listener on the account (0 while not registered).
    int m_accountListener = 0;
    // A format or preset chip the user clicked before the stored preferences were read: the
    // click wins over the file, as a language picked meanwhile does.
    bool m_formatTouched = false;
    bool m_presetTouched = false;

    // Fields of the root state, in their documented order.
    std::shared_ptr<tessalune::ArchiveCore> _core;
    // Shared with the coroutines that wait on the account (restore, the dialog's actions), whose
    // work goes on after a suspension even if the window has gone meanwhile.
    std::shared_ptr<ArchiveAccount> _account;
    // Shared with the coroutines that store a preference, so a late completion finds it alive.
    std::shared_ptr<ArchivePreferences> _preferences;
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
    std::optional<tessalune::ArchiveScan> _scan;
    tessalune::ConflictPolicy _policy = tessalune::ConflictPolicy::keepBoth;

    // The rows of the current folder, rebuilt when the scan or the folder changes.
    BrowseModel *m_rows;
    quint64 m_scanRevision = 0;
    quint64 m_rowsScanRevision = ~quint64(0);
    QString m_rowsFolder;
    QString m_rowsSearch;
    // Kept apart from the fields above: the search lives only as long as the folder it was
    // typed over; entering a folder, going back or opening an archive ends it.
    QString m_search;
};
