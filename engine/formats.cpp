// Runnable extensions. Opening a file through the desktop means "run it" for far more than
// .exe: scripts run in their host, shortcuts and desktop entries start whatever they point
// at, packages install. A name that ends in any of these is never handed to the desktop by a
// preview.

#include "engine/formats.h"

#include "platform/platform.h"

#include <algorithm>

namespace formats {

namespace {

constexpr const char *kRunnable[] = {
    // Windows programs, installers and control-panel items
    "exe", "com", "scr", "pif", "cpl", "msc", "msi", "msp", "mst", "msix", "msixbundle", "appx", "appxbundle",
    "application", "appref-ms", "gadget", "hta", "xbap", "chm", "reg", "inf", "ins", "isp",
    // script hosts
    "bat", "cmd", "js", "jse", "vb", "vbs", "vbe", "ws", "wsf", "wsh", "wsc", "sct", "ps1", "psm1", "psd1",
    "ps1xml", "psc1", "msh", "msh1", "msh2", "mshxml",
    // shortcuts and links that start what they point at
    "lnk", "url", "website", "scf", "settingcontent-ms", "library-ms", "searchconnector-ms", "desktop",
    "webloc", "inetloc", "fileloc",
    // Unix and macOS programs, scripts and packages
    "sh", "bash", "zsh", "ksh", "csh", "tcsh", "fish", "command", "tool", "run", "bin", "appimage",
    "flatpak", "flatpakref", "snap", "deb", "rpm", "apk", "app", "action", "workflow", "pkg", "mpkg",
    // interpreters the desktop may associate
    "py", "pyw", "pyz", "pyc", "pl", "rb", "jar", "jnlp",
};

QStringList collectExtensions()
{
    QStringList extensions;
    for (const char *extension : kRunnable)
        extensions.append(QString::fromLatin1(extension));
    for (const QString &extension : platform::programExtensions()) {
        if (!extensions.contains(extension))
            extensions.append(extension);
    }
    return extensions;
}

} // namespace

const QStringList &runnableExtensions()
{
    static const QStringList extensions = collectExtensions();
    return extensions;
}

bool isRunnableName(QStringView name)
{
    const qsizetype slash = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
    QStringView fileName = name.sliced(slash + 1);
    while (!fileName.isEmpty() && (fileName.endsWith(u'.') || fileName.endsWith(u' ')))
        fileName.chop(1);
    const qsizetype dot = fileName.lastIndexOf(u'.');
    if (dot < 0)
        return false;
    const QString extension = fileName.sliced(dot + 1).toString().toLower();
    return runnableExtensions().contains(extension);
}

} // namespace formats
