#include "app/accessible_items.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QWindow>

namespace tessalune {

namespace {

// Set when the application goes: Qt then deletes every description it holds, in no set order.
bool closing = false;

// Qt Quick's description of the window or of one item, corrected: hidden items (pages not
// shown, closed dialogs) are left out of the children, and an item says when it is disabled,
// which role the view declared, and a password field's name.
class WindowItem : public QAccessibleInterface {
public:
    WindowItem(QObject *object, QQuickItem *item, QAccessibleInterface *inner)
        : m_object(object)
        , m_item(item)
        , m_inner(inner)
        , m_innerId(QAccessible::uniqueId(inner))
    {
    }
    // The inner description is registered with Qt under the same object; it goes with this one,
    // except when the application goes and Qt deletes both itself.
    ~WindowItem() override
    {
        if (!closing)
            QAccessible::deleteAccessibleInterface(m_innerId);
    }

    bool isValid() const override { return m_inner->isValid(); }
    // Asked also while Qt deletes its descriptions, when the inner one may be gone already.
    QObject *object() const override { return m_object; }
    QWindow *window() const override { return m_inner->window(); }
    QList<QPair<QAccessibleInterface *, QAccessible::Relation>>
    relations(QAccessible::Relation match = QAccessible::AllRelations) const override
    {
        return m_inner->relations(match);
    }
    QAccessibleInterface *focusChild() const override { return m_inner->focusChild(); }
    QAccessibleInterface *childAt(int x, int y) const override { return m_inner->childAt(x, y); }
    QAccessibleInterface *parent() const override { return m_inner->parent(); }
    QAccessibleInterface *child(int index) const override { return shownChildren().value(index); }
    int childCount() const override { return int(shownChildren().size()); }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        const QList<QAccessibleInterface *> shown = shownChildren();
        for (qsizetype i = 0; i < shown.size(); ++i) {
            if (child && shown.at(i)->object() == child->object())
                return int(i);
        }
        return -1;
    }
    QString text(QAccessible::Text t) const override
    {
        const QString text = m_inner->text(t);
        if (t != QAccessible::Name || !text.isEmpty() || !m_item)
            return text;
        // Qt Quick withholds the name of a password field (so that a name made from the typed
        // text never leaks); such a field states its name in its own `accessibleName`.
        return m_item->property("accessibleName").toString();
    }
    void setText(QAccessible::Text t, const QString &text) override { m_inner->setText(t, text); }
    QRect rect() const override { return m_inner->rect(); }
    // The role the view declares (Accessible.role); Qt Quick reports the role of the control's
    // type instead (a chip would be a plain button). A control also sets its type's role on the
    // attached object when assistive technology starts; views that declare another one set it
    // back (Accessible.onRoleChanged).
    QAccessible::Role role() const override
    {
        if (const QObject *declared = attached()) {
            const int role = declared->property("role").toInt();
            if (role != QAccessible::NoRole)
                return QAccessible::Role(role);
        }
        return m_inner->role();
    }
    QColor foregroundColor() const override { return m_inner->foregroundColor(); }
    QColor backgroundColor() const override { return m_inner->backgroundColor(); }
    void *interface_cast(QAccessible::InterfaceType type) override { return m_inner->interface_cast(type); }

    QAccessible::State state() const override
    {
        QAccessible::State state = m_inner->state();
        if (m_item && !m_item->isEnabled()) {
            state.disabled = true;
            state.focusable = false;
        }
        return state;
    }

private:
    // Qt Quick lists hidden items too, only marked invisible; they are left out here.
    QList<QAccessibleInterface *> shownChildren() const
    {
        QList<QAccessibleInterface *> shown;
        const int count = m_inner->childCount();
        for (int i = 0; i < count; ++i) {
            QAccessibleInterface *child = m_inner->child(i);
            if (!child)
                continue;
            const auto *item = qobject_cast<const QQuickItem *>(child->object());
            if (item && !item->isVisible())
                continue;
            shown.append(child);
        }
        return shown;
    }

    // The item's Accessible attached object, which holds what the view declared.
    const QObject *attached() const
    {
        if (!m_item)
            return nullptr;
        for (const QObject *child : m_item->children()) {
            if (child->inherits("QQuickAccessibleAttached"))
                return child;
        }
        return nullptr;
    }

    QPointer<QObject> m_object;
    QPointer<QQuickItem> m_item;
    QAccessibleInterface *m_inner;
    QAccessible::Id m_innerId;
};

// Asked first for every object (a factory installed later is asked before earlier ones). For a
// Qt Quick window or item it lets Qt Quick describe the object, with this factory out of the
// way, then wraps that.
QAccessibleInterface *describe(const QString &className, QObject *object)
{
    auto *item = qobject_cast<QQuickItem *>(object);
    const bool window = qobject_cast<QQuickWindow *>(object) != nullptr;
    // Only once per object, for its own class; Qt asks again for each base class.
    if ((!item && !window) || className != QLatin1String(object->metaObject()->className()))
        return nullptr;
    QAccessible::removeFactory(describe);
    QAccessibleInterface *inner = QAccessible::queryAccessibleInterface(object);
    QAccessible::installFactory(describe);
    if (!inner)
        return nullptr;
    // Qt's store of descriptions exists by now; a routine added after its own runs before it
    // deletes them at the end.
    static const bool watching = [] {
        qAddPostRoutine([] { closing = true; });
        return true;
    }();
    Q_UNUSED(watching);
    return new WindowItem(object, item, inner);
}

} // namespace

void installAccessibleItems()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(describe);
}

} // namespace tessalune
