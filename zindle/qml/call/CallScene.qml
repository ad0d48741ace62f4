// The scene of a call window: the focused video (the participant with the speaker focus, or a
// screen another participant shares) over the call status, the other participants in a row
// along the bottom, the self-view in the bottom-right corner and the toolbar at the top.
import QtQuick 2.15
import Brevant 2.0

Rectangle {
    id: root

    // Remote video is focused unless another participant shares a screen.
    readonly property bool remoteFocus: CallWindow.screenShareVideoSink === ""
    // Participant boxes by JID; version changes with every addition and removal.
    property var people: ({})
    property int peopleVersion: 0
    property string sharedPicture: ""
    property var screenShareDialog: null
    // The call has ended (or failed): the self-view goes.
    readonly property bool callOver: ["TheyDidNotPickUp", "TheyHungUp", "TheyDisconnected", "MeDisconnected",
                                      "DisplayCallError", "MeHungUp", "ExtraInformationRequested"]
                                     .indexOf(CallWindow.state) >= 0
    readonly property Item focusedVideo: {
        peopleVersion
        if (!remoteFocus)
            return screenShareVideo
        const person = people[CallWindow.focusedJid]
        return person ? person.video : null
    }

    width: 800
    height: 600
    color: "#333"

    function openScreenShareDialog() {
        if (screenShareDialog)
            return
        screenShareDialog = screenShareDialogComponent.createObject(root)
        screenShareDialog.sourceChosen.connect(function (picture) { root.sharedPicture = picture })
        screenShareDialog.show()
    }

    Component {
        id: screenShareDialogComponent
        ScreenShareDialog {}
    }

    Component {
        id: personComponent

        Rectangle {
            id: person

            property string jid
            property bool micEnabled: true

            objectName: "person " + jid
            readonly property alias video: video
            readonly property bool focused: root.remoteFocus && jid === CallWindow.focusedJid

            parent: focused ? focusArea : thumbnails
            anchors.fill: focused ? parent : undefined
            // Bound to the focus too: a box that leaves the focused area keeps the size the
            // anchors gave it unless its own size is set again.
            width: focused ? focusArea.width : 162
            height: focused ? focusArea.height : 122
            color: "black"
            border.color: "black"
            border.width: focused ? 0 : 1

            TolvioVideo {
                id: video
                anchors.fill: parent
                anchors.margins: person.focused ? 0 : 1
                tolvio: Tolvio
                mirrored: false
                cropMode: VideoCropMode.CropVideo
            }

            FrameRate { video: video }

            Image {
                objectName: "micMuted " + person.jid
                anchors.left: parent.left
                anchors.bottom: parent.bottom
                anchors.margins: 5
                source: "qrc:/video/mic_muted.png"
                visible: !person.micEnabled
            }
        }
    }

    Connections {
        target: CallWindow

        function onAddPerson(person) {
            const box = personComponent.createObject(thumbnails, {
                jid: person.jid,
                micEnabled: CallWindow.personMicEnabled(person.jid)
            })
            box.video.startRender(person.sinkId, false)
            root.people[person.jid] = box
            root.peopleVersion++
        }
        function onRemovePerson(jid) {
            const box = root.people[jid]
            if (!box)
                return
            delete root.people[jid]
            root.peopleVersion++
            box.destroy()
        }
        function onPersonVideoSinkChanged(jid, sinkId) {
            const box = root.people[jid]
            if (!box)
                return
            if (sinkId === "")
                box.video.stopRender()
            else
                box.video.startRender(sinkId, false)
        }
        function onPersonMicEnabledChanged(jid, enabled) {
            const box = root.people[jid]
            if (box)
                box.micEnabled = enabled
        }
        function onPersonVideoStateChanged(jid, newState, sinkId) {
            const box = root.people[jid]
            if (box)
                box.video.onVideoStateChanged(newState, sinkId)
        }
        function onScreenShareVideoSinkChanged(sinkId) {
            if (sinkId === "")
                screenShareVideo.stopRender()
            else
                screenShareVideo.startRender(sinkId, false)
        }
        function onScreenShareVideoStateChanged(newState, sinkId) {
            screenShareVideo.onVideoStateChanged(newState, sinkId)
        }
        function onStartLocalVideo() {
            if (CallWindow.localVideoSink === "")
                localVideo.stopRender()
            else
                localVideo.startRender(CallWindow.localVideoSink, true)
        }
    }

    // Hovered while the mouse is anywhere over the window, since everything lies inside it.
    MouseArea {
        id: windowHover
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.NoButton

        CallStatus {
            objectName: "callStatus"
            anchors.fill: parent
            visible: !focusArea.visible
            topReserve: toolbar.y + toolbar.height
            bottomReserve: Math.max(selfView.visible ? parent.height - selfView.y : 0,
                                    theirMark.visible ? parent.height - theirMark.y : 0)
        }

        Rectangle {
            id: focusArea
            objectName: "focusArea"
            anchors.fill: parent
            color: "#333"
            visible: CallWindow.state === "InCall" && root.focusedVideo !== null && root.focusedVideo.rendering

            TolvioVideo {
                id: screenShareVideo
                anchors.fill: parent
                visible: !root.remoteFocus
                tolvio: Tolvio
                mirrored: false
                cropMode: VideoCropMode.NoCrop

                FrameRate { video: screenShareVideo }
            }
        }

        Row {
            id: thumbnails
            objectName: "thumbnails"
            anchors.right: selfView.left
            anchors.rightMargin: 10
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 10
            spacing: 10

            Loader {
                active: CallWindow.screenSharing
                sourceComponent: Rectangle {
                    objectName: "sharedSource"
                    width: 162
                    height: 122
                    color: "black"

                    Image {
                        anchors.fill: parent
                        anchors.margins: 1
                        fillMode: Image.PreserveAspectFit
                        cache: false
                        source: root.sharedPicture
                    }
                }
            }
        }

        Rectangle {
            id: selfView

            // The camera's picture or the user's own; without either only a muted microphone shows.
            readonly property bool hasPicture: CallWindow.showLocalVideo && localVideo.rendering
                                               || ownPicture.status === Image.Ready

            objectName: "selfView"
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 10
            width: 162
            height: 122
            color: hasPicture ? "black" : "transparent"
            visible: !root.callOver && (hasPicture || !CallWindow.micEnabled)
            opacity: focusArea.width * focusArea.height < 250 * 250 ? 0 : 1

            TolvioVideo {
                id: localVideo
                x: 1
                y: 1
                width: 160
                height: 120
                tolvio: Tolvio
                mirrored: true
                cropMode: VideoCropMode.CropVideo
                opacity: CallWindow.showLocalVideo ? 1 : 0

                Behavior on opacity {
                    NumberAnimation { duration: 300 }
                }

                FrameRate { video: localVideo }
            }

            Image {
                id: ownPicture
                objectName: "ownPicture"
                anchors.fill: localVideo
                fillMode: Image.PreserveAspectCrop
                source: "image://profileimage/my_image.png"
                visible: !CallWindow.showLocalVideo || !localVideo.rendering
            }

            Image {
                objectName: "ownMicMuted"
                anchors.left: parent.left
                anchors.bottom: parent.bottom
                anchors.margins: 5
                source: "qrc:/video/mic_muted.png"
                visible: !CallWindow.micEnabled
            }
        }

        Image {
            id: theirMark
            objectName: "theirMark"
            anchors.left: parent.left
            anchors.bottom: parent.bottom
            anchors.margins: 5
            source: !CallWindow.theirMicEnabled ? "qrc:/video/mic_muted.png" : "qrc:/video/camera_disabled.png"
            // A room's participants each show their own.
            visible: CallWindow.state === "InCall" && !CallWindow.groupCall
                     && (!CallWindow.theirMicEnabled || CallWindow.remoteVideoSinks.length === 0)
        }

        Toolbar {
            id: toolbar
            objectName: "toolbar"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.top: parent.top
            anchors.topMargin: 10
            opacity: windowHover.containsMouse ? 1 : 0
            onShareScreenClicked: {
                if (CallWindow.screenSharing)
                    CallWindow.stopSharing()
                else
                    root.openScreenShareDialog()
            }

            Behavior on opacity {
                NumberAnimation { duration: 100 }
            }
        }
    }
}
