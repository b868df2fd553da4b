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
