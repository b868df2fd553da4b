pragma ComponentBehavior: Bound
import QtQuick

// A control's background with the keyboard's focus ring: while `shown`, a bright outline drawn
// just outside the control, so it stands apart from the control's own fill and border in the
// current theme. Controls with a background of their own place a FocusRing over it instead.
Rectangle {
    id: frame

    property bool shown: false

    radius: 6
    color: "transparent"

    FocusRing {
        shown: frame.shown
        radius: frame.radius + 3
    }
}
