// One toast: the application icon, the sender in bold on one line and up to ten lines of the
// message, white on a half-transparent dark card. Texts are plain: never markup.
import QtQuick 2.15

Item {
    id: root
    property int padding: 10

    signal notificationClicked(string jid)

    width: 300
    height: userLine.height + messageText.height + 3 * padding

    Rectangle {
        anchors.fill: parent
        color: "black"
        opacity: 0.5
        radius: 5
    }

    Image {
        id: icon
        x: root.padding
        y: root.padding
        source: "qrc:/icons/hicolor/32x32/zindle.png"
    }

    Text {
        id: userLine
        objectName: "toastUser"
        anchors.left: icon.right
        anchors.leftMargin: root.padding
        anchors.right: parent.right
        anchors.rightMargin: root.padding
        y: root.padding
        text: user
        textFormat: Text.PlainText
        font.bold: true
        color: "white"
        maximumLineCount: 1
        wrapMode: Text.WrapAnywhere
        elide: Text.ElideRight
    }

    Text {
        id: messageText
        objectName: "toastMessage"
        anchors.left: userLine.left
        anchors.right: userLine.right
        anchors.top: userLine.bottom
        anchors.topMargin: root.padding
        text: message
        textFormat: Text.PlainText
        color: "white"
        maximumLineCount: 10
        wrapMode: Text.WordWrap
        elide: Text.ElideRight
    }

    MouseArea {
        anchors.fill: parent
        onClicked: root.notificationClicked(jid)
    }
}
