// What the call window shows while no video fills it: the peer's picture above a line about the
// call's state, with a progress bar while waiting, the buttons of an ended call with the rating
// row, or the feedback form after a low rating. Names and error texts are shown as text, links
// in an error text open in the browser.
import QtQuick 2.15
import ".." as Shared

Item {
    id: statusView

    readonly property string callState: CallWindow.state
    readonly property bool waiting: callState === "Calling" || callState === "TheyDisconnectOngoing"
                                    || callState === "MeDisconnectOngoing"
    readonly property bool ended: callState === "TheyDidNotPickUp" || callState === "TheyHungUp"
                                  || callState === "TheyDisconnected" || callState === "MeDisconnected"
                                  || callState === "MeHungUp"
    readonly property bool feedback: callState === "ExtraInformationRequested"
    // Heights kept free at the top and the bottom for what lies over the view there.
    property real topReserve: 0
    property real bottomReserve: 0

    function escaped(text) {
        return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;")
    }

    // Web addresses in the escaped text become links.
    function linked(text) {
        return escaped(text).replace(/https?:\/\/[^\s<>"]+/g, function (url) {
            return "<a href=\"" + url + "\">" + url + "</a>"
        })
    }

    function message() {
        const name = escaped(CallWindow.theirName)
        switch (callState) {
        case "Calling": return CallWindow.answered ? qsTr("Connecting to %1…").arg(name) : qsTr("Calling %1").arg(name)
        case "InCall": return name
        case "TheyDisconnectOngoing": return qsTr("%1 is having connection problems. Trying to reconnect…").arg(name)
        case "MeDisconnectOngoing": return qsTr("You're experencing connection problems. Trying to reconnect…")
        case "TheyDidNotPickUp": return qsTr("%1 did not answer the call.").arg(name)
        case "TheyHungUp": return qsTr("%1 ended the call.").arg(name)
        case "TheyDisconnected": return qsTr("%1 disconnected.").arg(name)
        case "MeDisconnected": return qsTr("You have been disconnected. Check your connection and try again.")
        case "MeHungUp": return qsTr("The call has ended.")
        case "DisplayCallError": return linked(CallWindow.callError)
        }
        return ""
    }

    onFeedbackChanged: {
        if (!feedback) {
            stars.clear()
            CallWindow.textInputActive = false
        }
    }

    // The picture takes the height the rest leaves free, up to its full size, and goes below a
    // useful size; the rating row goes first when even that leaves no room.
    Column {
        id: content

        readonly property real free: statusView.height - statusView.topReserve - statusView.bottomReserve - 20
        readonly property real fixed: statusText.height + (progress.visible ? progress.height + spacing : 0)
                                      + (actions.visible ? actions.height + spacing : 0)
        readonly property bool ratingFits: fixed + ratingRow.implicitHeight + spacing <= free
        readonly property real pictureRoom: free - fixed - (ratingRow.visible ? ratingRow.implicitHeight + spacing : 0)
                                            - spacing

        anchors.horizontalCenter: parent.horizontalCenter
        y: statusView.topReserve + 10 + Math.max(0, (free - height) / 2)
        width: parent.width - 20
        spacing: 15
        visible: !statusView.feedback

        Image {
            objectName: "theirPicture"
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(160, parent.width, content.pictureRoom)
            height: width
            visible: width >= 32
            fillMode: Image.PreserveAspectFit
            cache: false
            source: statusView.callState === "ForeverAlone" ? "qrc:/video/forever_alone.png" : CallWindow.theirProfileImage
        }

        Shared.ZinText {
            id: statusText
            objectName: "statusText"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            color: "white"
            linkColor: "#8cc4ff"
            font.pointSize: Qt.application.font.pointSize + 3
            textFormat: Text.RichText
            text: statusView.message()
            onLinkActivated: CallWindow.launchUrl(link)
        }

        Rectangle {
            id: progress
            objectName: "progressBar"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 200
            height: 6
            radius: 3
            color: "#555"
            clip: true
            visible: statusView.waiting

            Rectangle {
                width: parent.width / 4
                height: parent.height
                radius: parent.radius
                color: "#8cc4ff"
                NumberAnimation on x {
                    from: -progress.width / 4
                    to: progress.width
                    duration: 1200
                    loops: Animation.Infinite
                    running: progress.visible
                }
            }
        }

        Row {
            id: actions
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 10
            visible: statusView.ended || statusView.callState === "DisplayCallError"

            CallActionButton {
                objectName: "callBackButton"
                text: qsTr("Call back")
                visible: statusView.ended
                onClicked: CallWindow.callBack()
            }
            CallActionButton {
                objectName: "closeButton"
                text: qsTr("Close")
                onClicked: CallWindow.closeWindow()
            }
        }

        Column {
            id: ratingRow
            objectName: "ratingRow"
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 8
            visible: statusView.ended && !CallWindow.ratedThisCall && !clicked && content.ratingFits

            // A click hides the row until the next ended call.
            property bool clicked: false

            Connections {
                target: CallWindow
                function onStateChanged() { ratingRow.clicked = false }
            }

            Shared.ZinText {
                anchors.horizontalCenter: parent.horizontalCenter
                color: "white"
                textFormat: Text.PlainText
                text: qsTr("How was the quality of your call?")
            }

            StarRating {
                id: stars
                objectName: "stars"
                anchors.horizontalCenter: parent.horizontalCenter
                onRated: {
                    ratingRow.clicked = true
                    CallWindow.callRated(stars)
                    if (stars >= 4)
                        clear()
                }
            }
        }
    }

    Loader {
        anchors.centerIn: parent
        active: statusView.feedback
        // Anchored rather than positioned, so that it is laid out as soon as it exists.
        sourceComponent: Item {
            // The field's font size, the unit of its size.
            readonly property int em: 14

            objectName: "feedbackForm"
            width: Math.max(prompt.implicitWidth, field.width, submit.width)
            height: prompt.height + field.height + submit.height + 30

            Shared.ZinText {
                id: prompt
                anchors.top: parent.top
                anchors.horizontalCenter: parent.horizontalCenter
                color: "white"
                textFormat: Text.PlainText
                text: qsTr("We'd appreciate any extra information you could give us.")
            }

            Rectangle {
                id: field
                anchors.top: prompt.bottom
                anchors.topMargin: 15
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(40 * parent.em, statusView.width - 20)
                height: 7 * parent.em
                color: "white"

                TextEdit {
                    id: feedbackText
                    objectName: "feedbackText"
                    anchors.fill: parent
                    anchors.margins: 4
                    font.pixelSize: field.parent.em
                    wrapMode: TextEdit.Wrap
                    textFormat: TextEdit.PlainText
                    focus: true
                    onActiveFocusChanged: CallWindow.textInputActive = activeFocus
                }
            }

            CallActionButton {
                id: submit
                objectName: "submitButton"
                anchors.top: field.bottom
                anchors.topMargin: 15
                anchors.horizontalCenter: parent.horizontalCenter
                text: qsTr("Submit")
                onClicked: {
                    const rating = stars.value
                    stars.clear()
                    CallWindow.infoSubmit(rating, feedbackText.text)
                }
            }
        }
    }
}
