#pragma once
// RecentArchives: the archives opened lately, newest first, for the home page. They are kept in
// "recent.json" beside preferences.json, on this computer only: they name files and folders of
// the user, so they are never part of the preferences that an account synchronizes.
//
// The file is written compact: {"recent":["/home/me/a.zip","/home/me/b.7z"]}. Reading never
// writes; a damaged file reads as an empty list and stays until the list changes. File work
// runs on the thread pool, one write after another in the order they were asked for.

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

namespace tessalune {

class RecentArchives {
public:
    // How many archives the list keeps; opening one more lets the oldest go.
    static constexpr qsizetype kLimit = 10;

    // The file beside the preferences: the folder of ArchivePreferences::defaultFile().
    static QString defaultFile(const QString &preferencesFile);

    // An empty list; reads nothing. An empty `file` keeps the list in memory only.
    explicit RecentArchives(QString file);

    const QString &file() const { return m_file; }
    const QStringList &paths() const { return m_paths; }

    // Reads the file; anything that is not a list of texts reads as an empty list. The paths
    // noted before the read finished stay in front.
    QCoro::Task<void> load();
    // Puts `path` in front (moving it there when it is in the list already), lets the oldest go
    // past the limit, and writes the file. Fails with what went wrong writing it.
    QCoro::Task<void> add(QString path);
    // Empties the list and writes the file.
    QCoro::Task<void> clear();

    // The bytes written for the current list.
    QByteArray encode() const;
    // The list in `bytes`, capped; empty for anything that is not {"recent":[texts]}.
    static QStringList decode(const QByteArray &bytes);

private:
    QCoro::Task<void> save();

    QString m_file;
    QStringList m_paths;
};

} // namespace tessalune
