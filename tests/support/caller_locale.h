#pragma once
// Puts this test process under a locale of the test's choosing for one scope, the way a
// caller's shell would, and restores the previous settings afterwards. Every LC_*, LANG and
// LANGUAGE variable is cleared first, so only the given settings are in force; child
// processes started meanwhile inherit exactly those.

#include <QByteArray>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QtGlobal>

#include <initializer_list>
#include <utility>

namespace testsupport {

class CallerLocale {
public:
    explicit CallerLocale(std::initializer_list<std::pair<QByteArray, QByteArray>> settings)
    {
        for (const QString &name : QProcessEnvironment::systemEnvironment().keys()) {
            if (name == QLatin1String("LANG") || name == QLatin1String("LANGUAGE")
                || name.startsWith(QLatin1String("LC_"))) {
                const QByteArray variable = name.toLocal8Bit();
                m_saved.append({variable, qgetenv(variable.constData())});
                qunsetenv(variable.constData());
            }
        }
        for (const auto &[name, value] : settings) {
            qputenv(name.constData(), value);
            m_set.append(name);
        }
    }
    ~CallerLocale()
    {
        for (const QByteArray &name : std::as_const(m_set))
            qunsetenv(name.constData());
        for (const auto &[name, value] : std::as_const(m_saved))
            qputenv(name.constData(), value);
    }
    CallerLocale(const CallerLocale &) = delete;
    CallerLocale &operator=(const CallerLocale &) = delete;

private:
    QList<std::pair<QByteArray, QByteArray>> m_saved;
    QList<QByteArray> m_set;
};

} // namespace testsupport
