/*
 * Holds a short list of paths in memory and mirrors it to a JSON file. add() and clear() change
 * the list first and then write the whole of it through save(), so the change stays in memory even
 * when the write throws. load() places what the file holds behind the paths already in the list.
 */
#include "account/recent_archives.h"

#include "account/local_file_queue.h"
#include "platform/atomic_file.h"

#include <QCoro/QCoroFuture>
#include <QFile>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace tessalune {

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

} // namespace

QString RecentArchives::defaultFile(const QString &preferencesFile)
{
    if (preferencesFile.isEmpty())
        return QString();
    // The cut keeps the slash: "/a/preferences.json" gives "/a/recent.json", and a bare file name
    // gives "recent.json".
    const qsizetype cut = preferencesFile.lastIndexOf(QLatin1Char('/'));
    return (cut < 0 ? QString() : preferencesFile.left(cut + 1)) + QStringLiteral("recent.json");
}

RecentArchives::RecentArchives(QString file) : m_file(std::move(file)) {}

QByteArray RecentArchives::encode() const
{
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const QString &path : m_paths)
        list.push_back(path.toStdString());
    nlohmann::ordered_json document = nlohmann::ordered_json::object();
    document["recent"] = list;
    return QByteArray::fromStdString(document.dump());
}

QStringList RecentArchives::decode(const QByteArray &bytes)
{
    QStringList paths;
    // Malformed UTF-8 and anything outside the expected shape read as nothing at all.
    const nlohmann::ordered_json document = nlohmann::ordered_json::parse(bytes.constBegin(), bytes.constEnd(), nullptr,
                                                                          false);
    // A failed parse yields a discarded value, which is not an object. contains() must come before
    // the lookup, because operator[] on a const document requires the key to exist.
    if (!document.is_object() || !document.contains("recent") || !document["recent"].is_array())
        return paths;
    for (const nlohmann::ordered_json &item : document["recent"]) {
        // One entry that is not text drops the paths already collected too.
        if (!item.is_string())
            return QStringList();
        const QString path = QString::fromStdString(item.get<std::string>());
        if (path.isEmpty() || paths.contains(path))
            continue;
        paths.append(path);
        if (paths.size() == kLimit)
            break;
    }
    return paths;
}

QCoro::Task<void> RecentArchives::load()
{
    if (m_file.isEmpty())
        co_return;
    // Named before the co_await, pool work a plain function (g++ 12, engine/support/async.h).
    QFuture<QByteArray> reading = QtConcurrent::run(readAll, m_file);
    const QByteArray bytes = co_await reading;
    QStringList stored = decode(bytes);
    // What was opened while the file was read is newer than anything in it.
    for (auto it = m_paths.crbegin(); it != m_paths.crend(); ++it) {
        // Walking backwards keeps the order: with c, a in memory and a, b in the file, a is moved
        // to the front first, then c, giving c, a, b.
        stored.removeAll(*it);
        stored.prepend(*it);
    }
    m_paths = stored.mid(0, kLimit);
}

QCoro::Task<void> RecentArchives::add(QString path)
{
    if (path.isEmpty())
        co_return;
    m_paths.removeAll(path);
    m_paths.prepend(path);
    if (m_paths.size() > kLimit)
        m_paths.resize(kLimit);
    QCoro::Task<void> saving = save();
    co_await std::move(saving);
}

QCoro::Task<void> RecentArchives::clear()
{
    m_paths.clear();
    QCoro::Task<void> saving = save();
    co_await std::move(saving);
}

// encode() runs before the work is queued, so each write carries the list as it stood at that
// call, whatever changes while it waits.
QCoro::Task<void> RecentArchives::save()
{
    if (m_file.isEmpty())
        co_return;
    // Named before the co_await, pool work a plain function (g++ 12, engine/support/async.h).
    QFuture<QString> writing = QtConcurrent::run(&localFileQueue(), platform::writeFileAtomically, m_file, encode());
    const QString error = co_await writing;
    if (!error.isEmpty())
        throw std::runtime_error(error.toStdString());
}

} // namespace tessalune
