#include "pages/property_changes.h"

#include <QMetaObject>
#include <QMetaProperty>
#include <QSet>

namespace tessalune {

namespace {

// QObject's own objectName is no state of ours.
int firstOwnProperty()
{
    return QObject::staticMetaObject.propertyCount();
}

QVariant readIfNotified(const QObject *object, const QMetaProperty &property)
{
    // A constant property has nothing to announce; an invalid value stands in for it.
    return property.hasNotifySignal() ? property.read(object) : QVariant();
}

} // namespace

PropertySnapshot::PropertySnapshot(QObject *object) : m_object(object)
{
    const QMetaObject *meta = object->metaObject();
    m_values.reserve(meta->propertyCount() - firstOwnProperty());
    for (int i = firstOwnProperty(); i < meta->propertyCount(); ++i)
        m_values.append(readIfNotified(object, meta->property(i)));
}

void PropertySnapshot::announceChanges() const
{
    const QMetaObject *meta = m_object->metaObject();
    QSet<int> announced;
    for (int i = firstOwnProperty(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (!property.hasNotifySignal() || property.read(m_object) == m_values.at(i - firstOwnProperty()))
            continue;
        const QMetaMethod signal = property.notifySignal();
        if (announced.contains(signal.methodIndex()))
            continue;
        announced.insert(signal.methodIndex());
        // The state objects' NOTIFY signals carry no arguments.
        signal.invoke(m_object, Qt::DirectConnection);
    }
}

} // namespace tessalune
