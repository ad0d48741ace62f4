// The settings dialog's camera preview: the local camera video, mirrored, over a grey plate while
// no camera is available.
import QtQuick 2.2
import Brevant 2.0

TolvioVideo {
    objectName: "settingsLocalVideo"
    tolvio: Tolvio
    mirrored: true

    Rectangle {
        objectName: "noCamera"
        anchors.fill: parent
        color: Qt.rgba(0.8, 0.8, 0.8, 1)
        visible: !Tolvio || !Tolvio.cameraAvailable
    }
}
