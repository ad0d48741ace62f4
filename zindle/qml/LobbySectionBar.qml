// A section header of the room directory: the headline and, when asked, the "Create Room"
// button right of it.
import QtQuick 2.15

Rectangle {
    id: bar
    property string headline
    property bool showButton: false

    signal createRoomClicked()

    height: Math.max(title.height + 10, 30)
    color: "#D7D7D7"

    ZinText {
        id: title
        x: 30
        anchors.verticalCenter: parent.verticalCenter
        text: bar.headline
        textFormat: Text.PlainText
        font.pointSize: 15
    }

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: "#D2D2D2"
    }

    BorderImage {
        id: button
        objectName: "createRoomButton"
        visible: bar.showButton
        anchors.left: title.right
        anchors.leftMargin: 30
        y: 5
        width: buttonText.width + 10
        height: bar.height - 10
        border { left: 5; top: 5; right: 5; bottom: 5 }
        source: buttonArea.pressed ? "qrc:/button_border/send-pushed.png"
              : buttonArea.containsMouse ? "qrc:/button_border/send-hover.png" : "qrc:/button_border/send.png"

        ZinText {
            id: buttonText
            anchors.centerIn: parent
            text: qsTr("Create Room")
            textFormat: Text.PlainText
            font.bold: true
        }

        MouseArea {
            id: buttonArea
            anchors.fill: parent
            hoverEnabled: true
            onClicked: bar.createRoomClicked()
        }
    }
}
