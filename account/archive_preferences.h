#pragma once
// ArchivePreferences: the three preferences that outlive a run (language, default format and
// default preset of the create page), kept in "<config>/TESSALUNE Archive/preferences.json",
// with the language also in locale.txt beside it.
//
// The file is written compact with its members in a fixed order:
//   {"preferences":{"language":"fr","format":"7z","preset":"balanced"},"syncEnabled":false}
// Every write goes to a temporary file beside it that is flushed and then renamed over the old
// one, so a crash or a full disk never leaves half a file. Reading never writes: a damaged file
// stays as it is until the user changes a preference.
//
// File work runs on the thread pool; everything else, observers included, on the caller's thread.

#include "account/change_notifier.h"

#include "failures/account_failure.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPair>
#include <QFuture>
#include <QString>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

namespace tessalune {

class ArchiveAccount;

// An insertion-ordered map from text to text: the order is the order written to disk.
class PreferenceValues {
public:
    std::optional<QString> value(const QString &key) const;
    QString value(const QString &key, const QString &fallback) const;
    // Replaces the value of a present key in place; appends a new key at the end.
    void insert(const QString &key, const QString &value);
    // Inserts every member of `other`, in its order.
    void merge(const PreferenceValues &other);
    const QList<QPair<QString, QString>> &members() const { return m_members; }
    qsizetype size() const { return m_members.size(); }
    bool isEmpty() const { return m_members.isEmpty(); }
    bool operator==(const PreferenceValues &other) const = default;

private:
    QList<QPair<QString, QString>> m_members;
};

class ArchivePreferences : public ChangeNotifier {
public:
    // Where preferences.json lives: the folder of LocaleStore::defaultFile() + "/preferences.json".
    // Throws platform::ConfigurationUnavailable when the per-user configuration root is unusable.
    static QString defaultFile();

    // Defaults only; reads nothing. `file` is the path of preferences.json; locale.txt is the
    // file of that name in the same folder. An empty `file` means the configuration folder is
    // unusable: load() keeps the defaults and save() throws platform::ConfigurationUnavailable.
    // `systemLocaleName` seeds the default language (through detectLocale).
    explicit ArchivePreferences(QString file, const QString &systemLocaleName);
    ~ArchivePreferences();
    ArchivePreferences(const ArchivePreferences &) = delete;
    ArchivePreferences &operator=(const ArchivePreferences &) = delete;

    const QString &file() const { return m_file; }
    QString localeFile() const;

    // The preferences: "language", "format", "preset" (in this order by default).
    PreferenceValues values;
    // The user's consent to sync; written directly by the account panel, which then calls save().
    bool syncEnabled = false;
    // A sync exchange is running (set by synchronize, which arrives with the account).
    bool syncing = false;
    // Outcome of the last load or sync: "syncInvalid", "syncDone", "syncUnavailable", or none.
    std::optional<QString> syncStatus;

    // Reads preferences.json and locale.txt, merges what is valid, notifies observers.
    // Never fails and never writes. While a read runs, it waits for that one instead.
    QCoro::Task<void> load();
    // Writes preferences.json (atomically, flushed) and locale.txt, then notifies observers.
    // Fails with the file-system error; observers are then not notified.
    QCoro::Task<void> save();
    // Validates the pair (AccountFailure syncInvalid when outside the allowed values; then
    // nothing changes), stores it in `values` and saves. The file is never written before it
    // was read: a set() before any load reads it first (without notifying), one during a load
    // waits for it; either way the new value wins over the one read.
    QCoro::Task<void> set(QString key, QString value);

    // Uploads the local preferences (`upload` true) or fetches the account's (false), and adopts
    // what the service answers: the service has the last word in both directions. Does nothing
    // without consent, while signed out or while a sync runs. Never fails: the outcome is
    // `syncStatus` ("syncDone" or "syncUnavailable"). `account` must outlive the call.
    QCoro::Task<void> synchronize(ArchiveAccount &account, bool upload);

    // Checks any decoded JSON value against the allow-lists and returns its members in order.
    // Throws AccountFailure (syncInvalid).
    static PreferenceValues validate(const nlohmann::ordered_json &input);

    // The exact bytes save() writes for the current values and consent.
    QByteArray encode() const;

private:
    // Reads both files and merges what is valid into `values`; notifies nobody.
    QCoro::Task<void> readStored();

    QString m_file;
    // Finished when the last read has; set() and load() wait on it.
    QFuture<void> m_loaded;
    bool m_readStarted = false;
};

} // namespace tessalune
