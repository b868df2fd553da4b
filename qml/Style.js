.pragma library
// The two palettes of the window, dark and light; Theme.qml picks the one the desktop prefers.
// Text colours are chosen against the surfaces they are drawn on: every pair reaches a contrast
// of 4.5:1 or more (the test of the palettes computes each one). Translucent colours only tint
// a surface for hover and press; text never sits on them alone.

var dark = {
    background: "#12151B",
    sidebar: "#181C24",
    surface: "#1F2430",
    primary: "#1E2430",
    divider: "#343B4A",
    outline: "#5A6476",
    // Text: the body, the brightest (selected, headings), the sidebar and chips, and hints.
    text: "#E8ECF2",
    textStrong: "#FFFFFF",
    textSoft: "#D6DBE4",
    muted: "#A3ABBA",
    accent: "#7AB8FF",
    onAccent: "#0B1420",
    selectedRow: "#2B3F5C",
    warning: "#FFB020",
    safe: "#4CC38A",
    error: "#FF6B6B",
    // The banner's surfaces, one per kind of message, and the safety card's two states.
    errorSurface: "#3A1F24",
    warningSurface: "#3A3020",
    safeSurface: "#1C3329",
    riskCard: "#2A251C",
    safeCard: "#182626",
    // The keyboard's focus ring: brighter than every fill and outline of this palette.
    focusRing: "#F2F6FC",
    disabledText: Qt.rgba(1, 1, 1, 0.38),
    disabledFill: Qt.rgba(1, 1, 1, 0.12),
    hoverFill: Qt.rgba(1, 1, 1, 0.06),
    pressFill: Qt.rgba(1, 1, 1, 0.12),
    accentHover: Qt.rgba(0.48, 0.72, 1, 0.08),
    accentPress: Qt.rgba(0.48, 0.72, 1, 0.18),
    scrim: Qt.rgba(0, 0, 0, 0.55)
};

var light = {
    background: "#F5F7FA",
    sidebar: "#E9EDF2",
    surface: "#FFFFFF",
    primary: "#E3E8EF",
    divider: "#D3D9E1",
    outline: "#7D8796",
    text: "#1A1F27",
    textStrong: "#0A0D12",
    textSoft: "#29303A",
    muted: "#535C6B",
    accent: "#1A5DBF",
    onAccent: "#FFFFFF",
    selectedRow: "#D5E5FA",
    warning: "#8F5200",
    safe: "#1B7346",
    error: "#B3261E",
    errorSurface: "#FBE8E7",
    warningSurface: "#FDF1DB",
    safeSurface: "#E2F3E9",
    riskCard: "#FEF5E4",
    safeCard: "#E8F5EE",
    focusRing: "#0E1420",
    disabledText: Qt.rgba(0, 0, 0, 0.38),
    disabledFill: Qt.rgba(0, 0, 0, 0.12),
    hoverFill: Qt.rgba(0, 0, 0, 0.05),
    pressFill: Qt.rgba(0, 0, 0, 0.10),
    accentHover: Qt.rgba(0.10, 0.36, 0.75, 0.08),
    accentPress: Qt.rgba(0.10, 0.36, 0.75, 0.16),
    scrim: Qt.rgba(0, 0, 0, 0.35)
};

// Which text colour is drawn on which surface, by name: what the palettes' test measures.
var textPairs = [
    ["text", "background"], ["text", "surface"], ["text", "sidebar"], ["text", "selectedRow"],
    ["textStrong", "selectedRow"], ["textStrong", "sidebar"], ["textSoft", "sidebar"], ["textSoft", "background"],
    ["textSoft", "surface"], ["muted", "background"], ["muted", "surface"], ["muted", "sidebar"],
    ["muted", "selectedRow"], ["accent", "background"], ["accent", "surface"], ["accent", "sidebar"],
    ["accent", "selectedRow"], ["onAccent", "accent"], ["text", "errorSurface"], ["text", "warningSurface"],
    ["text", "safeSurface"], ["accent", "errorSurface"], ["accent", "warningSurface"], ["accent", "safeSurface"],
    ["text", "riskCard"], ["text", "safeCard"], ["muted", "riskCard"], ["muted", "safeCard"]
];
