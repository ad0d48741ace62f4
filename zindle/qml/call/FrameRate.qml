// A video's frames per second in its corner, while counted (the --fps option) and not 0.
import QtQuick 2.15

Text {
    property Item video

    anchors.right: parent.right
    anchors.top: parent.top
    anchors.margins: 4
    color: "yellow"
    textFormat: Text.PlainText
    text: video ? Math.round(video.fps) : ""
    visible: video !== null && video.fps !== 0
}
