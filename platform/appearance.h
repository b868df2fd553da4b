#pragma once
// The desktop's look: whether the user prefers light or dark windows, and which fonts draw the
// window's text in each language.

#include <QObject>
#include <QString>
#include <QStringList>

namespace platform {

enum class ColorScheme { unknown, light, dark };

// The value of the desktop portal's "org.freedesktop.appearance" "color-scheme" setting:
// 1 prefers dark, 2 prefers light, anything else states no preference.
ColorScheme colorSchemeFromPortal(uint value);

// The preference a GTK settings file ("settings.ini" of gtk-3.0 or gtk-4.0) and the GTK_THEME
// variable state: a dark variant asked for ("gtk-application-prefer-dark-theme", or a theme
// named "...-dark" / "...:dark"), or a light one named outright; unknown otherwise.
ColorScheme colorSchemeFromGtk(const QString &settingsText, const QString &gtkThemeVariable);

// Follows the desktop's light or dark preference: the system's own setting where Qt reads it
// (Qt 6.5 and later), the registry on Windows, otherwise the desktop portal over D-Bus and,
// without one, the GTK settings. `scheme` is unknown until an answer arrives; `changed` is
// emitted whenever the known value changes. Nothing here waits: the portal is asked
// asynchronously.
class ColorSchemeWatcher : public QObject {
    Q_OBJECT
public:
    explicit ColorSchemeWatcher(QObject *parent = nullptr);

    ColorScheme scheme() const { return m_scheme; }

signals:
    void changed(platform::ColorScheme scheme);

private:
    friend class PortalSettingsListener;
    void set(ColorScheme scheme);
    void readGtk();

    ColorScheme m_scheme = ColorScheme::unknown;
};

// The font families for the window's text in a language, in the order they are tried for each
// character: a Latin face first, so names, numbers and Latin words keep one face and its bold
// in every language, then the face of the language's own script (Thai, Japanese, Korean,
// simplified or traditional Chinese). Only families installed here are named; empty when
// none of them is (the platform's default applies then).
QStringList interfaceFontFamilies(const QString &language);

} // namespace platform
