// A button of the call window's toolbar: its icon, a lighter variant under the mouse.
import QtQuick 2.15

Image {
    id: button

    // The icon's name under qrc:/video/toolbar/, without ".png".
    property string icon
    readonly property bool hovered: mouse.containsMouse

    signal clicked()

    width: 32
    height: 32
    source: "qrc:/video/toolbar/" + icon + (hovered ? "_hover" : "") + ".png"

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: button.clicked()
    }
}
