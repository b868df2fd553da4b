/*
 * Finds out whether the desktop prefers dark or light, and picks interface fonts for a language.
 * The watcher asks Qt first where the Qt version offers the hint, then the registry on Windows or
 * the settings portal over D-Bus on Linux, with GTK's settings as the last resort. Each source is
 * reduced to a ColorScheme and passes through set(), which signals changes only. The portal
 * answers later through the event loop, so on Linux the scheme may be settled only after the
 * constructor has returned.
 */
#include "platform/appearance.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QSettings>
#include <QStandardPaths>
#include <QtGlobal>

#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
#include <QStyleHints>
#endif

#if defined(Q_OS_LINUX)
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#endif

namespace platform {

// The portal's 0, no preference, and any number it may add later become unknown, which sends the
// first read on to GTK.
ColorScheme colorSchemeFromPortal(uint value)
{
    switch (value) {
    case 1:
        return ColorScheme::dark;
    case 2:
        return ColorScheme::light;
    default:
        return ColorScheme::unknown;
    }
}

ColorScheme colorSchemeFromGtk(const QString &settingsText, const QString &gtkThemeVariable)
{
    // GTK_THEME is "Name" or "Name:variant"; it wins over the settings file, as it does in GTK.
    const QString variable = gtkThemeVariable.trimmed().toLower();
    // A variable that is set settles the matter without a look at the file: "Adwaita:dark" and
    // "Yaru-dark" give dark, plain "Adwaita" gives light.
    if (!variable.isEmpty())
        return variable.endsWith(QLatin1String(":dark")) || variable.endsWith(QLatin1String("-dark"))
                   ? ColorScheme::dark
                   : ColorScheme::light;

    ColorScheme scheme = ColorScheme::unknown;
    bool inSettings = false;
    for (const QString &raw : settingsText.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Each group header sets the flag anew, so the same keys under another group are
            // ignored.
            inSettings = line.compare(QLatin1String("[Settings]"), Qt::CaseInsensitive) == 0;
            continue;
        }
        // Splits at the first equals sign, so a value may contain further ones; -1 marks a line
        // without a key.
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (!inSettings || equals < 0 || line.startsWith(QLatin1Char('#')))
            continue;
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed().toLower();
        if (key == QLatin1String("gtk-application-prefer-dark-theme")) {
            if (value == QLatin1String("1") || value == QLatin1String("true"))
                return ColorScheme::dark;
            // Light is only remembered while dark returns at once, because a later line may still
            // name a dark theme: a preference of 0 followed by the theme name "Adwaita-dark" gives
            // dark.
            if (value == QLatin1String("0") || value == QLatin1String("false"))
                scheme = ColorScheme::light;
        } else if (key == QLatin1String("gtk-theme-name") && value.endsWith(QLatin1String("-dark"))) {
            return ColorScheme::dark;
        }
    }
    return scheme;
}

#if defined(Q_OS_LINUX)
namespace {
const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kPortalSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kColorScheme = QStringLiteral("color-scheme");

// A portal value arrives as a variant inside a variant (Read) or as one variant (the signal).
uint portalNumber(QVariant value)
{
    // Unwraps however many layers there are. A value that is no number then reads as 0, which
    // colorSchemeFromPortal() turns into unknown.
    while (value.metaType() == QMetaType::fromType<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value.toUInt();
}
} // namespace

// Receives the portal's change signal, whose value QtDBus hands over as a QDBusVariant.
class PortalSettingsListener : public QObject {
    Q_OBJECT
public:
    explicit PortalSettingsListener(ColorSchemeWatcher *watcher) : QObject(watcher) {}

signals:
    void colorSchemeChanged(uint value);

public slots:
    void settingChanged(const QString &group, const QString &key, const QDBusVariant &value)
    {
        // The portal sends this signal for its other settings too, so both group and key must
        // match.
        if (group == kAppearance && key == kColorScheme)
            emit colorSchemeChanged(portalNumber(QVariant::fromValue(value)));
    }
};
#endif

ColorSchemeWatcher::ColorSchemeWatcher(QObject *parent) : QObject(parent)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    // Style hints belong to a GUI application; under a plain QCoreApplication the cast gives null
    // and the platform's own sources are asked instead.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        const auto fromQt = [](Qt::ColorScheme scheme) {
            return scheme == Qt::ColorScheme::Dark    ? ColorScheme::dark
                   : scheme == Qt::ColorScheme::Light ? ColorScheme::light
                                                      : ColorScheme::unknown;
        };
        QStyleHints *hints = QGuiApplication::styleHints();
        connect(hints, &QStyleHints::colorSchemeChanged, this,
                [this, fromQt](Qt::ColorScheme scheme) { set(fromQt(scheme)); });
        set(fromQt(hints->colorScheme()));
        // A known scheme from Qt makes the other sources needless. When it is unknown the
        // connection above stays, so a later change reported by Qt still arrives.
        if (m_scheme != ColorScheme::unknown)
            return;
    }
#endif
#if defined(Q_OS_WIN)
    // 0 asks programs for dark windows, 1 for light ones; missing on systems before Windows 10.
    const QSettings personalize(
        QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize"),
        QSettings::NativeFormat);
    const QVariant light = personalize.value(QStringLiteral("AppsUseLightTheme"));
    // A missing value leaves the scheme untouched instead of being read as 0, which would mean
    // dark.
    if (light.isValid())
        set(light.toInt() == 0 ? ColorScheme::dark : ColorScheme::light);
#elif defined(Q_OS_LINUX)
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        readGtk();
        return;
    }
    auto *listener = new PortalSettingsListener(this);
    connect(listener, &PortalSettingsListener::colorSchemeChanged, this,
            [this](uint value) { set(colorSchemeFromPortal(value)); });
    // Subscribed before the first read is sent, so a change in between is not missed. QtDBus
    // matches the slot by its signature text, so the types here must agree with settingChanged().
    bus.connect(kPortalService, kPortalPath, kPortalSettings, QStringLiteral("SettingChanged"), listener,
                SLOT(settingChanged(QString, QString, QDBusVariant)));
    QDBusMessage read = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalSettings,
                                                       QStringLiteral("Read"));
    read << kAppearance << kColorScheme;
    // Asked asynchronously so that a slow portal does not hold up the window; after 3000 ms
    // without an answer the call finishes as an error and GTK is read.
    auto *pending = new QDBusPendingCallWatcher(bus.asyncCall(read, 3000), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        // Deferred, since the watcher is still emitting the signal that runs this lambda.
        call->deleteLater();
        const QDBusPendingReply<QVariant> reply = *call;
        const ColorScheme scheme = reply.isError() ? ColorScheme::unknown
                                                   : colorSchemeFromPortal(portalNumber(reply.value()));
        // No portal, or one that states no preference: the GTK settings may still say.
        if (scheme == ColorScheme::unknown)
            readGtk();
        else
            set(scheme);
    });
#else
    readGtk();
#endif
}

void ColorSchemeWatcher::set(ColorScheme scheme)
{
    if (scheme == m_scheme)
        return;
    // Stored before the signal, so a slot that asks the watcher already sees the new scheme.
    m_scheme = scheme;
    emit changed(scheme);
}

void ColorSchemeWatcher::readGtk()
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    QString settings;
    // The first file that opens is used even if it says nothing of dark or light; the gtk-3.0 one
    // counts only when the gtk-4.0 one cannot be opened. With neither, the text stays empty and
    // GTK_THEME alone can decide.
    for (const char *folder : {"gtk-4.0", "gtk-3.0"}) {
        QFile file(QDir(config).filePath(QString::fromLatin1(folder) + QStringLiteral("/settings.ini")));
        if (file.open(QIODevice::ReadOnly)) {
            settings = QString::fromUtf8(file.readAll());
            break;
        }
    }
    set(colorSchemeFromGtk(settings, qEnvironmentVariable("GTK_THEME")));
}

// Gives at most two installed families, the Latin face before the one for the language's script,
// so that in a font's family list the second supplies the glyphs the first lacks. With only Noto
// Sans and Noto Sans CJK JP installed, "ja" gives both in that order and "de" just Noto Sans.
QStringList interfaceFontFamilies(const QString &language)
{
    // Faces in the order of preference on the systems the program runs on: Windows' own UI
    // faces, then those of Linux distributions (Noto, DejaVu, TLWG).
    static const QStringList latin{QStringLiteral("Segoe UI"), QStringLiteral("Noto Sans"),
                                   QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans"),
                                   QStringLiteral("Arial")};
    static const QHash<QString, QStringList> byScript{
        {QStringLiteral("th"),
         {QStringLiteral("Leelawadee UI"), QStringLiteral("Noto Sans Thai"), QStringLiteral("Noto Sans Thai UI"),
          QStringLiteral("Loma"), QStringLiteral("Garuda"), QStringLiteral("Tahoma")}},
        {QStringLiteral("ja"),
         {QStringLiteral("Yu Gothic UI"), QStringLiteral("Meiryo UI"), QStringLiteral("Noto Sans CJK JP"),
          QStringLiteral("Noto Sans JP")}},
        {QStringLiteral("ko"),
         {QStringLiteral("Malgun Gothic"), QStringLiteral("Noto Sans CJK KR"), QStringLiteral("Noto Sans KR")}},
        {QStringLiteral("zh"),
         {QStringLiteral("Microsoft YaHei UI"), QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans SC")}},
        {QStringLiteral("zh_Hant"),
         {QStringLiteral("Microsoft JhengHei UI"), QStringLiteral("Noto Sans CJK TC"), QStringLiteral("Noto Sans TC")}},
    };
    // Read anew on each call, unlike the static tables; the font database needs a running
    // QGuiApplication.
    const QStringList installed = QFontDatabase::families();
    // The candidates' order decides, not that of the installed list; an empty string means none is
    // installed.
    const auto firstInstalled = [&installed](const QStringList &candidates) {
        for (const QString &family : candidates) {
            if (installed.contains(family, Qt::CaseInsensitive))
                return family;
        }
        return QString();
    };
    QStringList families;
    if (const QString face = firstInstalled(latin); !face.isEmpty())
        families << face;
    // A language without an entry yields an empty candidate list and so adds nothing.
    if (const QString face = firstInstalled(byScript.value(language)); !face.isEmpty())
        families << face;
    return families;
}

} // namespace platform

#if defined(Q_OS_LINUX)
#include "appearance.moc"
#endif
