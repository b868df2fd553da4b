#pragma once
// A change notifier: observers register a callback and are called synchronously, in
// registration order, each time the owner announces a change. An observer may add or remove
// observers (itself included) while being called; one removed during a round is not called.

#include <QList>
#include <QPair>

#include <functional>

namespace tessalune {

class ChangeNotifier {
public:
    using Observer = std::function<void()>;

    int addListener(Observer observer);
    void removeListener(int id);
    // Drops every observer; owners call it at shutdown.
    void dispose();

protected:
    void notify();

private:
    QList<QPair<int, Observer>> m_observers;
    int m_nextObserverId = 1;
};

} // namespace tessalune
