#pragma once
// How the window's state objects tell the views what changed. A change to a state object's
// fields is applied as one group; the object's properties are read before and after, and the
// NOTIFY signal of each property whose value differs is emitted once. A view therefore
// re-reads exactly what changed, derived values included (a new selection changes canPreview
// and selectedRow too), without each field having to know which properties it feeds.

#include <QList>
#include <QObject>
#include <QVariant>

#include <initializer_list>
#include <utility>

namespace tessalune {

// The values of an object's changeable properties (those with a NOTIFY signal) at one moment.
class PropertySnapshot {
public:
    explicit PropertySnapshot(QObject *object);

    // Emits the NOTIFY signal of every property whose value now differs from the one read at
    // construction; a signal shared by several properties is emitted at most once.
    void announceChanges() const;

private:
    QObject *m_object;
    QList<QVariant> m_values;
};

// Applies `change`, then announces on each of `objects` the properties it changed. The objects
// are read before and after the whole change, so a group of fields announces once.
template<typename Change>
void applyAndAnnounce(std::initializer_list<QObject *> objects, Change &&change)
{
    QList<PropertySnapshot> before;
    before.reserve(qsizetype(objects.size()));
    for (QObject *object : objects)
        before.append(PropertySnapshot(object));
    std::forward<Change>(change)();
    for (const PropertySnapshot &snapshot : std::as_const(before))
        snapshot.announceChanges();
}

} // namespace tessalune
