// The side column's list of open conversations: the lobby first, then rooms, one-to-one
// conversations and the search page. Selecting a tab or cycling through them reports the
// conversation; tabs other than the lobby can be closed and dragged to another place; the
// right edge drags the column's width.
import QtQuick 2.15
import QtQuick.Controls 1.4

Rectangle {
    id: root
    property color currentItemBackgroundColor: "#242B37"
    property color uncurrentItemBackgroundColor: "#313947"
    property int cursorShape: Qt.ArrowCursor
    property int itemHeight: 34

    signal conversationSelected(string jid)
    signal conversationClosed(string jid)

    color: uncurrentItemBackgroundColor
    onCursorShapeChanged: ZinMainWindow.cursorShape = cursorShape

    function decrementCurrentItem() {
        if (list.model)
            list.currentIndex = list.currentIndex <= 0 ? list.count - 1 : list.currentIndex - 1
    }
    function incrementCurrentItem() {
        if (list.model)
            list.currentIndex = list.currentIndex >= list.count - 1 ? 0 : list.currentIndex + 1
    }
    // The row a tab dragged to y would land on; never the lobby.
    function dropRow(y) {
        return Math.max(1, Math.min(list.count - 1, Math.floor(y / itemHeight)))
    }

    ScrollView {
        anchors.fill: parent
        frameVisible: false
        style: ZinScrollViewStyle {}

        ListView {
            id: list
            objectName: "tabList"
            currentIndex: -1
            focus: true
            interactive: false
            keyNavigationEnabled: true
            onCurrentIndexChanged: {
                if (currentItem)
                    root.conversationSelected(currentItem.tabJid)
            }

            delegate: Item {
                id: tab
                objectName: "tab:" + jid
                property string tabJid: jid
                property bool isCurrent: ListView.isCurrentItem
                property bool aboveCurrent: index === list.currentIndex - 1
                property real startY: 0
                property bool middlePressed: false

                width: list.width
                height: root.itemHeight
                z: 1

                Rectangle {
                    id: background
                    anchors.fill: parent
                    color: tab.isCurrent ? root.currentItemBackgroundColor : root.uncurrentItemBackgroundColor
                }

                Image {
                    id: icon
                    objectName: "tabIcon"
                    x: (30 - width) / 2
                    anchors.verticalCenter: parent.verticalCenter
                    // The lobby has no offline icon of its own.
                    source: ZinMainWindow.isOnline || !offlineQrc ? iconQrc : offlineQrc
                }

                ZinText {
                    id: label
                    objectName: "tabLabel"
                    x: 30
                    anchors.verticalCenter: parent.verticalCenter
                    text: name
                    textFormat: Text.PlainText
                    color: tab.isCurrent ? "white"
                         : wasMentioned ? "#FFFD80"
                         : hasUnreadMessages ? "#FF7777"
                         : tabMouse.containsMouse ? "white" : "#B1B3B6"
                }

                Image {
                    objectName: "tabFade"
                    visible: index !== 0
                    anchors.right: closeArea.left
                    width: 10
                    height: parent.height
                    source: tab.isCurrent ? "qrc:/icons/tabview-gradient-selected.png" : "qrc:/icons/tabview-gradient.png"
                }

                Rectangle {
                    id: closeArea
                    objectName: "closeArea"
                    visible: index !== 0
                    anchors.right: parent.right
                    width: closeIcon.width + 8
                    height: parent.height
                    color: background.color

                    Image {
                        id: closeIcon
                        anchors.right: parent.right
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        source: closeMouse.containsMouse ? "qrc:/icons/close_dark.png" : "qrc:/icons/close_light.png"
                    }
                    MouseArea {
                        id: closeMouse
                        anchors.fill: parent
                        hoverEnabled: true
                        onClicked: root.conversationClosed(tab.tabJid)
                    }
                }

                Rectangle {
                    visible: !tab.aboveCurrent
                    y: parent.height - 2
                    width: parent.width
                    height: 1
                    color: root.currentItemBackgroundColor
                }
                Rectangle {
                    y: parent.height - 1
                    width: parent.width
                    height: 1
                    color: tab.aboveCurrent ? "#1A1F28" : "#414857"
                }

                MouseArea {
                    id: tabMouse
                    objectName: "tabMouse"
                    anchors.left: parent.left
                    anchors.top: parent.top
                    anchors.bottom: parent.bottom
                    anchors.right: closeArea.left
                    anchors.rightMargin: 5
                    acceptedButtons: Qt.LeftButton | Qt.MiddleButton
                    hoverEnabled: true
                    drag.target: index === 0 ? null : tab
                    drag.axis: Drag.YAxis
                    drag.minimumY: 0
                    drag.maximumY: list.height

                    onPressed: {
                        tab.middlePressed = mouse.button === Qt.MiddleButton
                        if (tab.middlePressed) {
                            if (index !== 0)
                                root.conversationClosed(tab.tabJid)
                            return
                        }
                        list.currentIndex = index
                        tab.startY = tab.y
                        tab.z += 100
                    }
                    onPositionChanged: {
                        if (!drag.active)
                            return
                        dropIndicator.y = (root.dropRow(tab.y) + 1) * root.itemHeight - list.contentY
                        dropIndicator.visible = true
                    }
                    onReleased: {
                        if (drag.active) {
                            var from = index
                            var target = root.dropRow(tab.y)
                            if (target > from)
                                target += 1
                            if (list.model.move(from, target)) {
                                console.log("moved from", from, "to", target)
                            } else {
                                tab.y = tab.startY
                                console.log("move aborted, not allowed")
                            }
                        } else if (tab.middlePressed && index !== 0) {
                            root.conversationClosed(tab.tabJid)
                        }
                        tab.z = Math.max(1, tab.z - 100)
                        dropIndicator.visible = false
                    }
                }
            }
        }
    }

    // Ctrl with the wheel cycles through the tabs; a plain wheel goes on to the list.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.NoButton
        onWheel: {
            if (!(wheel.modifiers & Qt.ControlModifier)) {
                wheel.accepted = false
                return
            }
            if (wheel.angleDelta.y > 0)
                root.decrementCurrentItem()
            else
                root.incrementCurrentItem()
        }
    }

    Rectangle {
        id: dropIndicator
        objectName: "dropIndicator"
        width: list.width
        height: 3
        color: "white"
        z: 1000
        visible: false
    }

    MouseArea {
        id: widthHandle
        objectName: "widthHandle"
        anchors.right: parent.right
        width: 4
        height: parent.height
        cursorShape: Qt.SplitHCursor

        onPressed: root.cursorShape = Qt.SplitHCursor
        onPositionChanged: {
            var width = ZinMainWindow.sideTabWidth + mouse.x
            if (Math.abs(width - ZinMainWindow.sideTabWidth) > 10)
                ZinMainWindow.sideTabWidth = width
        }
        onReleased: {
            ZinMainWindow.sideTabWidth = ZinMainWindow.sideTabWidth + mouse.x
            console.log("and now", ZinMainWindow.sideTabWidth)
            root.cursorShape = Qt.ArrowCursor
        }
    }

    Connections {
        target: ZinMainWindow
        function onModelReady() { list.model = conversationModel }
        function onSetCurrentRoom(currentIndex) { list.currentIndex = currentIndex }
        function onPreviousSidebarItem() { root.decrementCurrentItem() }
        function onNextSidebarItem() { root.incrementCurrentItem() }
    }
}
