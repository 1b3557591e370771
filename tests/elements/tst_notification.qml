import QtQuick
import QtTest
import QVImports
import Elements

Item {
    id: host
    width: 600
    height: 400

    Component {
        id: dropdownComponent
        NotificationDropdown {}
    }

    TestCase {
        name: "NotificationDropdown"
        when: windowShown

        function banner(dropdown) {
            return dropdown.children[0]
        }

        function test_restsAboveTheVisibleArea() {
            const dropdown = createTemporaryObject(dropdownComponent, host)
            const b = banner(dropdown)
            compare(dropdown.text, "This is a test notification")
            compare(dropdown.icon, "")
            compare(dropdown.isShowing, false)
            compare(dropdown.font.pointSize, 10)
            verify(Qt.colorEqual(dropdown.textColor, "black"))
            verify(dropdown.clip)
            compare(b.startPoint, Math.trunc(-1.1 * b.height))
            compare(b.y, b.startPoint)
            verify(b.y + b.height <= 0)
            verify(Qt.colorEqual(dropdown.color, Constants.qvOrangeColour))
            compare(dropdown.width, b.width)
            compare(dropdown.height, b.height)
        }

        function test_timedDisplayTimeline() {
            const dropdown = createTemporaryObject(dropdownComponent, host)
            const b = banner(dropdown)
            const started = Date.now()
            dropdown.show("Image saved", awesome.icons.fa_floppy_o, 600)
            compare(dropdown.isShowing, true)
            compare(dropdown.text, "Image saved")
            compare(dropdown.icon, awesome.icons.fa_floppy_o)
            compare(dropdown.showDuration, 600)
            tryCompare(b, "y", 0, 1000)
            verify(dropdown.isShowing)
            tryCompare(dropdown, "isShowing", false, 5000)
            verify(Date.now() - started >= 900)
            compare(b.y, b.startPoint)
        }

        function test_argumentRules() {
            const dropdown = createTemporaryObject(dropdownComponent, host)
            dropdown.show("First", awesome.icons.fa_warning, 300)
            tryCompare(dropdown, "isShowing", false, 5000)

            // A text alone keeps the icon and the duration of the last call.
            dropdown.show("Second")
            compare(dropdown.text, "Second")
            compare(dropdown.icon, awesome.icons.fa_warning)
            compare(dropdown.showDuration, 300)
            tryCompare(dropdown, "isShowing", false, 5000)

            // A number in the icon's place is the duration; the icon stays.
            dropdown.show("Third", 350)
            compare(dropdown.icon, awesome.icons.fa_warning)
            compare(dropdown.showDuration, 350)
            tryCompare(dropdown, "isShowing", false, 5000)

            // Empty text and zero keep the previous ones.
            dropdown.show("", awesome.icons.fa_clipboard, 0)
            compare(dropdown.text, "Third")
            compare(dropdown.icon, awesome.icons.fa_clipboard)
            compare(dropdown.showDuration, 350)
            tryCompare(dropdown, "isShowing", false, 5000)
        }

        // Whatever changes the banner's size while it is down, it stays down,
        // also when a waiting notice takes its turn.
        function test_changeWhileShown_data() {
            return [{
                    "tag": "second show with an icon",
                    "lasting": false,
                    "change": d => d.show("Two", awesome.icons.fa_globe)
                }, {
                    "tag": "font scaler of another screen",
                    "lasting": true,
                    "change": () => {
                        harness.fakeScreen.width = 2560
                        harness.fakeScreen.height = 1440
                    }
                }]
        }

        function test_changeWhileShown(data) {
            const dropdown = createTemporaryObject(dropdownComponent, host)
            const b = banner(dropdown)
            const started = Date.now()
            if (data.lasting)
                dropdown.showInfinite("Loading headers", "")
            else
                dropdown.show("One", "", 800)
            tryCompare(b, "y", 0, 1000)
            const height = b.height
            try {
                data.change(dropdown)
                tryVerify(() => b.height !== height, 3000)
                compare(b.y, 0)
                compare(dropdown.isShowing, true)
            } finally {
                harness.resetScreen()
            }
            if (data.lasting) {
                wait(300)
                compare(b.y, 0)
                dropdown.hide()
            } else {
                compare(dropdown.text, "Two")
                compare(dropdown.icon, awesome.icons.fa_globe)
            }
            tryCompare(dropdown, "isShowing", false, 5000)
            compare(b.y, b.startPoint)
            // One's slide and time, then Two's own time.
            if (!data.lasting)
                verify(Date.now() - started >= 1700)
        }

        // Whatever the order and spacing of the calls, the banner ends where
        // the last call puts it: down for showInfinite, up for hide and after
        // a timed show. Each step waits its milliseconds, then calls.
        function test_lastCallDecides_data() {
            const lasting = d => d.showInfinite("Loading headers", "")
            const hide = d => d.hide()
            const timed = d => d.show("File saved", "", 300)
            const rows = [
                ["reboot: hide, showInfinite, hide within the slide",
                 [[0, lasting], [300, hide], [50, lasting], [50, hide]], false],
                ["reboot at zero spacing", [[0, lasting], [300, hide], [0, lasting], [0, hide]], false],
                ["back within the slide", [[0, lasting], [300, hide], [100, lasting]], true],
                ["hidden during the slide in", [[0, lasting], [100, hide]], false],
                ["hidden during a timed display", [[0, timed], [100, hide]], false],
                ["lasting after a timed display began", [[0, timed], [100, lasting]], true],
                ["timed display over a lasting one", [[0, lasting], [300, timed]], false],
                ["timed display while hiding", [[0, lasting], [300, hide], [50, timed]], false]
            ]
            return rows.map(row => ({ "tag": row[0], "steps": row[1], "down": row[2] }))
        }

        function test_lastCallDecides(data) {
            const dropdown = createTemporaryObject(dropdownComponent, host)
            const b = banner(dropdown)
            for (const [delay, call] of data.steps) {
                if (delay > 0)
                    wait(delay)
                call(dropdown)
            }
            // Past every slide and every timed display of these steps.
            wait(1200)
            compare(dropdown.isShowing, data.down)
            compare(b.y, data.down ? 0 : b.startPoint)
        }

        // Timed notices given together take turns in order on the banner, which
        // stays down; each is seen for the glimpse, the last for its full time.
        function test_turns_data() {
            const show = (text, icon, failure) => d => d.show(text, icon, 3000, failure)
            const [warning, globe] = [awesome.icons.fa_warning, awesome.icons.fa_globe]
            const flood = Array.from({ "length": 20 }, (_, i) => show("S" + i, "", i === 6))
            const rows = [
                ["in order, the same text folding into the waiting one", [show("A", warning),
                 show("B", globe), show("C"), show("B")], ["A", "B", "C"], globe],
                ["a failure in a flood that stays bounded", flood, ["S0", "S6", "S18", "S19"]],
                ["same text again keeps it up", [show("A"), () => wait(1000), show("A")], ["A"]],
                ["hide drops the waiting ones",
                 [show("A"), show("B"), d => d.hide(), show("A"), show("C")], ["A", "C"]]
            ]
            return rows.map(r => ({ "tag": r[0], "calls": r[1], "seen": r[2], "icon": r[3] || "" }))
        }

        function test_turns(data) {
            const dropdown = createTemporaryObject(dropdownComponent, host)
            const seen = [], times = []
            let flips = 0, lastCall = 0
            dropdown.textChanged.connect(() => { seen.push(dropdown.text); times.push(Date.now()) })
            dropdown.isShowingChanged.connect(() => ++flips)
            for (const call of data.calls) {
                call(dropdown)
                lastCall = Date.now()
            }
            tryCompare(dropdown, "isShowing", false, 1500 * data.seen.length + 6000)
            compare(seen, data.seen)
            compare(flips, 2)
            for (let i = 1; i < times.length; ++i)
                verify(times[i] - times[i - 1] >= 1450 && times[i] - times[0] <= 1500 * i + 2000,
                       seen[i])
            verify(Date.now() - Math.max(lastCall, times[times.length - 1]) >= 2950)
            compare(dropdown.icon, data.icon)
        }

        function test_infiniteUntilHidden() {
            const dropdown = createTemporaryObject(dropdownComponent, host)
            const b = banner(dropdown)
            dropdown.showInfinite("Loading headers", "")
            compare(dropdown.isShowing, true)
            tryCompare(b, "y", 0, 1000)
            wait(2500)
            compare(b.y, 0)
            verify(dropdown.isShowing)
            dropdown.hide()
            compare(dropdown.isShowing, true)
            tryCompare(dropdown, "isShowing", false, 1000)
            compare(b.y, b.startPoint)
        }

        function test_infiniteWithNumberSetsLaterDuration() {
            const dropdown = createTemporaryObject(dropdownComponent, host)
            dropdown.showInfinite("Busy", 4000)
            compare(dropdown.showDuration, 4000)
            compare(dropdown.icon, "")
            dropdown.hide()
            tryCompare(dropdown, "isShowing", false, 1000)
        }

        function test_hideWhenHidden() {
            const dropdown = createTemporaryObject(dropdownComponent, host)
            const b = banner(dropdown)
            const rest = b.y
            dropdown.hide()
            tryCompare(dropdown, "isShowing", false, 1000)
            compare(b.y, rest)
        }

        function test_iconTakesNoRoomWhenEmpty() {
            const dropdown = createTemporaryObject(dropdownComponent, host)
            const plain = dropdown.width
            dropdown.showInfinite("", awesome.icons.fa_warning)
            tryVerify(() => dropdown.width > plain)
            dropdown.hide()
            tryCompare(dropdown, "isShowing", false, 1000)
        }
    }
}
