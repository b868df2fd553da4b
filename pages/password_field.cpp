/*
 * Both setters return early on an equal value, so clear() on an already empty and masked field
 * emits nothing and wakes no view.
 */
#include "pages/password_field.h"

namespace tessalune {

PasswordField::PasswordField(QObject *parent) : QObject(parent) {}

void PasswordField::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    emit textChanged();
}

void PasswordField::setShown(bool shown)
{
    if (shown == m_shown)
        return;
    m_shown = shown;
    emit shownChanged();
}

void PasswordField::clear()
{
    setText(QString());
    setShown(false);
}

} // namespace tessalune
