import QtQuick
import QVImports
import FontAwesome

Item {
    id: root

    property alias text: message.text
    property alias icon: iconItem.icon
    property alias font: message.font
    property alias textColor: message.color
    property alias color: background.color
    property double showDuration: 2000
    property bool isShowing: false

    // While others wait, a timed notice gives way once it has been on the
    // banner this long, so that outcomes coming together are each seen.
    property int glimpseDuration: 1500
    // Past this many waiting, the oldest waiting success is dropped, so that
    // a flood does not hold up the latest news; failures are never dropped.
    property int maxWaiting: 3

    // Timed display. A number as second argument is this call's duration; an
    // argument that reads as false (empty, 0, absent) keeps the previous
    // call's value. While a timed notice is on the banner, others wait their
    // turn in order; the same text again keeps it up for its full time. A
    // failure is never dropped to bound the waiting ones.
    function show(text, icon, showDuration, failure) {
        const notice = root.resolve(text, icon, showDuration)
        notice.failure = !!failure
        if (!internal.timed) {
            root.put(notice)
            internal.timed = true
            root.run(showAnimation)
        } else if (notice.text === root.text && internal.waiting.length === 0) {
            root.put(notice)
            root.restartStay()
        } else {
            const same = internal.waiting.find(w => w.text === notice.text)
            if (same)
                Object.assign(same, notice, { "failure": same.failure || notice.failure })
            else
                internal.waiting.push(notice)
            while (internal.waiting.length > root.maxWaiting) {
                const success = internal.waiting.findIndex(w => !w.failure)
                if (success < 0)
                    break
                internal.waiting.splice(success, 1)
            }
            root.scheduleTurn()
        }
    }

    function showInfinite(text, icon) {
        const notice = root.resolve(text, icon, 0)
        root.drop()
        root.put(notice)
        root.run(showAnimation)
    }

    function hide() {
        root.drop()
        root.run(hideAnimation)
    }

    QtObject {
        id: internal

        // Timed notices waiting for the banner: { text, icon, duration, failure }.
        property var waiting: []
        // The resolved arguments of the last call; until one, the banner's own.
        property var lastCall: null
        // When the text on the banner went on it, for its glimpse.
        property double shownAt: 0
        // A timed notice is on the banner, from its call to its slide out.
        property bool timed: false
    }

    // Against the previous call, not the banner: a notice may wait meanwhile.
    function resolve(text, icon, duration) {
        const last = internal.lastCall
                || { "text": root.text, "icon": root.icon, "duration": root.showDuration }
        if (typeof icon === "number") {
            duration = icon
            icon = ""
        }
        internal.lastCall = {
            "text": text || last.text,
            "icon": icon || last.icon,
            "duration": duration || last.duration
        }
        return Object.assign({}, internal.lastCall)
    }

    function put(notice) {
        root.text = notice.text
        root.icon = notice.icon
        root.showDuration = notice.duration
        internal.shownAt = Date.now()
    }

    // The stay begins once the banner is down.
    function restartStay() {
        if (!showAnimation.running)
            stay.restart()
    }

    function scheduleTurn() {
        turn.interval = Math.max(1, internal.shownAt + root.glimpseDuration - Date.now())
        if (internal.waiting.length > 0)
            turn.restart()
        else
            turn.stop()
    }

    // The next waiting notice takes the banner, which stays down; with none,
    // the banner goes up.
    function advance() {
        const next = internal.waiting.shift()
        if (next) {
            root.put(next)
            root.restartStay()
            root.scheduleTurn()
        } else {
            internal.timed = false
            root.run(hideAnimation)
        }
    }

    function drop() {
        internal.waiting = []
        internal.timed = false
        turn.stop()
        stay.stop()
    }

    // One animation moves the banner at a time, the one of the last call,
    // from where the banner is; the other stops without a word on
    // isShowing, which only the last call's animation decides.
    property Animation current: null

    function run(animation) {
        current = animation
        const other = animation === showAnimation ? hideAnimation : showAnimation
        other.stop()
        if (!animation.running)
            animation.start()
    }

    clip: true
    width: banner.width
    height: banner.height

    Item {
        id: banner

        readonly property int startPoint: -1.1 * height

        width: row.width * 1.2
        height: row.height * 2

        Rectangle {
            id: background
            anchors.fill: parent
            radius: 4
            border.width: 0
            color: Constants.qvOrangeColour
        }
        // Squares off the top corners.
        Rectangle {
            anchors.fill: parent
            anchors.bottomMargin: 4
            radius: 0
            border.width: 0
            color: background.color
        }

        Row {
            id: row
            anchors.centerIn: parent
            spacing: 5

            FontAwesomeIcon {
                id: iconItem
                anchors.verticalCenter: parent.verticalCenter
                visible: icon !== ""
                fontPointSize: Math.max(1, 12 * screenScaler.fontScaler)
            }
            Text {
                id: message
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("This is a test notification")
                textFormat: Text.PlainText
                font.pointSize: Math.max(1, 10 * screenScaler.fontScaler)
            }
        }
    }

    // Hidden, the banner follows its rest position as a new text or screen
    // resizes it. Shown, it must stay where the animations put it, and they
    // write y without removing a binding on it.
    Binding {
        target: banner
        property: "y"
        value: banner.startPoint
        when: !root.isShowing
        restoreMode: Binding.RestoreNone
    }

    NumberAnimation {
        id: showAnimation
        target: banner
        property: "y"
        to: 0
        duration: 200
        easing.type: Easing.InOutQuad
        onStarted: root.isShowing = true
        onFinished: {
            if (internal.timed)
                stay.restart()
        }
    }

    NumberAnimation {
        id: hideAnimation
        target: banner
        property: "y"
        to: banner.startPoint
        duration: 200
        easing.type: Easing.InOutQuad
        onStopped: {
            if (root.current === hideAnimation)
                root.isShowing = false
        }
    }

    Timer {
        id: stay
        interval: Math.max(1, Math.trunc(root.showDuration))
        onTriggered: root.advance()
    }

    Timer {
        id: turn
        onTriggered: root.advance()
    }
}
