/*
 * Keeps callbacks under rising ids and calls them from a snapshot, checking each id against the
 * live list just before its turn.
 */
#include "account/change_notifier.h"

#include <algorithm>
#include <utility>

namespace tessalune {

int ChangeNotifier::addListener(Observer observer)
{
    const int id = m_nextObserverId++;
    m_observers.append({id, std::move(observer)});
    return id;
}

void ChangeNotifier::removeListener(int id)
{
    m_observers.removeIf([id](const QPair<int, Observer> &entry) { return entry.first == id; });
}

void ChangeNotifier::dispose()
{
    m_observers.clear();
}

void ChangeNotifier::notify()
{
    // A copy, so the list may change while the observers are called.
    const QList<QPair<int, Observer>> observers = m_observers;
    for (const auto &[id, observer] : observers) {
        // If observer 1 removes observer 2, the snapshot still holds 2 but m_observers does not,
        // so 2 is skipped and 3 still runs.
        const bool stillRegistered = std::any_of(
            m_observers.cbegin(), m_observers.cend(),
            [id = id](const QPair<int, Observer> &entry) { return entry.first == id; });
        if (stillRegistered && observer)
            observer();
    }
}

} // namespace tessalune
