.pragma library
// Outline data for the window's icons, drawn for this application on a 24 x 24 grid.
// Each glyph has a filled part ("fill", even-odd so holes can be cut) and a stroked part
// ("stroke", 2 units wide, round ends). Icon.qml paints them in the current colour.

function gearShape() {
    // Eight flat-topped teeth around a ring with a round hole: computed so the teeth stay
    // evenly spaced without hand-placing 32 points.
    var teeth = 8, outer = 10.5, inner = 8.0, hole = 3.2;
    var cx = 12, cy = 12, d = "";
    var step = 2 * Math.PI / teeth;
    for (var i = 0; i < teeth; ++i) {
        var a = i * step - Math.PI / 2;
        var pts = [
            [inner, a - step * 0.42], [outer, a - step * 0.2],
            [outer, a + step * 0.2], [inner, a + step * 0.42]
        ];
        for (var k = 0; k < pts.length; ++k) {
            var x = (cx + pts[k][0] * Math.cos(pts[k][1])).toFixed(2);
            var y = (cy + pts[k][0] * Math.sin(pts[k][1])).toFixed(2);
            d += (i === 0 && k === 0 ? "M" : "L") + x + " " + y + " ";
        }
    }
    d += "Z ";
    d += "M" + (cx + hole) + " " + cy + " A" + hole + " " + hole + " 0 1 0 " + (cx - hole) + " " + cy
       + " A" + hole + " " + hole + " 0 1 0 " + (cx + hole) + " " + cy + " Z";
    return d;
}

var folderShape = "M3 6.5 Q3 5 4.5 5 H9.3 L11.3 7 H19.5 Q21 7 21 8.5 V17.5 Q21 19 19.5 19 H4.5 Q3 19 3 17.5 Z";
var shieldShape = "M12 2 L20 5.3 V11 Q20 17.6 12 22 Q4 17.6 4 11 V5.3 Z";

var glyphs = {
    "home": { fill: "M12 3 L2.5 11.4 H5.3 V20.5 H10 V14.8 H14 V20.5 H18.7 V11.4 H21.5 Z", stroke: "" },
    "folder": { fill: folderShape, stroke: "" },
    "folderOpen": {
        fill: "M3 6.5 Q3 5 4.5 5 H9.3 L11.3 7 H18 Q19.5 7 19.5 8.5 V10 H6.6 L4 18.6 Q3 18.2 3 17 Z "
            + "M7.6 11.5 H22.6 L20 19 H5.3 Z",
        stroke: ""
    },
    "archiveFolder": {
        // A folder with a zipper running down its front.
        fill: folderShape + " M12 9 H14 V11 H12 Z M14 11 H16 V13 H14 Z M12 13 H14 V15 H12 Z M14 15 H16 V17 H14 Z",
        stroke: ""
    },
    "createBox": {
        fill: "",
        stroke: "M3.5 4 H20.5 V8 H3.5 Z M5 8 V19.5 Q5 20.5 6 20.5 H18 Q19 20.5 19 19.5 V8 M12 10.8 V17.6 M8.6 14.2 H15.4"
    },
    "settings": { fill: gearShape(), stroke: "" },
    "plus": { fill: "", stroke: "M12 5 V19 M5 12 H19" },
    "extract": { fill: "", stroke: "M4 14.5 V19.5 H20 V14.5 M12 3.5 V14.5 M7.5 10 L12 14.5 L16.5 10" },
    "back": { fill: "", stroke: "M19.5 12 H5.5 M11 6 L5 12 L11 18" },
    "file": {
        fill: "",
        stroke: "M6.5 2.8 H13.8 L18.8 7.8 V19.7 Q18.8 21.2 17.3 21.2 H6.5 Q5 21.2 5 19.7 V4.3 Q5 2.8 6.5 2.8 Z M13.6 3 V8 H18.6"
    },
    "shieldWarning": {
        fill: shieldShape + " M11 6.8 H13 V13.2 H11 Z M11 15 H13 V17 H11 Z",
        stroke: ""
    },
    "verifiedUser": {
        fill: shieldShape + " M10.6 15.9 L6.9 12.2 L8.3 10.8 L10.6 13.1 L15.7 8 L17.1 9.4 Z",
        stroke: ""
    },
    "eye": {
        fill: "M15 12 A3 3 0 1 1 9 12 A3 3 0 1 1 15 12 Z",
        stroke: "M2 12 Q7 5 12 5 Q17 5 22 12 Q17 19 12 19 Q7 19 2 12 Z"
    },
    "archive": {
        // A storage box: the lid, the body, and the handle slot on its front.
        fill: "",
        stroke: "M3.5 4 H20.5 V8 H3.5 Z M5 8 V19.5 Q5 20.5 6 20.5 H18 Q19 20.5 19 19.5 V8 M9.5 12 H14.5"
    },
    "privacy": {
        // The shield with a keyhole cut out.
        fill: shieldShape + " M10.9 15.6 L11.3 11.4 A2 2 0 1 1 12.7 11.4 L13.1 15.6 Z",
        stroke: ""
    },
    "person": {
        fill: "M16 8 A4 4 0 1 1 8 8 A4 4 0 1 1 16 8 Z M4 20.5 Q4 14 12 14 Q20 14 20 20.5 Z",
        stroke: ""
    },
    "language": {
        // A globe: the outline, the equator and two parallels, and one meridian.
        fill: "",
        stroke: "M21 12 A9 9 0 1 1 3 12 A9 9 0 1 1 21 12 Z M3 12 H21 M4.6 7.5 H19.4 M4.6 16.5 H19.4 "
            + "M12 3 Q7.2 12 12 21 Q16.8 12 12 3 Z"
    },
    "chevronRight": { fill: "", stroke: "M9.5 5.5 L16 12 L9.5 18.5" },
    "check": { fill: "", stroke: "M5 12.5 L9.8 17.2 L19 7.5" },
    "eyeOff": {
        fill: "M15 12 A3 3 0 1 1 9 12 A3 3 0 1 1 15 12 Z",
        stroke: "M2 12 Q7 5 12 5 Q17 5 22 12 Q17 19 12 19 Q7 19 2 12 Z M3.5 3.5 L20.5 20.5"
    },
    // A magnifying glass: the lens and its handle.
    "search": { fill: "", stroke: "M16.5 10 A6.5 6.5 0 1 1 3.5 10 A6.5 6.5 0 1 1 16.5 10 Z M14.8 14.8 L20.5 20.5" },
    "close": { fill: "", stroke: "M6.5 6.5 L17.5 17.5 M17.5 6.5 L6.5 17.5" },
    // The direction a sorted column reads in: small carets that point up or down.
    "sortUp": { fill: "", stroke: "M7 14.5 L12 9.5 L17 14.5" },
    "sortDown": { fill: "", stroke: "M7 9.5 L12 14.5 L17 9.5" },
    // Messages: a failure is a circle with an exclamation mark, a warning a triangle with one,
    // a success a circle with a check.
    "errorCircle": {
        fill: "M13.2 16.6 A1.2 1.2 0 1 1 10.8 16.6 A1.2 1.2 0 1 1 13.2 16.6 Z",
        stroke: "M21 12 A9 9 0 1 1 3 12 A9 9 0 1 1 21 12 Z M12 7 L12 12.8"
    },
    "warningTriangle": {
        fill: "M13.2 17.2 A1.2 1.2 0 1 1 10.8 17.2 A1.2 1.2 0 1 1 13.2 17.2 Z",
        stroke: "M12 3.5 L21.5 20 L2.5 20 Z M12 9 L12 13.8"
    },
    "successCircle": { fill: "", stroke: "M21 12 A9 9 0 1 1 3 12 A9 9 0 1 1 21 12 Z M7.8 12.3 L10.8 15.2 L16.4 9.2" }
};
