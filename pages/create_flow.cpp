// The create page's choices and the flow behind its start button: the save dialog, then one
// creation job with progress, and the finished archive's path in the banner.

#include "account/archive_preferences.h"
#include "app/app_logging.h"
#include "app/archive_app_state.h"
#include "app/dialog_host.h"
#include "engine/rules/formats.h"

#include <QPointer>

#include <memory>

using namespace tessalune;

namespace {

// The last non-empty segment of a path, whichever separator it uses.
QString lastSegment(const QString &path)
{
    const QStringList segments = QString(path).replace(QLatin1Char('\\'), QLatin1Char('/'))
                                     .split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return segments.isEmpty() ? QString() : segments.last();
}

// A chip's choice is remembered in the background; the chip itself has already changed, and a
// preference that cannot be stored is not worth interrupting the user for.
QCoro::Task<> storeQuietly(std::shared_ptr<ArchivePreferences> preferences, QString key, QString value)
{
    try {
        co_await preferences->set(std::move(key), std::move(value));
    } catch (const std::exception &error) {
        qCDebug(appLog) << "a create choice was not stored:" << error.what();
    } catch (...) {
        qCDebug(appLog) << "a create choice was not stored";
    }
}

} // namespace

QStringList ArchiveAppState::formats()
{
    return formats::creatableFormats();
}

QStringList ArchiveAppState::presets()
{
    return {QStringLiteral("fastest"), QStringLiteral("balanced"), QStringLiteral("smallest"),
            QStringLiteral("longterm")};
}

QString ArchiveAppState::suggestedArchiveName(const QString &source, const QString &format)
{
    // A file keeps its own extension: report.pdf becomes report.pdf.zip.
    return lastSegment(source) + QLatin1Char('.') + format;
}

QString ArchiveAppState::sourceName() const
{
    return _source ? lastSegment(*_source) : QString();
}

bool ArchiveAppState::formatTakesPassword() const
{
    return formats::takesPassword(_format);
}

void ArchiveAppState::chooseSourceFolder()
{
    _chooseSource(true);
}

void ArchiveAppState::chooseSourceFile()
{
    _chooseSource(false);
}

QCoro::Task<> ArchiveAppState::_chooseSource(bool folder)
{
    if (occupied())
        co_return;
    QPointer<ArchiveAppState> self(this);
    const DialogFlow flow(this);
    std::optional<QString> chosen;
    if (folder) {
        const QString confirmText = t(QStringLiteral("source"));
        chosen = co_await m_dialogs->chooseFolder(QString(), confirmText);
    } else {
        chosen = co_await m_dialogs->chooseFile();
    }
    if (!self || !alive() || !chosen)
        co_return;
    update([&] { _source = chosen; });
}

void ArchiveAppState::setFormat(const QString &format)
{
    if (!formats().contains(format))
        return;
    m_formatTouched = true;
    update([&] { _format = format; });
    storeQuietly(_preferences, QStringLiteral("format"), format);
}

void ArchiveAppState::setPreset(const QString &preset)
{
    if (!presets().contains(preset))
        return;
    m_presetTouched = true;
    update([&] { _preset = preset; });
    storeQuietly(_preferences, QStringLiteral("preset"), preset);
}

void ArchiveAppState::create()
{
    _create();
}

QCoro::Task<> ArchiveAppState::_create()
{
    if (!_source || occupied())
        co_return;
    const QString source = *_source;
    QPointer<ArchiveAppState> self(this);
    const DialogFlow flow(this);

    const QString suggestedName = suggestedArchiveName(source, _format);
    const QString confirmText = t(QStringLiteral("save"));
    const std::optional<QString> chosen = co_await m_dialogs->chooseSaveFile(suggestedName, confirmText);
    if (!self || !alive() || !chosen)
        co_return;

    std::function<QCoro::Task<>()> job = [this, self, source, output = *chosen]() -> QCoro::Task<> {
        const std::shared_ptr<ArchiveCore> core = _core;
        // Whatever the field holds is passed on, for every format: a password left over for a
        // tar format is refused by the engine rather than silently dropped.
        const std::optional<QString> password =
            _passwordInput.isEmpty() ? std::nullopt : std::optional<QString>(_passwordInput);
        const QString format = _format;
        const QString preset = _preset;
        // The engine's last figures can dip as it settles its totals; the bar only moves forward.
        auto shown = std::make_shared<double>(0.0);
        ProgressCallback progress = [this, self, shown](double fraction) {
            if (!self || !alive() || fraction < *shown)
                return;
            *shown = fraction;
            setProgressFromJob(fraction);
        };
        co_await core->create(source, output, format, progress, password, preset);
        if (!self || !alive())
            co_return;
        update([&] { _banner = t(QStringLiteral("done")) + QStringLiteral(": ") + output; });
    };
    co_await _work(std::move(job));
}
