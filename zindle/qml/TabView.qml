// The side column's list of open conversations. Only its frame exists so far: the colours,
// the signals the main window listens to, and the model it is handed.
import QtQuick 2.15

Rectangle {
    id: root
    property color currentItemBackgroundColor: "#242B37"
    property color uncurrentItemBackgroundColor: "#313947"
    property int cursorShape: Qt.ArrowCursor
    property int itemHeight: 34

    signal conversationSelected(string jid)
    signal conversationClosed(string jid)

    color: uncurrentItemBackgroundColor

    ListView {
        id: list
        anchors.fill: parent
        currentIndex: -1
    }

    Connections {
        target: ZinMainWindow
        function onModelReady() { list.model = conversationModel }
        function onSetCurrentRoom(currentIndex) { list.currentIndex = currentIndex }
    }
}
