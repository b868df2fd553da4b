#pragma once
// The account subsystem's error value: one text key of the account table ("syncInvalid",
// "accountUnavailable", ...). Callers show t(key) in the current language, never a raw message.

#include <QString>

#include <exception>
#include <string>

class AccountFailure : public std::exception {
public:
    explicit AccountFailure(QString key)
        : m_key(std::move(key))
        , m_what(m_key.toStdString())
    {
    }

    const QString &key() const { return m_key; }
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    QString m_key;
    std::string m_what;
};
