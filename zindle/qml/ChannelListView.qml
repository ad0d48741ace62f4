// The lobby's room directory: rooms grouped by kind, a caret opening the administration menu
// on rooms the user administers, "Create Room" on the first section, and an overlay while the
// session is down whose click connects again. The list appears once the lobby has a model.
import QtQuick 2.15
import QtQuick.Controls 1.4

Rectangle {
    id: root
    property int itemSpacing: 20
    property var connection: null

    signal channelActivated(string jid)
    signal adminMenu(string jid, int x, int y)
    signal createRoom()

    color: "#E8E8E8"

    Loader {
        id: listLoader
        anchors.fill: parent
        active: false
        sourceComponent: listComponent
    }

    LobbySectionBar {
        objectName: "noRoomsBar"
        width: root.width
        visible: !listLoader.item || listLoader.item.roomCount === 0
        headline: qsTr("no rooms yet")
        showButton: true
        onCreateRoomClicked: root.createRoom()
    }

    Component {
        id: listComponent

        ScrollView {
            property alias roomCount: list.count
            frameVisible: false
            style: ZinScrollViewStyle { rightFrame: false }

            ListView {
                id: list
                objectName: "roomList"
                // The section of the first row: its header is the one with the button.
                property string firstSection
                width: root.width
                height: root.height
                interactive: false
                model: channelListModel
                section.property: "channelType"
                section.delegate: LobbySectionBar {
                    width: list.width
                    headline: section
                    showButton: section === list.firstSection
                    onCreateRoomClicked: root.createRoom()
                }
                delegate: Rectangle {
                    id: row
                    objectName: "room:" + jid
                    width: list.width
                    height: Math.max(roomName.height, icon.height) + root.itemSpacing
                    color: hover.containsMouse ? "#F0F0F0" : "transparent"

                    // Whichever row is first tells the list its section, also when rows move.
                    readonly property string sectionIfFirst: index === 0 ? channelType : ""
                    function tellFirstSection() {
                        if (sectionIfFirst !== "")
                            list.firstSection = sectionIfFirst
                    }
                    onSectionIfFirstChanged: tellFirstSection()
                    Component.onCompleted: tellFirstSection()

                    MouseArea {
                        id: hover
                        anchors.fill: parent
                        hoverEnabled: true
                        acceptedButtons: Qt.NoButton
                    }

                    Text {
                        id: caret
                        objectName: "caret"
                        anchors.left: parent.left
                        anchors.leftMargin: 10
                        anchors.top: parent.top
                        text: "\u25BC"
                        textFormat: Text.PlainText
                        visible: roomAdmin

                        MouseArea {
                            anchors.fill: parent
                            acceptedButtons: Qt.LeftButton
                            onClicked: {
                                var corner = icon.mapToItem(null, 0, icon.height)
                                root.adminMenu(jid, corner.x, corner.y)
                            }
                        }
                    }

                    Image {
                        id: icon
                        anchors.left: caret.right
                        anchors.leftMargin: 5
                        anchors.verticalCenter: parent.verticalCenter
                        source: iconQrc
                    }

                    ZinText {
                        id: roomName
                        objectName: "roomName"
                        anchors.left: icon.right
                        anchors.leftMargin: 5
                        anchors.verticalCenter: parent.verticalCenter
                        text: name
                        textFormat: Text.PlainText
                        font.bold: true
                        color: "black"
                    }

                    MouseArea {
                        objectName: "openArea"
                        anchors.left: roomName.left
                        anchors.right: parent.right
                        anchors.top: parent.top
                        anchors.bottom: parent.bottom
                        onClicked: root.channelActivated(jid)
                    }
                }
            }
        }
    }

    MouseArea {
        id: overlay
        objectName: "disconnectedOverlay"
        anchors.fill: parent
        visible: root.connection !== null
                 && (root.connection.connectionState === 0 || root.connection.connectionState === 4)
        onClicked: root.connection.initiateConnection()

        Rectangle {
            anchors.fill: parent
            color: "#E8E8E8"
            opacity: 0.9
        }
        ZinText {
            anchors.centerIn: parent
            text: qsTr("Zindle has been disconnected.")
            textFormat: Text.PlainText
        }
    }

    Connections {
        target: Lobby
        function onChannelListModelReady() {
            listLoader.active = true
            root.connection = serverConnection
        }
    }
}
