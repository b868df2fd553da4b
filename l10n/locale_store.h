#pragma once
// The small file that remembers the chosen language between runs: "<config>/TESSALUNE Archive/locale.txt".

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>
#include <stdexcept>

namespace tessalune {

class LocaleStore {
public:
    explicit LocaleStore(QString filePath = defaultFile());

    // Path of locale.txt under the per-user configuration folder.
    // Throws platform::ConfigurationUnavailable("Application preferences directory is unavailable.").
    static QString defaultFile();

    const QString &file() const { return m_file; }

    // The stored language code, or nullopt for a missing, unreadable, non-UTF-8 or unknown content.
    QCoro::Task<std::optional<QString>> read() const;

    // Writes the code and a line feed, flushed. Throws std::invalid_argument for a code outside
    // languageCodes() (nothing is written) and std::runtime_error for a file-system failure.
    QCoro::Task<void> write(QString code) const;

    // The same write for a caller already on a worker thread: blocks, and returns an empty
    // string on success or what went wrong. `code` must be a member of languageCodes().
    static QString writeNow(const QString &path, const QString &code);

private:
    QString m_file;
};

} // namespace tessalune
