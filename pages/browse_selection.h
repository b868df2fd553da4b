#pragma once
// The browse page's selection: the rows chosen among those shown, in the way a file manager
// chooses them. A click chooses one row; Ctrl+click adds or takes away one; Shift+click chooses
// the rows from the last plain or Ctrl click (the anchor) to the one clicked, in the order
// shown; Ctrl+A chooses every row shown. The current row is where the keyboard is: the last row
// clicked or moved to, chosen or not.

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace tessalune::browse {

class Selection {
public:
    // The chosen paths, in the order they were chosen (a range: in the order shown).
    const QStringList &paths() const { return m_paths; }
    // The chosen paths as a set: shared with the rows model, which asks it for every row.
    const QSet<QString> &set() const { return m_set; }
    bool contains(const QString &path) const { return m_set.contains(path); }
    bool isEmpty() const { return m_paths.isEmpty(); }
    qsizetype size() const { return m_paths.size(); }
    const std::optional<QString> &current() const { return m_current; }
    // The one chosen path, when exactly one is chosen.
    std::optional<QString> single() const;

    void clear();
    // A plain click: only `path`, which becomes the anchor and the current row.
    void only(const QString &path);
    // Ctrl+click: `path` in or out; it becomes the anchor and the current row either way.
    void toggle(const QString &path);
    // Shift+click: the rows of `shown` from the anchor to `path`, and nothing else. Without an
    // anchor among the rows shown, the range starts at `path`; the anchor stays for the next.
    void extend(const QStringList &shown, const QString &path);
    // The current row and the anchor move to `path`; what is chosen stays.
    void focus(const QString &path);
    // Ctrl+A: every row shown; the current row stays.
    void all(const QStringList &shown);

    bool operator==(const Selection &other) const = default;

private:
    void add(const QString &path);

    QStringList m_paths;
    QSet<QString> m_set;
    std::optional<QString> m_anchor;
    std::optional<QString> m_current;
};

} // namespace tessalune::browse
