// The four function slots in-process, against the substitute daemon: each
// calibration's outcome text, the draw test's silence, and a screen that
// cannot open its display. The screens run for real on the test's Xvfb.
#include <gtest/gtest.h>

#include <QPushButton>

#include <X11/keysym.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <thread>

#include "app/frame.h"
#include "tests/app/box_watcher.h"
#include "tests/app/sim_log_checks.h"
// Xlib after Qt: its macros (None, Bool, Status) clash with Qt's names.
#include "calib/calmap.h"
#include "tests/support/sim_process.h"
#include "tests/support/x_probe.h"
#include "tests/support/xvfb_server.h"

namespace {

// Returns the first dialog button whose text matches exactly, or null when none does.
QPushButton* Button(CCalib& dialog, const char* text)
{
    for (QPushButton* b : dialog.findChildren<QPushButton*>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

// Complete has the simulator finish the calibration; Escape has a second thread press Escape once
// the screen is up; NoDisplay points the screen at a display that has no server.
enum class Run { Complete, Escape, NoDisplay };

// points is 0 for the draw test. A null title means no message box is expected.
struct SlotCase {
    const char* what;
    const char* button;
    int points;  // 0: the draw test
    Run run;
    const char* title;
    const char* text;
};

void PrintTo(const SlotCase& c, std::ostream* os)
{
    *os << c.what;
}

class FrameSlots : public ::testing::TestWithParam<SlotCase> {};

TEST_P(FrameSlots, RunsItsScreenAndAnnouncesTheOutcome)
{
    const SlotCase& c = GetParam();
    XvfbServer x;
    ASSERT_TRUE(x.ok());
    ASSERT_NE(TestApplication(), nullptr);
    SimProcess sim;
    // The simulator runs as its own process on a serial node name, so discovery finds a device and
    // all four buttons are enabled.
    ASSERT_TRUE(sim.Start({"--node", "/dev/ttyS0", "--settle", "200"}));

    BoxWatcher watcher;
    CCalib dialog;
    ASSERT_TRUE(watcher.boxes().empty());
    ASSERT_TRUE(dialog.m_DeviceFound);
    QPushButton* button = Button(dialog, c.button);
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled());

    std::thread user;
    switch (c.run) {
    case Run::Complete:
        // Sent before the click, because click() does not return until the screen ends. For
        // example, 9 points sends "calibrate 9 100 500 150".
        ASSERT_TRUE(sim.Send("calibrate " + std::to_string(c.points) + " 100 500 150"));
        break;
    case Run::Escape:
        // Runs on its own thread because the main thread is inside click() until the screen
        // closes. The captured references stay valid because the thread is joined before they go
        // out of scope.
        user = std::thread([&x, &sim, &c] {
            XProbe probe(x.display());
            // The format to wait for depends on the case: one value for the draw test, one for 4
            // points, and one shared by 9 and 25 points.
            const uint32_t format = c.points == 0 ? 0x80000003u : c.points == 4 ? 0xC0000002u : 0x80000001u;
            // Escape is pressed only when the override-redirect window appears within 15 seconds
            // and the simulator also reports the screen ready.
            if (probe.WaitForOverrideWindow(15000) && WaitForScreenReady(sim, format))
                probe.PressKey(XK_Escape);
        });
        break;
    case Run::NoDisplay:
        // The dialog keeps its connection; the screen's own goes nowhere.
        setenv("DISPLAY", ":798", 1);
        break;
    }

    button->click();  // runs the screen to its end
    if (user.joinable())
        user.join();
    // DISPLAY is restored in every run kind, so later cases see the test's server again.
    setenv("DISPLAY", x.display().c_str(), 1);

    EXPECT_EQ(dialog.m_pCalMap, nullptr);  // the screen is gone with its slot
    if (c.title) {
        ASSERT_EQ(watcher.boxes().size(), 1u);
        const SeenBox& box = watcher.boxes()[0];
        EXPECT_EQ(box.title, c.title);
        EXPECT_EQ(box.text, c.text);
        // The outcome box is informational, has only an OK button and is parented to the dialog.
        EXPECT_EQ(box.icon, QMessageBox::Information);
        EXPECT_EQ(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        EXPECT_EQ(box.parent, &dialog);
    } else {
        EXPECT_TRUE(watcher.boxes().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Functions, FrameSlots,
    ::testing::Values(
        SlotCase{"FourCompleted", "4Pts Cal", 4, Run::Complete, "4Pts Calibration", "4Pts Calibration is ok."},
        SlotCase{"NineCompleted", "9Pts Cal", 9, Run::Complete, "9Pts Calibration", "9Pts Calibration is ok."},
        SlotCase{"TwentyFiveCompleted", "25Pts Cal", 25, Run::Complete, "25Pts Calibration",
                 "25Pts Calibration is ok."},
        SlotCase{"FourEscaped", "4Pts Cal", 4, Run::Escape, "4Pts Calibration", "4Pts Calibration is termated."},
        SlotCase{"NineEscaped", "9Pts Cal", 9, Run::Escape, "9Pts Calibration", "9Pts Calibration is termated."},
        SlotCase{"TwentyFiveEscaped", "25Pts Cal", 25, Run::Escape, "25Pts Calibration",
                 "25Pts Calibration is termated."},
        SlotCase{"NineWithoutDisplay", "9Pts Cal", 9, Run::NoDisplay, "9Pts Calibration",
                 "9Pts Calibration is termated."},
        SlotCase{"DrawEscaped", "Draw Test", 0, Run::Escape, nullptr, nullptr}),
    [](const ::testing::TestParamInfo<SlotCase>& info) { return std::string(info.param.what); });

}  // namespace
