#include "account/account_service.h"

#include "account/account_logging.h"

#include <QFile>
#include <QHostAddress>
#include <QRegularExpression>
#include <QUrl>

namespace tessalune {

namespace {

// Reads a PEM file of one or more certificates; empty when it cannot be read or holds none.
QList<QSslCertificate> certificatesFrom(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QSslCertificate::fromData(file.readAll(), QSsl::Pem);
}

} // namespace

QString AccountServiceSettings::builtInBaseUrl()
{
    return QStringLiteral("https://account.tessalune.net");
}

AccountServiceSettings AccountServiceSettings::fromEnvironment()
{
    AccountServiceSettings settings;
    settings.baseUrl = builtInBaseUrl();

    const QString url = qEnvironmentVariable("TESSALUNE_ACCOUNT_URL");
    if (!url.isEmpty()) {
        if (isHttpsOrigin(url))
            settings.baseUrl = url;
        else
            qCWarning(accountLog) << "TESSALUNE_ACCOUNT_URL is not an https origin; using the built-in service";
    }

    const QString authority = qEnvironmentVariable("TESSALUNE_ACCOUNT_CA");
    if (!authority.isEmpty()) {
        // An extra trust anchor is only ever for a service on this machine: it must not be able
        // to vouch for the real service or anything else on the network.
        if (!isLoopback(settings.baseUrl)) {
            qCWarning(accountLog) << "TESSALUNE_ACCOUNT_CA ignored: the service address is not a loopback address";
        } else {
            settings.extraCertificates = certificatesFrom(authority);
            if (settings.extraCertificates.isEmpty())
                qCWarning(accountLog) << "TESSALUNE_ACCOUNT_CA holds no readable PEM certificate";
        }
    }
    return settings;
}

bool AccountServiceSettings::isHttpsOrigin(const QString &text)
{
    // Written out rather than left to QUrl, which accepts (and quietly normalises) far more: an
    // empty port, a bare "?" or "#", user info, a trailing slash.
    static const QRegularExpression shape(
        QStringLiteral("^https://(\\[[0-9A-Fa-f:.]+\\]|[A-Za-z0-9](?:[A-Za-z0-9.-]*[A-Za-z0-9])?)(?::([0-9]{1,5}))?$"));
    const QRegularExpressionMatch match = shape.match(text);
    if (!match.hasMatch())
        return false;
    if (match.hasCaptured(2) && match.captured(2).toInt() > 65535)
        return false;
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

bool AccountServiceSettings::isLoopback(const QString &origin)
{
    const QString host = QUrl(origin, QUrl::StrictMode).host();
    if (host.isEmpty())
        return false;
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

QString AccountServiceSettings::host() const
{
    return QUrl(baseUrl, QUrl::StrictMode).host();
}

} // namespace tessalune
