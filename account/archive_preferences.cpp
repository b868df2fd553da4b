#include "account/archive_preferences.h"

#include "account/archive_account.h"
#include "account/preferences_document.h"
#include "l10n/locale_store.h"
#include "l10n/words.h"
#include "account/local_file_queue.h"
#include "platform/atomic_file.h"
#include "platform/platform.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QSaveFile>
#include <QStringDecoder>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

namespace tessalune {

using Problem = AccountFailure::Problem;

namespace {

const QString kLanguage = QStringLiteral("language");
const QString kFormat = QStringLiteral("format");
const QString kPreset = QStringLiteral("preset");

const QStringList &formatValues()
{
    static const QStringList values{QStringLiteral("zip"),    QStringLiteral("7z"),     QStringLiteral("tar"),
                                    QStringLiteral("tar.gz"), QStringLiteral("tar.xz"), QStringLiteral("tar.zst")};
    return values;
}

const QStringList &presetValues()
{
    static const QStringList values{QStringLiteral("fastest"), QStringLiteral("balanced"), QStringLiteral("smallest"),
                                    QStringLiteral("longterm")};
    return values;
}

bool isKnownKey(const QString &key)
{
    return key == kLanguage || key == kFormat || key == kPreset;
}

// Exact, case-sensitive membership in the allow-list of `key`.
bool isAllowedValue(const QString &key, const QString &value)
{
    if (key == kLanguage)
        return isLanguageCode(value);
    if (key == kFormat)
        return formatValues().contains(value, Qt::CaseSensitive);
    if (key == kPreset)
        return presetValues().contains(value, Qt::CaseSensitive);
    return false;
}

using preferences_document::ReadOutcome;

// Runs on the thread pool; never throws (an exception would cross the pool wrapped) and never
// writes: a damaged file stays as it is.
ReadOutcome readPreferences(const QString &path)
{
    if (QFileInfo(path).isDir())
        return ReadOutcome();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return ReadOutcome();
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return ReadOutcome();
    return preferences_document::read(bytes);
}

// Runs on the write queue: preferences.json, then locale.txt.
QString writeBoth(const QString &path, const QByteArray &bytes, const QString &localePath, const QString &language)
{
    const QString error = platform::writeFileAtomically(path, bytes);
    if (!error.isEmpty())
        return error;
    return LocaleStore::writeNow(localePath, language);
}

// The folder part of a path, keeping its separators as they are.
QString folderOf(const QString &path)
{
    qsizetype cut = path.lastIndexOf(QLatin1Char('/'));
#ifdef Q_OS_WIN
    cut = std::max(cut, path.lastIndexOf(QLatin1Char('\\')));
#endif
    return cut < 0 ? QString() : path.left(cut);
}

// The members of `values` as a JSON object, in their order.
nlohmann::ordered_json toJson(const PreferenceValues &values)
{
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    for (const auto &member : values.members())
        object[member.first.toStdString()] = member.second.toStdString();
    return object;
}

} // namespace

namespace preferences_document {

ReadOutcome read(const QByteArray &bytes)
{
    ReadOutcome outcome;
    try {
        // Stateless, so a truncated sequence at the end counts as an error too.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        // decode() is lazy: the conversion (and the error check) happens on assignment.
        const QString text = decoder.decode(bytes);
        Q_UNUSED(text);
        if (decoder.hasError())
            return outcome;

        outcome.kind = ReadOutcome::Invalid;
        const nlohmann::ordered_json document = nlohmann::ordered_json::parse(bytes.cbegin(), bytes.cend(), nullptr,
                                                                              /*allow_exceptions=*/false);
        if (document.is_discarded() || !document.is_object())
            return outcome;
        const auto preferences = document.find("preferences");
        if (preferences == document.end())
            return outcome;
        outcome.values = ArchivePreferences::validate(*preferences);
        const auto consent = document.find("syncEnabled");
        outcome.syncEnabled = consent != document.end() && consent->is_boolean() && consent->get<bool>();
        outcome.kind = ReadOutcome::Valid;
    } catch (...) {
        // AccountFailure from validate, or anything unexpected: the file is not usable.
        outcome.kind = ReadOutcome::Invalid;
        outcome.values = PreferenceValues();
        outcome.syncEnabled = false;
    }
    return outcome;
}

} // namespace preferences_document

// --- PreferenceValues ------------------------------------------------------------------------

std::optional<QString> PreferenceValues::value(const QString &key) const
{
    for (const auto &member : m_members) {
        if (member.first == key)
            return member.second;
    }
    return std::nullopt;
}

QString PreferenceValues::value(const QString &key, const QString &fallback) const
{
    return value(key).value_or(fallback);
}

void PreferenceValues::insert(const QString &key, const QString &value)
{
    for (auto &member : m_members) {
        if (member.first == key) {
            member.second = value;
            return;
        }
    }
    m_members.append({key, value});
}

void PreferenceValues::merge(const PreferenceValues &other)
{
    for (const auto &member : other.m_members)
        insert(member.first, member.second);
}

// --- ArchivePreferences ----------------------------------------------------------------------

QString ArchivePreferences::defaultFile()
{
    return folderOf(LocaleStore::defaultFile()) + QStringLiteral("/preferences.json");
}

ArchivePreferences::ArchivePreferences(QString file, const QString &systemLocaleName) : m_file(std::move(file))
{
    values.insert(kLanguage, Words::detectLocale(systemLocaleName));
    values.insert(kFormat, QStringLiteral("zip"));
    values.insert(kPreset, QStringLiteral("balanced"));
}

ArchivePreferences::~ArchivePreferences() = default;

QString ArchivePreferences::localeFile() const
{
    if (m_file.isEmpty())
        return QString();
    return platform::joinPath(QFileInfo(m_file).path(), QStringLiteral("locale.txt"));
}

QCoro::Task<void> ArchivePreferences::load()
{
    if (m_loaded.isRunning()) {
        // A read already under way (started by a set() before the first load) is this load.
        const QFuture<void> loaded = m_loaded;
        co_await loaded;
    } else {
        co_await readStored();
    }
    notify();
}

QCoro::Task<void> ArchivePreferences::readStored()
{
    // Tells a set() or load() that waits when the read is over, on every way out.
    struct ReadFinished {
        QPromise<void> promise;
        ~ReadFinished() { promise.finish(); }
    } reading;
    reading.promise.start();
    m_loaded = reading.promise.future();
    m_readStarted = true;

    if (m_file.isEmpty())
        co_return;
    const QString path = m_file;
    const QString localePath = localeFile();

    // On the write queue: a read after a save sees what that save wrote.
    const ReadOutcome outcome = co_await QtConcurrent::run(&localFileQueue(), readPreferences, path);
    switch (outcome.kind) {
    case ReadOutcome::Valid:
        values.merge(outcome.values);
        syncEnabled = outcome.syncEnabled;
        break;
    case ReadOutcome::Invalid:
        syncStatus = accountTextKey(Problem::syncInvalid);
        break;
    case ReadOutcome::FileSystemError:
        break;
    }

    // The language file, when it names a language, overrides the one in preferences.json.
    // Named, not a temporary: g++ 12 does not keep a temporary alive across the suspension.
    const LocaleStore localeStore(localePath);
    if (const std::optional<QString> code = co_await localeStore.read())
        values.insert(kLanguage, *code);
}

QCoro::Task<void> ArchivePreferences::save()
{
    if (m_file.isEmpty())
        throw platform::ConfigurationUnavailable("Application preferences directory is unavailable.");

    const QString path = m_file;
    const QString localePath = localeFile();
    const QByteArray bytes = encode();
    const QString language = values.value(kLanguage, QString());

    if (!isLanguageCode(language))
        throw std::invalid_argument("The stored language is not a supported language code.");

    const QString error = co_await QtConcurrent::run(&localFileQueue(), writeBoth, path, bytes, localePath, language);
    if (!error.isEmpty())
        throw std::runtime_error(error.toStdString());
    notify();
}

QCoro::Task<void> ArchivePreferences::set(QString key, QString value)
{
    nlohmann::ordered_json pair = nlohmann::ordered_json::object();
    pair[key.toStdString()] = value.toStdString();
    const PreferenceValues validated = validate(pair);
    // The file is read before it is first written, or a value set early would write the
    // defaults over everything stored.
    if (!m_readStarted) {
        co_await readStored();
    } else if (m_loaded.isRunning()) {
        const QFuture<void> loaded = m_loaded;
        co_await loaded;
    }
    values.merge(validated);
    co_await save();
}

QCoro::Task<void> ArchivePreferences::synchronize(ArchiveAccount &account, bool upload)
{
    if (!syncEnabled || !account.signedIn() || syncing)
        co_return;

    syncing = true;
    syncStatus.reset();
    notify();

    try {
        std::optional<nlohmann::ordered_json> body;
        if (upload) {
            // Only what passes the allow-lists ever leaves the machine.
            nlohmann::ordered_json document = nlohmann::ordered_json::object();
            document["preferences"] = toJson(validate(toJson(values)));
            body = std::move(document);
        }
        const QString path = QStringLiteral("/api/account/archive/sync");
        QCoro::Task<nlohmann::ordered_json> exchanging = account.request(path, true, body);
        const nlohmann::ordered_json answer = co_await std::move(exchanging);

        const auto preferences = answer.find("preferences");
        if (preferences == answer.end())
            throw AccountFailure(Problem::syncInvalid);
        // The service has the last word, in both directions.
        values.merge(validate(*preferences));
        QCoro::Task<void> saving = save();
        co_await std::move(saving);
        syncStatus = QStringLiteral("syncDone");
    } catch (...) {
        syncStatus = accountTextKey(Problem::syncUnavailable);
    }

    syncing = false;
    notify();
}

PreferenceValues ArchivePreferences::validate(const nlohmann::ordered_json &input)
{
    if (!input.is_object())
        throw AccountFailure(Problem::syncInvalid);
    for (const auto &member : input.items()) {
        if (!isKnownKey(QString::fromStdString(member.key())))
            throw AccountFailure(Problem::syncInvalid);
    }
    PreferenceValues result;
    for (const auto &member : input.items()) {
        const QString key = QString::fromStdString(member.key());
        if (!member.value().is_string())
            throw AccountFailure(Problem::syncInvalid);
        const QString value = QString::fromStdString(member.value().get_ref<const std::string &>());
        if (!isAllowedValue(key, value))
            throw AccountFailure(Problem::syncInvalid);
        result.insert(key, value);
    }
    return result;
}

QByteArray ArchivePreferences::encode() const
{
    nlohmann::ordered_json preferences = nlohmann::ordered_json::object();
    for (const auto &member : values.members())
        preferences[member.first.toStdString()] = member.second.toStdString();
    nlohmann::ordered_json document = nlohmann::ordered_json::object();
    document["preferences"] = std::move(preferences);
    document["syncEnabled"] = syncEnabled;
    return QByteArray::fromStdString(document.dump());
}

} // namespace tessalune
