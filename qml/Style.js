.pragma library
// Colours and sizes the views share (the Material dark theme supplies the rest).

var accent = "#7AB8FF";
var sidebar = "#181C24";
var surface = "#1F2430";
var divider = "#343B4A";
var muted = "#A3ABBA";
var selectedRow = "#2B3F5C";
var warning = "#FFB020";
var safe = "#4CC38A";
var outline = "#5A6476";
// The keyboard's focus ring: brighter than every fill and outline of the dark theme.
var focusRing = "#F2F6FC";
// Messages of the banner: a failure, a warning and a success each have their own colour.
var error = "#FF6B6B";
var errorSurface = "#3A1F24";
var warningSurface = "#3A3020";
var safeSurface = "#1C3329";
