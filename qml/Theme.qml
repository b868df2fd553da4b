pragma Singleton
import QtQuick
import "Style.js" as Style

// The colours of the window in the theme in use: the dark palette or the light one, as the
// desktop prefers (the window sets `dark` from the root state and may change it at any time;
// every binding that reads a colour here follows).
QtObject {
    property bool dark: true
    readonly property var colors: dark ? Style.dark : Style.light

    readonly property color background: colors.background
    readonly property color sidebar: colors.sidebar
    readonly property color surface: colors.surface
    readonly property color primary: colors.primary
    readonly property color divider: colors.divider
    readonly property color outline: colors.outline
    readonly property color text: colors.text
    readonly property color textStrong: colors.textStrong
    readonly property color textSoft: colors.textSoft
    readonly property color muted: colors.muted
    readonly property color accent: colors.accent
    readonly property color onAccent: colors.onAccent
    readonly property color selectedRow: colors.selectedRow
    readonly property color warning: colors.warning
    readonly property color safe: colors.safe
    readonly property color error: colors.error
    readonly property color errorSurface: colors.errorSurface
    readonly property color warningSurface: colors.warningSurface
    readonly property color safeSurface: colors.safeSurface
    readonly property color riskCard: colors.riskCard
    readonly property color safeCard: colors.safeCard
    readonly property color focusRing: colors.focusRing
    readonly property color disabledText: colors.disabledText
    readonly property color disabledFill: colors.disabledFill
    readonly property color hoverFill: colors.hoverFill
    readonly property color pressFill: colors.pressFill
    readonly property color accentHover: colors.accentHover
    readonly property color accentPress: colors.accentPress
    readonly property color scrim: colors.scrim
}
