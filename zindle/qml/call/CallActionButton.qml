// A labelled button of the call status view ("Call back", "Close", "Submit").
import QtQuick 2.15
import ".." as Shared

Rectangle {
    id: button

    property alias text: label.text

    signal clicked()

    width: Math.max(100, label.implicitWidth + 30)
    height: label.implicitHeight + 16
    radius: 4
    color: mouse.pressed ? "#1f5fa8" : mouse.containsMouse ? "#3b82d0" : "#2d6ec8"

    Shared.ZinText {
        id: label
        anchors.centerIn: parent
        color: "white"
        textFormat: Text.PlainText
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: button.clicked()
    }
}
