#include "pages/job_runner.h"

#include "pages/dialog_host.h"
#include "pages/property_changes.h"
#include "pages/window_logging.h"

#include <QTimer>

#include <cmath>

namespace tessalune {

JobRunner::JobRunner(std::shared_ptr<ArchiveCore> core, DialogHost *dialogs, const Words *words, QObject *parent)
    : QObject(parent)
    , m_core(std::move(core))
    , m_dialogs(dialogs)
    , m_words(words)
{
}

template<typename Change>
void JobRunner::update(Change &&change)
{
    applyAndAnnounce({this}, std::forward<Change>(change));
}

QString JobRunner::t(const char *key) const
{
    return m_words->get(QString::fromLatin1(key));
}

JobRunner::DialogFlow::DialogFlow(JobRunner *jobs) : m_jobs(jobs)
{
    jobs->update([&] { ++jobs->m_flowsInDialog; });
}

JobRunner::DialogFlow::~DialogFlow()
{
    if (!m_jobs)
        return;
    JobRunner *jobs = m_jobs;
    if (!jobs->m_alive) {
        --jobs->m_flowsInDialog;
        return;
    }
    jobs->update([&] { --jobs->m_flowsInDialog; });
    if (!jobs->occupied())
        emit jobs->freed();
}

QCoro::Task<> JobRunner::runJob(std::function<QCoro::Task<>()> job)
{
    if (!m_alive || m_busy)
        co_return;
    QPointer<JobRunner> self(this);
    update([&] {
        m_busy = true;
        m_progress.reset();
        m_banner.reset();
        m_resultFolder.reset();
    });

    // Only the failure's kind and sentence are kept here; the text is made once it is known
    // that the window is still there.
    std::optional<ArchiveFailure> archiveFailure;
    bool otherFailure = false;
    try {
        co_await job();
    } catch (const ArchiveFailure &failure) {
        qCDebug(windowLog).noquote() << "job failed:" << failureKindName(failure.kind()) << failure.message();
        archiveFailure = failure;
    } catch (const std::exception &error) {
        qCDebug(windowLog) << "job failed:" << error.what();
        otherFailure = true;
    } catch (...) {
        qCDebug(windowLog) << "job failed with an unknown error";
        otherFailure = true;
    }
    if (!self || !m_alive)
        co_return;
    if (archiveFailure || otherFailure) {
        const QString message = archiveFailure ? m_words->failure(*archiveFailure) : t("error");
        // A job the user stopped did not fail: that is said as a warning, not an error.
        const bool cancelled = archiveFailure && archiveFailure->kind() == ArchiveFailure::Kind::cancelled;
        update([&] {
            m_banner = message;
            m_bannerKind = cancelled ? BannerKind::warning : BannerKind::error;
        });
    }

    update([&] {
        m_busy = false;
        m_progress.reset();
        m_activity.clear();
    });
    emit jobEnded(!archiveFailure && !otherFailure);
    if (!self || !m_alive)
        co_return;
    if (m_closing && !m_closeAllowed) {
        m_closeAllowed = true;
        emit readyToClose();
        co_return;
    }
    // A flow still inside its dialogs frees the window when it lets go.
    if (!occupied())
        emit freed();
}

void JobRunner::cancel()
{
    m_core->cancel();
}

bool JobRunner::requestClose()
{
    if (m_closeAllowed || !m_busy)
        return true;
    if (m_closing)
        return false;
    update([&] { m_closing = true; });
    m_core->cancel();
    // An engine that does not react still cannot hold the window open for long.
    QTimer::singleShot(5000, this, [this] {
        if (m_closeAllowed)
            return;
        m_closeAllowed = true;
        emit readyToClose();
    });
    return false;
}

void JobRunner::closeBanner()
{
    // The result folder stays: the next job clears it.
    update([&] { m_banner.reset(); });
}

void JobRunner::openResultFolder()
{
    if (m_resultFolder)
        m_dialogs->openWithDesktop(*m_resultFolder);
}

void JobRunner::setProgress(double fraction)
{
    // The engine repeats a percentage in several pieces of output; only a new value is news.
    if (m_progress == fraction)
        return;
    update([&] { m_progress = fraction; });
}

void JobRunner::setActivity(const QString &key)
{
    update([&] { m_activity = key; });
}

void JobRunner::setBanner(const QString &text, BannerKind kind)
{
    update([&] {
        m_banner = text;
        m_bannerKind = kind;
    });
}

QString JobRunner::bannerKindName() const
{
    switch (m_bannerKind) {
    case BannerKind::warning:
        return QStringLiteral("warning");
    case BannerKind::error:
        return QStringLiteral("error");
    case BannerKind::success:
        break;
    }
    return QStringLiteral("success");
}

void JobRunner::setResultFolder(const QString &folder)
{
    update([&] { m_resultFolder = folder; });
}

QString JobRunner::progressText() const
{
    if (m_closing)
        return t("closingWait");
    const QString activity = m_activity.isEmpty() ? QString() : m_words->get(m_activity);
    if (!m_progress)
        return activity.isEmpty() ? t("working") : activity;
    return activity.isEmpty() ? percentText(*m_progress) : activity + QLatin1Char(' ') + percentText(*m_progress);
}

QString JobRunner::percentText(double fraction)
{
    // llround rounds halves away from zero.
    return QString::number(std::llround(fraction * 100.0)) + QLatin1Char('%');
}

} // namespace tessalune
