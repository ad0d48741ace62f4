// The choice of the screen or window to share: pictures of the sources the engine offers, one
// selected by a click. "Share screen" starts sharing it; both buttons close the dialog.
import QtQuick 2.15
import QtQuick.Window 2.15
import ".." as Shared

Window {
    id: dialog

    // The chosen source's picture, for the call window's bottom row.
    signal sourceChosen(string picture)

    width: 725
    height: 525
    title: qsTr("Share screen")
    color: "#333"

    property var sources: []
    property bool loaded: false
    property int selected: -1

    function finish() {
        CallWindow.clearScreens()
        close()
        destroy()
    }

    Connections {
        target: CallWindow
        function onScreenResults(screens) {
            dialog.sources = screens
            dialog.loaded = true
        }
    }

    Component.onCompleted: CallWindow.queryScreenShares()

    Shared.ZinText {
        objectName: "loadingText"
        anchors.centerIn: parent
        color: "white"
        textFormat: Text.PlainText
        text: qsTr("Loading…")
        visible: !dialog.loaded
    }

    GridView {
        id: grid
        objectName: "sourceGrid"
        anchors.fill: parent
        anchors.margins: 10
        anchors.bottomMargin: 60
        clip: true
        cellWidth: 350
        cellHeight: 250
        model: dialog.sources
        visible: dialog.loaded

        delegate: Rectangle {
            objectName: "source" + index
            width: 350
            height: 250
            color: dialog.selected === index ? "#2d6ec8" : "transparent"
            radius: 4

            Image {
                id: picture
                anchors.horizontalCenter: parent.horizontalCenter
                y: 15
                width: 300
                height: 185
                fillMode: Image.PreserveAspectFit
                cache: false
                source: "image://screens/" + index
            }

            Shared.ZinText {
                anchors.top: picture.bottom
                anchors.topMargin: 10
                width: parent.width - 20
                anchors.horizontalCenter: parent.horizontalCenter
                horizontalAlignment: Text.AlignHCenter
                elide: Text.ElideRight
                color: "white"
                textFormat: Text.PlainText
                text: modelData.title
            }

            MouseArea {
                anchors.fill: parent
                onClicked: dialog.selected = index
            }
        }
    }

    Row {
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 12
        spacing: 10

        CallActionButton {
            objectName: "shareButton"
            text: qsTr("Share screen")
            opacity: dialog.selected >= 0 ? 1 : 0.5
            onClicked: {
                if (dialog.selected < 0)
                    return
                dialog.sourceChosen("image://screens/" + dialog.selected)
                CallWindow.startSharing(dialog.sources[dialog.selected].id)
                dialog.finish()
            }
        }
        CallActionButton {
            objectName: "cancelButton"
            text: qsTr("Cancel")
            onClicked: dialog.finish()
        }
    }
}
