// Five stars to rate a call; the text above names the rating under the mouse. A click reports
// the star's number through rated.
import QtQuick 2.15
import ".." as Shared

Column {
    id: rating

    // The stars shown filled; the last click until cleared.
    property int value: 0
    readonly property var names: [qsTr("No rating"), qsTr("Bad"), qsTr("Poor"), qsTr("Okay"), qsTr("Good"),
                                  qsTr("Great")]
    property int hovered: 0

    signal rated(int stars)

    function clear() {
        value = 0
        hovered = 0
    }

    spacing: 4

    Shared.ZinText {
        objectName: "ratingName"
        anchors.horizontalCenter: parent.horizontalCenter
        color: "white"
        textFormat: Text.PlainText
        text: rating.names[rating.hovered > 0 ? rating.hovered : rating.value]
    }

    Row {
        spacing: 4

        Repeater {
            model: 5

            Image {
                objectName: "star" + (index + 1)
                width: 32
                height: 32
                source: (rating.hovered > 0 ? rating.hovered : rating.value) > index ? "qrc:/video/star_full.png"
                                                                                   : "qrc:/video/star_empty.png"

                MouseArea {
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onEntered: rating.hovered = index + 1
                    onExited: rating.hovered = 0
                    onClicked: {
                        rating.value = index + 1
                        rating.rated(index + 1)
                    }
                }
            }
        }
    }
}
