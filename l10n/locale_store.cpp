#include "l10n/locale_store.h"

#include "l10n/words.h"
#include "platform/atomic_file.h"
#include "platform/platform.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

namespace tessalune {

namespace {

// Runs on the thread pool. Any failure (missing, unreadable, not UTF-8) means "no stored
// language": the file is only a convenience and must never stop the start-up.
std::optional<QString> readCode(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;

    // Stateless, so a truncated sequence at the end also counts as an error.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;

    const QString code = text.trimmed();
    if (!isLanguageCode(code))
        return std::nullopt;
    return code;
}

} // namespace

// Runs on the thread pool; returns an empty string on success, else what went wrong. Errors are
// returned rather than thrown because a thrown exception would cross the thread pool wrapped.
QString LocaleStore::writeNow(const QString &path, const QString &code)
{
    // Replaced whole and synced, so a crash mid-write never leaves a half-written language file.
    return platform::writeFileAtomically(path, code.toUtf8() + '\n');
}

LocaleStore::LocaleStore(QString filePath) : m_file(std::move(filePath)) {}

QString LocaleStore::defaultFile()
{
    const QString folder = platform::joinPath(platform::configurationRoot(), QStringLiteral("TESSALUNE Archive"));
    return platform::joinPath(folder, QStringLiteral("locale.txt"));
}

QCoro::Task<std::optional<QString>> LocaleStore::read() const
{
    const QString path = m_file;
    co_return co_await QtConcurrent::run(readCode, path);
}

QCoro::Task<void> LocaleStore::write(QString code) const
{
    if (!isLanguageCode(code))
        throw std::invalid_argument(
            QStringLiteral("Invalid value for argument \"code\": \"%1\" is not a supported language code.")
                .arg(code)
                .toStdString());
    const QString path = m_file;
    const QString error = co_await QtConcurrent::run(&LocaleStore::writeNow, path, code);
    if (!error.isEmpty())
        throw std::runtime_error(error.toStdString());
}

} // namespace tessalune
