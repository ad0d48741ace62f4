// The ringing window of an incoming call: the caller's picture, name and a status line over a
// half-transparent dark card, and the buttons to answer with audio or video or to decline.
// Texts are plain: never markup.
import QtQuick 2.15
import Brevant 2.0

Item {
    id: root

    component AnswerButton: Image {
        property int result

        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: callNotificationWindow.onNotificationResult(parent.result)
        }
    }

    width: 300
    height: 400

    Rectangle {
        anchors.fill: parent
        color: "black"
        opacity: 0.5
        radius: 5
    }

    Column {
        anchors.fill: parent
        anchors.margins: 15
        spacing: 10

        Image {
            id: picture
            objectName: "callerPicture"
            width: parent.width
            height: parent.height - name.height - status.height - buttons.height - 3 * parent.spacing
            fillMode: Image.PreserveAspectFit
            horizontalAlignment: Image.AlignHCenter
            verticalAlignment: Image.AlignVCenter
            cache: false
            source: ""

            Connections {
                target: callNotificationWindow
                // A new id each time, so that the new picture is fetched.
                function onImageLoaded() {
                    picture.source = "image://uip/s" + Math.random().toString(36).substring(2)
                }
            }
        }

        ZinText {
            id: name
            objectName: "callerName"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: callNotificationWindow.theirName
            textFormat: Text.PlainText
            color: "white"
            font.bold: true
            font.pointSize: Qt.application.font.pointSize + 3
            elide: Text.ElideRight
        }

        ZinText {
            id: status
            objectName: "callStatus"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: callNotificationWindow.statusString
            textFormat: Text.PlainText
            color: "#B4B4B3"
            wrapMode: Text.WordWrap
        }

        Row {
            id: buttons
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 20

            AnswerButton {
                objectName: "acceptAudioButton"
                source: "qrc:/video/accept_audio.png"
                result: CallNotificationWindow.AcceptAudio
            }
            AnswerButton {
                objectName: "acceptVideoButton"
                source: "qrc:/video/accept_video.png"
                result: CallNotificationWindow.AcceptVideo
            }
            AnswerButton {
                objectName: "declineButton"
                source: "qrc:/video/decline_call.png"
                result: CallNotificationWindow.DeclineCall
            }
        }
    }
}
