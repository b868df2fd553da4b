import QtQuick
import QtQuick.Shapes
import "icons/Icons.js" as Icons

// One of the application's own glyphs (icons/Icons.js), painted in a single colour and
// scaled from its 24-unit grid to the item's size.
Item {
    id: icon

    property string name
    property color color: "white"
    readonly property var glyph: Icons.glyphs[name] || ({ fill: "", stroke: "" })

    implicitWidth: 20
    implicitHeight: 20

    Shape {
        width: 24
        height: 24
        scale: Math.min(icon.width, icon.height) / 24
        transformOrigin: Item.TopLeft
        x: (icon.width - 24 * scale) / 2
        y: (icon.height - 24 * scale) / 2
        antialiasing: true

        ShapePath {
            fillColor: icon.glyph.fill !== "" ? icon.color : "transparent"
            fillRule: ShapePath.OddEvenFill
            strokeColor: "transparent"
            strokeWidth: 0
            PathSvg { path: icon.glyph.fill !== "" ? icon.glyph.fill : "M0 0" }
        }
        ShapePath {
            fillColor: "transparent"
            strokeColor: icon.glyph.stroke !== "" ? icon.color : "transparent"
            strokeWidth: 2
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            PathSvg { path: icon.glyph.stroke !== "" ? icon.glyph.stroke : "M0 0" }
        }
    }
}
