// The client's scroll bars: a thin grey handle, no arrows, an optional frame line on the right.
import QtQuick 2.15
import QtQuick.Controls.Styles 1.4

ScrollViewStyle {
    property bool rightFrame: true

    transientScrollBars: false
    incrementControl: Item {}
    decrementControl: Item {}
    scrollBarBackground: Item {
        implicitWidth: 8
        Rectangle {
            visible: rightFrame
            anchors.right: parent.right
            width: 1
            height: parent.height
            color: "#B4B4B4"
        }
    }
    handle: Item {
        implicitWidth: 8
        Rectangle {
            anchors.fill: parent
            anchors.margins: 1
            radius: 3
            color: "#A0A0A0"
        }
    }
}
