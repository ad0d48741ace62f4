// The call window's buttons: share screen, camera, microphone, full screen, settings, hang up.
import QtQuick 2.15

Rectangle {
    id: toolbar

    signal shareScreenClicked()

    width: buttons.width + 20
    height: buttons.height + 12
    radius: 6
    color: Qt.rgba(0, 0, 0, 0.7)

    Row {
        id: buttons
        anchors.centerIn: parent
        spacing: 10

        ToolButton {
            objectName: "shareScreenButton"
            icon: CallWindow.screenSharing ? "share_screen_on" : "share_screen"
            onClicked: toolbar.shareScreenClicked()
        }
        ToolButton {
            objectName: "cameraButton"
            icon: CallWindow.webcamEnabled ? "camera" : "camera_off"
            onClicked: CallWindow.toggleWebcam()
        }
        ToolButton {
            objectName: "micButton"
            icon: CallWindow.micEnabled ? "mic" : "mic_off"
            onClicked: CallWindow.toggleMic()
        }
        ToolButton {
            objectName: "fullScreenButton"
            icon: "full_screen"
            onClicked: CallWindow.toggleFullscreen()
        }
        ToolButton {
            objectName: "settingsButton"
            icon: "settings"
            onClicked: CallWindow.openSettings()
        }
        ToolButton {
            objectName: "hangUpButton"
            icon: "hang_up"
            onClicked: CallWindow.hangUp()
        }
    }
}
