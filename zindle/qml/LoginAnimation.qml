// Shown while the sign-in dialog signs in: a ring turning once every two seconds.
import QtQuick 2.0

Rectangle {
    color: "#204E7F"

    Column {
        anchors.centerIn: parent
        spacing: 50

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("Signing in")
            color: "white"
            font.pointSize: 12
        }

        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 32
            height: 32
            radius: 16
            color: "transparent"
            border.color: "white"
            border.width: 3

            // A gap in the ring makes the turning visible.
            Rectangle {
                width: 8
                height: 6
                color: "#204E7F"
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.top: parent.top
            }

            RotationAnimation on rotation {
                from: 0
                to: 360
                duration: 2000
                loops: Animation.Infinite
                direction: RotationAnimation.Clockwise
            }
        }
    }
}
