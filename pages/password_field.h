#pragma once
// PasswordField: the one password input of the window, shared by the password dialog (the
// browse page's flows ask through it) and the create page's password field. Masked unless the
// user shows it with the eye button.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace tessalune {

class PasswordField : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The password field is made by the root state.")

    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    // Whether the text shows in the clear.
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)

public:
    explicit PasswordField(QObject *parent = nullptr);

    const QString &text() const { return m_text; }
    bool shown() const { return m_shown; }
    void setText(const QString &text);
    void setShown(bool shown);
    Q_INVOKABLE void toggleShown() { setShown(!m_shown); }
    // Empty and masked again: before the password dialog asks, and when the window goes.
    void clear();

signals:
    void textChanged();
    void shownChanged();

private:
    QString m_text;
    bool m_shown = false;
};

} // namespace tessalune
