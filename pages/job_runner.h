#pragma once
// JobRunner: the window runs one archive operation at a time, and this is where it runs. It
// holds what the progress row and the banner show (busy, the job's fraction and its text, the
// outcome, the folder a result lies in), turns a job's failure into the banner's sentence, and
// counts the flows that are inside a dialog before their job, so that drops and the buttons that
// start work wait for them too ("occupied").
//
// Naming in pages/: an invokable method starts something and returns at once (extract(),
// create()); the coroutine behind it is named after it with the suffix Flow (extractFlow(),
// createFlow()) and completes when the flow, its dialogs and its job have ended. Tests await
// the flows. Jobs themselves run only through runJob().

#include "engine/archive_core.h"
#include "l10n/words.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace tessalune {

class DialogHost;

// The kinds of message the banner tells apart by colour and icon.
enum class BannerKind { success, warning, error };

class JobRunner : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The job runner is made by the root state.")

    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    // A job runs, or a flow waits on one of its dialogs (safety, password, save, a chooser).
    Q_PROPERTY(bool occupied READ occupied NOTIFY occupiedChanged)
    Q_PROPERTY(bool hasProgress READ hasProgress NOTIFY hasProgressChanged)
    Q_PROPERTY(double progress READ progressValue NOTIFY progressChanged)         // 0..1, -1 for none
    Q_PROPERTY(QString progressText READ progressText NOTIFY progressTextChanged) // "working" or "38%"
    Q_PROPERTY(bool hasBanner READ hasBanner NOTIFY hasBannerChanged)
    Q_PROPERTY(QString banner READ bannerText NOTIFY bannerChanged)
    // What kind of message the banner holds: "success", "warning" or "error".
    Q_PROPERTY(QString bannerKind READ bannerKindName NOTIFY bannerKindChanged)
    Q_PROPERTY(bool hasResultFolder READ hasResultFolder NOTIFY hasResultFolderChanged)
    Q_PROPERTY(QString resultFolder READ resultFolderText NOTIFY resultFolderChanged)

public:
    // `words` is the window's text table, which the root state changes in place on a language
    // switch; the runner reads it each time it makes a text.
    JobRunner(std::shared_ptr<ArchiveCore> core, DialogHost *dialogs, const Words *words, QObject *parent = nullptr);

    // Runs one job: busy, progress and banner around it, failures into the banner. A second job
    // while one runs is refused, never run beside the first.
    QCoro::Task<> runJob(std::function<QCoro::Task<>()> job);

    // The progress row's cancel button: stops the running engine.
    Q_INVOKABLE void cancel();
    // Asked when the user closes the window. True: close now. False while a job runs: the job
    // is cancelled, the progress row says the window waits, and readyToClose() follows once
    // the engine has stopped and cleaned up (or after a few seconds at most).
    Q_INVOKABLE bool requestClose();
    Q_INVOKABLE void closeBanner();
    Q_INVOKABLE void openResultFolder();

    // What a job reports while it runs and when it ends.
    void setProgress(double fraction);
    // What the progress row says the job does, by its text key, in place of "working" (the
    // percentage follows it once known). Until the job ends.
    void setActivity(const QString &key);
    void setBanner(const QString &text, BannerKind kind = BannerKind::success);
    void setResultFolder(const QString &folder);

    // The window is going: nothing of a job that ends later is shown any more.
    void dispose() { m_alive = false; }

    // Held by a flow for as long as it may show a dialog before its job: the window counts as
    // occupied meanwhile. When the last one goes and no job runs, freed() follows.
    class DialogFlow {
    public:
        explicit DialogFlow(JobRunner *jobs);
        ~DialogFlow();
        DialogFlow(const DialogFlow &) = delete;
        DialogFlow &operator=(const DialogFlow &) = delete;

    private:
        QPointer<JobRunner> m_jobs;
    };

    bool busy() const { return m_busy; }
    bool occupied() const { return m_busy || m_flowsInDialog > 0; }
    const std::optional<double> &progress() const { return m_progress; }
    bool hasProgress() const { return m_progress.has_value(); }
    double progressValue() const { return m_progress.value_or(-1.0); }
    QString progressText() const;
    // A fraction as a whole percentage, halves rounded away from zero: 0.375 gives "38%".
    static QString percentText(double fraction);
    const std::optional<QString> &banner() const { return m_banner; }
    bool hasBanner() const { return m_banner.has_value(); }
    QString bannerText() const { return m_banner.value_or(QString()); }
    BannerKind bannerKind() const { return m_bannerKind; }
    QString bannerKindName() const;
    const std::optional<QString> &resultFolder() const { return m_resultFolder; }
    bool hasResultFolder() const { return m_resultFolder.has_value(); }
    QString resultFolderText() const { return m_resultFolder.value_or(QString()); }

signals:
    void busyChanged();
    void occupiedChanged();
    void hasProgressChanged();
    void progressChanged();
    void progressTextChanged();
    void hasBannerChanged();
    void bannerChanged();
    void bannerKindChanged();
    void hasResultFolderChanged();
    void resultFolderChanged();
    // The window may close now; it asked with requestClose() while a job ran.
    void readyToClose();
    // A job has ended: `finished` when it did all its work, false when it failed or was
    // cancelled. Comes before readyToClose().
    void jobEnded(bool finished);
    // The window was occupied and no longer is: what waited for it (an archive that arrived
    // meanwhile) may go ahead.
    void freed();

private:
    template<typename Change>
    void update(Change &&change);
    QString t(const char *key) const;

    std::shared_ptr<ArchiveCore> m_core;
    DialogHost *m_dialogs;
    const Words *m_words;
    bool m_alive = true;
    bool m_busy = false;
    int m_flowsInDialog = 0;
    std::optional<double> m_progress;
    QString m_activity;
    std::optional<QString> m_banner;
    BannerKind m_bannerKind = BannerKind::success;
    std::optional<QString> m_resultFolder;
    // The user closed the window during a job; it closes once the job has ended.
    bool m_closing = false;
    bool m_closeAllowed = false;
};

} // namespace tessalune
