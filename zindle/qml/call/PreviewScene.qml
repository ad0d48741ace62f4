// The small always-on-top preview of a call's first remote video while the call window is out
// of sight: the participant's name on a dark title bar above the video. Dragging moves it.
// The name is plain text: never markup.
import QtQuick 2.15
import Brevant 2.0
import ".." as Shared

Item {
    id: root

    readonly property var person: CallWindow.remoteVideoSinks.length > 0 ? CallWindow.remoteVideoSinks[0] : null

    function startVideo(sinkId) {
        if (sinkId)
            video.startRender(sinkId, false)
        else
            video.stopRender()
    }

    width: 160
    height: titleBar.height + video.height

    Rectangle {
        id: titleBar
        width: parent.width
        height: 20
        color: "black"
        radius: 5

        Shared.ZinText {
            objectName: "previewName"
            anchors.fill: parent
            anchors.leftMargin: 5
            anchors.rightMargin: 5
            verticalAlignment: Text.AlignVCenter
            text: root.person ? root.person.name : ""
            textFormat: Text.PlainText
            color: "white"
            elide: Text.ElideRight
        }
    }

    TolvioVideo {
        id: video
        objectName: "previewVideo"
        anchors.top: titleBar.bottom
        width: 160
        height: 120
        opacity: 0.5
        mirrored: false
        tolvio: Tolvio
    }

    Component.onCompleted: startVideo(root.person ? root.person.sinkId : "")

    Connections {
        target: CallWindow
        function onAddPerson(person) {
            if (root.person && person.jid === root.person.jid)
                root.startVideo(person.sinkId)
        }
        function onPersonVideoSinkChanged(jid, remoteVideoSink) {
            if (root.person && jid === root.person.jid)
                root.startVideo(remoteVideoSink)
        }
    }

    MouseArea {
        property point pressOffset

        anchors.fill: parent
        onPressed: pressOffset = Qt.point(mouse.x, mouse.y)
        onPositionChanged: {
            const global = CallManager.mapPreviewWindowToGlobal(Qt.point(mouse.x, mouse.y))
            Window.x = global.x - pressOffset.x
            Window.y = global.y - pressOffset.y
        }
    }
}
