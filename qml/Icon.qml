pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Shapes
import "icons/Icons.js" as Icons

// One of the application's own glyphs (icons/Icons.js), painted in a single colour and
// scaled from its 24-unit grid to the item's size.
Item {
    id: icon

    property string name
    property color color: Theme.textStrong
    // The glyph's two outlines; an unknown name draws nothing.
    readonly property string fillPath: Icons.glyphs[name] ? Icons.glyphs[name].fill : ""
    readonly property string strokePath: Icons.glyphs[name] ? Icons.glyphs[name].stroke : ""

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
            fillColor: icon.fillPath !== "" ? icon.color : "transparent"
            fillRule: ShapePath.OddEvenFill
            strokeColor: "transparent"
            strokeWidth: 0
            PathSvg { path: icon.fillPath !== "" ? icon.fillPath : "M0 0" }
        }
        ShapePath {
            fillColor: "transparent"
            strokeColor: icon.strokePath !== "" ? icon.color : "transparent"
            strokeWidth: 2
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            PathSvg { path: icon.strokePath !== "" ? icon.strokePath : "M0 0" }
        }
    }
}
