// The create page's choices and the flow behind its start button: the save dialog, then one
// creation job with progress, and the finished archive's path in the banner.

#include "pages/create_state.h"

#include "engine/rules/formats.h"
#include "engine/rules/volume_sizes.h"
#include "pages/dialog_host.h"
#include "pages/job_runner.h"
#include "pages/password_field.h"
#include "pages/property_changes.h"
#include "pages/window_logging.h"

#include <QPointer>

#include <memory>

namespace tessalune {

namespace {

// The last non-empty segment of a path, whichever separator it uses.
QString lastSegment(const QString &path)
{
    // A trailing separator leaves an empty part that is skipped: "C:\work\docs\" is split as
    // "C:/work/docs/" and gives "docs". A path of separators alone, such as "/", leaves no parts
    // and gives an empty string.
    const QStringList segments =
        QString(path).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return segments.isEmpty() ? QString() : segments.last();
}

// A chip's choice is remembered in the background; the chip itself has already changed, and a
// preference that cannot be stored is not worth interrupting the user for.
QCoro::Task<> storeQuietly(std::shared_ptr<ArchivePreferences> preferences, QString key, QString value)
{
    try {
        // The setters start this coroutine and don't wait for it, so a failure has to end here.
        // The by-value parameters live in the coroutine's frame, which keeps the preferences
        // object alive during the wait even if the page goes first.
        co_await preferences->set(std::move(key), std::move(value));
    } catch (const std::exception &error) {
        qCDebug(windowLog) << "a create choice was not stored:" << error.what();
    } catch (...) {
        qCDebug(windowLog) << "a create choice was not stored";
    }
}

} // namespace

CreateState::CreateState(PageContext context, QObject *parent) : QObject(parent), m_context(std::move(context))
{
    // Both properties are computed from the runner's occupied state, which changes outside
    // update(), so their signals are emitted here by hand.
    connect(m_context.jobs, &JobRunner::occupiedChanged, this, [this] {
        emit canCreateChanged();
        emit canChooseSourceChanged();
    });
}

// The template's body is in this source file, so a call from another source file would not link.
template<typename Change>
void CreateState::update(Change &&change)
{
    applyAndAnnounce({this}, std::forward<Change>(change));
}

QString CreateState::t(const char *key) const
{
    return m_context.words->get(QString::fromLatin1(key));
}

bool CreateState::occupied() const
{
    return m_context.jobs->occupied();
}

QStringList CreateState::formats()
{
    return formats::creatableFormats();
}

QStringList CreateState::presets()
{
    return {QStringLiteral("fastest"), QStringLiteral("balanced"), QStringLiteral("smallest"),
            QStringLiteral("longterm")};
}

QString CreateState::suggestedArchiveName(const QString &source, const QString &format)
{
    // A file keeps its own extension: report.pdf becomes report.pdf.zip.
    return lastSegment(source) + QLatin1Char('.') + format;
}

QString CreateState::sourceName() const
{
    return m_source ? lastSegment(*m_source) : QString();
}

bool CreateState::canCreate() const
{
    return !occupied() && m_source.has_value();
}

bool CreateState::canChooseSource() const
{
    return !occupied();
}

bool CreateState::formatTakesPassword() const
{
    return formats::takesPassword(m_format);
}

void CreateState::setSource(const QString &path)
{
    update([&] {
        m_source = path;
        m_moreSources.clear();
    });
}

void CreateState::setSources(const QStringList &paths)
{
    if (paths.isEmpty())
        return;
    update([&] {
        m_source = paths.first();
        m_moreSources.clear();
        // Repeats are dropped by exact text: {a, b, a, b} leaves a as the source and b as the one
        // further entry, while "/x/a" and "/x/a/" count as two.
        for (const QString &path : paths.mid(1)) {
            if (path != *m_source && !m_moreSources.contains(path))
                m_moreSources << path;
        }
    });
}

void CreateState::addSources(const QStringList &paths)
{
    // Starting from the present list keeps the first source in front, and with it the suggested
    // archive name. With no source yet, the first added path takes that place.
    QStringList all = sources();
    for (const QString &path : paths) {
        if (!all.contains(path))
            all << path;
    }
    setSources(all);
}

QStringList CreateState::sources() const
{
    // The source comes first, then the others in the order they were added; removeSource relies on
    // this, index 0 being m_source.
    return m_source ? QStringList{*m_source} + m_moreSources : QStringList();
}

void CreateState::removeSource(int index)
{
    QStringList all = sources();
    if (index < 0 || index >= all.size())
        return;
    all.removeAt(index);
    // setSources ignores an empty list, so taking away the last entry has to clear the fields
    // directly. Removing index 0 of {a, b, c} goes through setSources instead and makes b the
    // source.
    if (all.isEmpty()) {
        update([&] {
            m_source.reset();
            m_moreSources.clear();
        });
        return;
    }
    setSources(all);
}

void CreateState::addSourceFiles()
{
    addSourcesFlow(false);
}

void CreateState::addSourceFolder()
{
    addSourcesFlow(true);
}

QCoro::Task<> CreateState::addSourcesFlow(bool folder)
{
    if (occupied())
        co_return;
    QPointer<CreateState> self(this);
    const JobRunner::DialogFlow flow(m_context.jobs);
    std::optional<QStringList> chosen;
    if (folder) {
        const QString confirmText = t("addFolder");
        const std::optional<QString> one = co_await m_context.dialogs->chooseFolder(QString(), confirmText);
        if (one)
            chosen = QStringList{*one};
    } else {
        chosen = co_await m_context.dialogs->chooseFiles();
    }
    // The page may have been destroyed while the dialog was open, so self is tested before alive()
    // touches a member. An empty choice leaves the list as it was.
    if (!self || !alive() || !chosen)
        co_return;
    addSources(*chosen);
}

QStringList CreateState::volumeChoices() const
{
    // m_volumeIndex stores the position in this list: 0 for no split, 1 to 3 for the fixed sizes,
    // 4 for the typed one. The limit in setVolumeIndex and the cases in volumeBytes depend on this
    // order.
    return {t("volumeNone"), QStringLiteral("100 MB"), QStringLiteral("700 MB"), QStringLiteral("4 GB"),
            t("volumeCustom")};
}

bool CreateState::canSplit() const
{
    return m_format == QLatin1String("zip") || m_format == QLatin1String("7z");
}

void CreateState::setVolumeIndex(int index)
{
    if (index < 0 || index > 4)
        return;
    update([&] { m_volumeIndex = index; });
}

void CreateState::setCustomVolume(const QString &text)
{
    // The text is kept unparsed, so a half-typed size is no error; volumeBytes parses it when the
    // job starts.
    update([&] { m_customVolume = text; });
}

std::optional<qint64> CreateState::volumeBytes() const
{
    // A volume choice survives a change to a format that cannot be split: it is ignored here and
    // counts again once zip or 7z is chosen.
    if (!canSplit() || m_volumeIndex == 0)
        return std::nullopt;
    // Position 0 has no entry in the presets, hence the shift by one: index 2, shown as 700 MB,
    // reads entry 1.
    if (m_volumeIndex <= 3)
        return volume_sizes::presets().at(m_volumeIndex - 1).bytes;
    const std::optional<qint64> custom = volume_sizes::parse(m_customVolume);
    // Returning nullopt here would mean an unsplit archive, so text that cannot be parsed throws
    // instead.
    if (!custom)
        throw ArchiveFailure(ArchiveFailure::Kind::unsupported, QStringLiteral("The volume size is not understood."));
    return custom;
}

void CreateState::applyChoices(const QString &format, const QString &preset)
{
    // Unlike setFormat and setPreset, this neither sets the touched flags nor stores the values,
    // and it does not check them against the offered lists.
    update([&] {
        m_format = format;
        m_preset = preset;
    });
}

void CreateState::chooseSourceFolder()
{
    chooseSourceFlow(true);
}

void CreateState::chooseSourceFile()
{
    chooseSourceFlow(false);
}

QCoro::Task<> CreateState::chooseSourceFlow(bool folder)
{
    if (occupied())
        co_return;
    QPointer<CreateState> self(this);
    const JobRunner::DialogFlow flow(m_context.jobs);
    std::optional<QString> chosen;
    if (folder) {
        const QString confirmText = t("source");
        chosen = co_await m_context.dialogs->chooseFolder(QString(), confirmText);
    } else {
        chosen = co_await m_context.dialogs->chooseFile();
    }
    if (!self || !alive() || !chosen)
        co_return;
    update([&] { m_source = chosen; });
}

void CreateState::setFormat(const QString &format)
{
    if (!formats().contains(format))
        return;
    m_formatTouched = true;
    update([&] { m_format = format; });
    storeQuietly(m_context.preferences, QStringLiteral("format"), format);
}

void CreateState::setPreset(const QString &preset)
{
    if (!presets().contains(preset))
        return;
    m_presetTouched = true;
    update([&] { m_preset = preset; });
    storeQuietly(m_context.preferences, QStringLiteral("preset"), preset);
}

void CreateState::create()
{
    createFlow();
}

QCoro::Task<> CreateState::createFlow()
{
    if (!m_source || occupied())
        co_return;
    const QString source = *m_source;
    // The sources are copied before the save dialog opens, so later changes to the list don't
    // reach this archive. Password, format, preset and volume size are read when the job starts.
    const QStringList sources = this->sources();
    QPointer<CreateState> self(this);
    const JobRunner::DialogFlow flow(m_context.jobs);

    const QString suggestedName = suggestedArchiveName(source, m_format);
    const QString confirmText = t("save");
    const std::optional<QString> chosen = co_await m_context.dialogs->chooseSaveFile(suggestedName, confirmText);
    if (!self || !alive() || !chosen)
        co_return;

    // The captures belong to the lambda object, not to the coroutine it starts, so the function
    // must stay alive until its task has finished.
    std::function<QCoro::Task<>()> job = [this, self, sources, output = *chosen]() -> QCoro::Task<> {
        // This local copy keeps the engine alive across the wait below, even if the page is
        // destroyed meanwhile.
        const std::shared_ptr<ArchiveCore> core = m_context.core;
        // Whatever the field holds is passed on, for every format: a password left over for a
        // tar format is refused by the engine rather than silently dropped.
        const QString typed = m_context.password->text();
        const std::optional<QString> password = typed.isEmpty() ? std::nullopt : std::optional<QString>(typed);
        const QString format = m_format;
        const QString preset = m_preset;
        // The engine's last figures can dip as it settles its totals; the bar only moves forward.
        auto shown = std::make_shared<double>(0.0);
        const QPointer<JobRunner> jobs(m_context.jobs);
        ProgressCallback progress = [self, jobs, shown](double fraction) {
            // Reports of 0.98, 0.95 and 1.0 show 0.98 and then 1.0. The mark is shared, so copies
            // of the callback compare against the same figure.
            if (!self || !self->alive() || !jobs || fraction < *shown)
                return;
            *shown = fraction;
            jobs->setProgress(fraction);
        };
        // Worked out before the engine is called, so a size that cannot be parsed ends the job
        // before creation begins.
        const std::optional<qint64> volumeBytes = this->volumeBytes();
        co_await core->createFromMany(sources, output, format, progress, password, preset, volumeBytes);
        if (!self || !alive())
            co_return;
        m_context.jobs->setBanner(t("done") + QStringLiteral(": ") + output);
    };
    co_await m_context.jobs->runJob(std::move(job));
}

} // namespace tessalune
