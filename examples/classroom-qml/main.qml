import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import QtQuick.Window 2.15

// The classroom in Qt Quick: the room's name and the leave button on top,
// the roster on the left, the room's chat on the right, the connection's
// state below. Items are declared in keyboard order; the top bar, placed
// above everything, comes last.
ApplicationWindow {
    id: window
    width: 1280
    height: 720
    visible: true
    title: classroom.roomName.length > 0 ? qsTr("Lumo classroom - %1").arg(classroom.roomName)
                                         : qsTr("Lumo classroom")

    function send() {
        if (classroom.sendChat(messageField.text, chatThreads.thread))
            messageField.text = ""
    }

    Label {
        id: banner
        objectName: "banner"
        anchors { top: topBar.bottom; left: parent.left; right: parent.right; margins: 8 }
        visible: classroom.banner.length > 0
        height: visible ? implicitHeight : 0
        text: classroom.banner
        color: "white"
        font.bold: true
        padding: 8
        wrapMode: Text.Wrap
        background: Rectangle { color: "#1d4f91" }
        Accessible.name: qsTr("Class state")
    }

    RowLayout {
        anchors { top: banner.bottom; left: parent.left; right: parent.right; bottom: statusLine.top; margins: 8 }
        spacing: 8

        ColumnLayout {
            Layout.preferredWidth: 360
            Layout.fillWidth: false
            Layout.fillHeight: true
            Label { text: qsTr("Participants: %1").arg(rosterView.count) }
            ListView {
                id: rosterView
                objectName: "rosterView"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                model: roster
                activeFocusOnTab: true
                keyNavigationEnabled: true
                Accessible.role: Accessible.List
                Accessible.name: qsTr("Participants")
                // The chosen row's record, for the teacher's actions.
                property string chosenId: currentItem ? currentItem.userId : ""
                property bool chosenHand: currentItem ? currentItem.hand : false
                property bool chosenStage: currentItem ? currentItem.stage : false
                delegate: ItemDelegate {
                    readonly property string userId: model.userId
                    readonly property bool hand: model.hand
                    readonly property bool stage: model.stage
                    width: rosterView.width
                    text: model.userName + "  -  " + (model.master ? qsTr("teacher") : qsTr("student"))
                          + (model.hand ? qsTr(", hand raised") : "") + (model.stage ? qsTr(", speaking") : "")
                          + (model.microphone && !model.microphoneMuted ? qsTr(", microphone on") : "")
                    font.bold: model.master
                    highlighted: ListView.isCurrentItem
                    onClicked: rosterView.currentIndex = index
                    Accessible.name: text
                }
            }
            RowLayout {
                id: actions
                readonly property bool may: classroom.inRoom && classroom.mayAskOf(rosterView.chosenId)
                Button {
                    id: inviteButton
                    objectName: "inviteButton"
                    text: qsTr("Invite to speak")
                    enabled: actions.may && !rosterView.chosenStage
                    activeFocusOnTab: true
                    Accessible.name: qsTr("Invite the chosen student to speak")
                    onClicked: classroom.inviteToSpeak(rosterView.chosenId)
                }
                Button {
                    id: endSpeakingButton
                    objectName: "endSpeakingButton"
                    text: qsTr("End speaking")
                    enabled: actions.may && rosterView.chosenStage
                    activeFocusOnTab: true
                    Accessible.name: qsTr("End the chosen student's turn to speak")
                    onClicked: classroom.endSpeaking(rosterView.chosenId)
                }
                Button {
                    id: lowerHandButton
                    objectName: "lowerHandButton"
                    text: qsTr("Lower hand")
                    enabled: actions.may && rosterView.chosenHand
                    activeFocusOnTab: true
                    Accessible.name: qsTr("Lower the chosen student's hand")
                    onClicked: classroom.lowerHand(rosterView.chosenId)
                }
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            RowLayout {
                Layout.fillWidth: true
                Label { text: qsTr("Chat with:") }
                ComboBox {
                    id: threadChooser
                    objectName: "threadChooser"
                    Layout.fillWidth: true
                    model: chatThreads.threads
                    textRole: "label"
                    activeFocusOnTab: true
                    Accessible.name: qsTr("Conversation thread")
                    // The list is built anew on every change; the thread shown stays chosen.
                    function showChosen() {
                        for (var i = 0; i < model.length; ++i) {
                            if (model[i].id === chatThreads.thread)
                                currentIndex = i
                        }
                    }
                    onModelChanged: showChosen()
                    onActivated: chatThreads.thread = model[index].id
                    Component.onCompleted: showChosen()
                }
            }
            ListView {
                id: chatView
                objectName: "chatView"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                model: chatThreads
                activeFocusOnTab: true
                Accessible.role: Accessible.List
                Accessible.name: qsTr("Conversation")
                onCountChanged: positionViewAtEnd()
                delegate: Label {
                    width: chatView.width
                    wrapMode: Text.Wrap
                    text: Qt.formatTime(model.time, "hh:mm") + "  " + classroom.senderText(model.sender, model.senderName)
                          + ": " + model.text
                    Accessible.name: text
                }
            }
            RowLayout {
                Layout.fillWidth: true
                TextField {
                    id: messageField
                    objectName: "messageField"
                    Layout.fillWidth: true
                    enabled: classroom.inRoom
                    placeholderText: qsTr("Write a message")
                    activeFocusOnTab: true
                    Accessible.name: qsTr("Message")
                    onAccepted: window.send()
                }
                Button {
                    id: sendButton
                    objectName: "sendButton"
                    text: qsTr("Send")
                    enabled: classroom.inRoom
                    activeFocusOnTab: true
                    Accessible.name: qsTr("Send message")
                    onClicked: window.send()
                }
            }
        }
    }

    Label {
        id: statusLine
        objectName: "statusLine"
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom; margins: 4 }
        text: classroom.status
        Accessible.name: qsTr("Connection")
    }

    RowLayout {
        id: topBar
        anchors { top: parent.top; left: parent.left; right: parent.right; margins: 8 }
        Label {
            objectName: "roomTitle"
            Layout.fillWidth: true
            text: classroom.roomName.length > 0 ? qsTr("Room %1").arg(classroom.roomName) : qsTr("Not in a room yet")
            font.bold: true
            font.pointSize: 14
            Accessible.name: qsTr("Room name")
        }
        Button {
            id: leaveButton
            objectName: "leaveButton"
            text: classroom.leavingEndsTheClass ? qsTr("End the class") : qsTr("Leave the room")
            enabled: classroom.inRoom
            activeFocusOnTab: true
            Accessible.name: classroom.leavingEndsTheClass ? qsTr("End the class for everyone") : qsTr("Leave the room")
            onClicked: classroom.leave()
        }
    }
}
