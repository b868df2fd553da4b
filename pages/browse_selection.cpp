/*
 * Chosen paths are kept twice, as a list for their order and as a set for quick lookup, and each
 * change to the choice touches both. New paths enter through add(), except in only(), which sets
 * both to the one path. extend() measures its range from the anchor an earlier call left and keeps
 * that anchor for the next one.
 */
#include "pages/browse_selection.h"

#include <algorithm>

namespace tessalune::browse {

std::optional<QString> Selection::single() const
{
    if (m_paths.size() != 1)
        return std::nullopt;
    return m_paths.first();
}

void Selection::clear()
{
    m_paths.clear();
    m_set.clear();
    m_anchor.reset();
    m_current.reset();
}

void Selection::add(const QString &path)
{
    if (m_set.contains(path))
        return;
    m_set.insert(path);
    m_paths.append(path);
}

void Selection::only(const QString &path)
{
    m_paths = {path};
    m_set = {path};
    m_anchor = path;
    m_current = path;
}

void Selection::toggle(const QString &path)
{
    if (m_set.remove(path))
        m_paths.removeOne(path);
    else
        add(path);
    m_anchor = path;
    m_current = path;
}

void Selection::focus(const QString &path)
{
    m_anchor = path;
    m_current = path;
}

void Selection::extend(const QStringList &shown, const QString &path)
{
    const qsizetype to = shown.indexOf(path);
    if (to < 0)
        return;
    qsizetype from = m_anchor ? shown.indexOf(*m_anchor) : -1;
    if (from < 0) {
        from = to;
        m_anchor = path;
    }
    m_paths.clear();
    m_set.clear();
    // With the anchor at 4 and the click at 1, step is -1 and rows 4, 3, 2, 1 are added. The end
    // is tested after adding, so a range of one row works too.
    const qsizetype step = from <= to ? 1 : -1;
    for (qsizetype i = from;; i += step) {
        add(shown.at(i));
        if (i == to)
            break;
    }
    m_current = path;
}

void Selection::all(const QStringList &shown)
{
    m_paths.clear();
    m_set.clear();
    m_paths.reserve(shown.size());
    m_set.reserve(shown.size());
    for (const QString &path : shown)
        add(path);
    if (!m_anchor && !shown.isEmpty())
        m_anchor = shown.first();
}

} // namespace tessalune::browse
