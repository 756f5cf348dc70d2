// End to end: the real MorvikCalib program on an Xvfb server of the test's
// own, the substitute daemon as a separate process, buttons clicked and keys
// pressed from outside, targets touched by the simulator. Windows are found
// by their titles; what the labels and message boxes say comes from the text
// recorder preloaded into the program; the outcome is also checked by what
// reached the simulated controller.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <ostream>
#include <map>
#include <memory>
#include <string>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>
#include <tuple>
#include <utility>
#include <vector>

#include "app/daemon_lock.h"
#include "port/devtable.h"
#include "tests/app/program_process.h"
#include "tests/app/sim_log_checks.h"
#include "tests/support/eeprom_checksum.h"
#include "tests/support/eeprom_image_file.h"
#include "tests/support/sim_process.h"
#include "tests/support/text_file.h"
#include "tests/support/wait_until.h"
#include "tests/support/x_probe.h"
#include "tests/support/xvfb_server.h"

namespace {

const char kDialog[] = "MorvikCalib v1\\.00\\.1004";
const char kNoDeviceText[] = "ERROR: No device connected.\nPlease make sure the Tessiva daemon is loaded.\n";
const char kRefusedText[] = "ERROR: MorvikCalib is already running.\nOnly one can use the Tessiva daemon at a time.\n";

using Box = std::pair<std::string, std::string>;
using Boxes = std::vector<Box>;

// The four labels of the hardware box, in their order.
std::vector<std::string> HardwareLabels(const std::string& node, const std::string& pid)
{
    return {"Active Device:", node, "Device PID:", pid};
}

// Panel of the simulated controller: raw x = 100 + 2 x, raw y = 50 + 2 u with
// u counted upwards from the bottom edge (u = 2047 - y). At the targets 102
// and 1945 that gives raw x 304 and 3990, raw y 254 (bottom) and 3940 (top).
const std::vector<std::string> kPanel = {"--panel-x", "2,100", "--panel-y", "2,50"};
const uint16_t kRawLeft = 304, kRawRight = 3990, kRawBottom = 254, kRawTop = 3940;
const uint16_t kIdentity[8] = {102, 102, 1945, 102, 102, 1945, 1945, 1945};

int CountRequests(const std::vector<SimLogEntry>& log, int cmd, size_t from = 0)
{
    int n = 0;
    for (size_t i = from; i < log.size(); ++i)
        n += log[i].m_Kind == SimLogEntry::REQUEST && log[i].Cmd() == cmd;
    return n;
}

// The first REQUEST entry with this CMD and SUB, or the log's size.
size_t FirstRequest(const std::vector<SimLogEntry>& log, int cmd, int sub)
{
    for (size_t i = 0; i < log.size(); ++i)
        if (log[i].m_Kind == SimLogEntry::REQUEST && log[i].Cmd() == cmd && log[i].Sub() == sub)
            return i;
    return log.size();
}

// Requests (or, given the kind, replies) with this CMD and SUB.
int CountRequestsOf(const std::vector<SimLogEntry>& log, int cmd, int sub,
                    SimLogEntry::Kind kind = SimLogEntry::REQUEST)
{
    int n = 0;
    for (const SimLogEntry& e : log)
        n += e.m_Kind == kind && e.Cmd() == cmd && e.Sub() == sub;
    return n;
}

double SecondsSince(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The log holds the request at least `times` times.
std::function<bool(const std::vector<SimLogEntry>&)> Requested(int cmd, int sub, int times = 1)
{
    return [=](const std::vector<SimLogEntry>& log) { return CountRequestsOf(log, cmd, sub) >= times; };
}

// A linearisation of a panel linear on both axes:
// the identity corners in words 0-7, and residuals of at most two units in
// both bytes of every table word (the middle rows lie one raw step low,
// u = 2047 - y, and the map truncates).
void ExpectLinearPanelTable(const std::vector<uint16_t>& image)
{
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(image[i], kIdentity[i]) << "word " << i;
    for (int i = 8; i <= 32; ++i) {
        const int dx = static_cast<int8_t>(image[i] & 0xFF);
        const int dy = static_cast<int8_t>(image[i] >> 8);
        EXPECT_TRUE(dx >= -2 && dx <= 2 && dy >= -2 && dy <= 2) << "word " << i << ": " << image[i];
    }
}

// Report format 0 sent after the given log position: the port's shut-down.
bool FormatZeroSince(const std::vector<SimLogEntry>& log, size_t from)
{
    for (size_t i = from; i < log.size(); ++i)
        if (IsSetBranch(log[i], 0))
            return true;
    return false;
}

// A calibration's outcome as the program writes it on standard error when a
// signal ends it before the outcome's box is closed: every line of the box's
// text after the program's name.
std::string OutcomeOnStderr(const std::string& boxText)
{
    std::string told;
    size_t from = 0;
    for (;;) {
        const size_t end = boxText.find('\n', from);
        told += ProgramProcess::Program() + ": " + boxText.substr(from, end - from) + "\n";
        if (end == std::string::npos)
            return told;
        from = end + 1;
    }
}

// The lines of the program's standard error that begin with its name, each
// with its newline.
std::string NamedLines(const std::string& err)
{
    const std::string name = ProgramProcess::Program() + ": ";
    std::string named;
    size_t from = 0;
    while (from < err.size()) {
        size_t end = err.find('\n', from);
        end = end == std::string::npos ? err.size() : end + 1;
        if (err.compare(from, name.size(), name) == 0)
            named += err.substr(from, end - from);
        from = end;
    }
    return named;
}

class Program : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_x.ok());
        m_probe.reset(new XProbe(m_x.display()));
        ASSERT_TRUE(m_probe->ok());
    }

    // Every program started takes the one-tool-per-daemon lock, whose
    // semaphore set stays behind; the test's namespace would take it away
    // too, but the test removes what its programs made.
    void TearDown() override
    {
        const int id = semget(DAEMON_LOCK_KEY, 0, 0);
        if (id != -1)
            semctl(id, 0, IPC_RMID);
    }

    // Starts the program and gets past start-up to the shown dialog.
    Window StartToDialog(const std::map<std::string, std::string>& env = {})
    {
        if (!m_program.Start({}, env))
            return 0;
        return WaitForWindow(kDialog);
    }

    XvfbServer m_x;
    std::unique_ptr<XProbe> m_probe;
    ProgramProcess m_program;
};

// A fresh name for a display that no server serves.
std::string DeadDisplay()
{
    for (int n = 700; n < 800; ++n) {
        struct stat st;
        if (stat(("/tmp/.X11-unix/X" + std::to_string(n)).c_str(), &st) != 0)
            return ":" + std::to_string(n);
    }
    return ":799";
}

TEST(ProgramWithoutX, EndsWithStatusOneNamingTheDisplay)
{
    XvfbServer x;  // a live DISPLAY, so that only the option can point elsewhere
    ASSERT_TRUE(x.ok());
    const std::string dead = DeadDisplay();
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string display;  // empty: DISPLAY unset
        std::string named;
    } cases[] = {
        {"DISPLAY names no server", {}, dead, dead},
        {"the toolkit's display option names no server", {"-display", dead}, x.display(), dead},
        {"no DISPLAY and no option", {}, "", "(DISPLAY is not set)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramProcess program;
        ASSERT_TRUE(program.Start(c.args, {{"DISPLAY", c.display}}));
        EXPECT_EQ(program.Wait(), 1);
        EXPECT_NE(program.Stderr().find(": cannot connect to X server " + c.named + "\n"), std::string::npos)
            << program.Stderr();
    }
}

TEST_F(Program, WithoutDaemonTheErrorBoxComesFirstAndTheFunctionsStayOff)
{
    // The "Error" box is up while the splash screen still shows the logo and
    // the dialog is not yet shown.
    ASSERT_TRUE(m_program.Start());
    Window box = WaitForWindow("Error");
    ASSERT_NE(box, 0u);
    EXPECT_TRUE(NoWindowFor(kDialog, 300));
    Window splash = MappedWindowOfType("_NET_WM_WINDOW_TYPE_SPLASH");
    ASSERT_NE(splash, 0u);
    int gx, gy, gw, gh;
    ASSERT_TRUE(m_probe->Geometry(splash, &gx, &gy, &gw, &gh));
    EXPECT_EQ(gw, 72);
    EXPECT_EQ(gh, 72);
    // The logo's red bull's eye sits at (36, 31).
    EXPECT_TRUE(m_probe->WaitForPixel(gx + 36, gy + 31, 0xD8262C, 2000));

    // The box carries the logo as its icon.
    int iw = 0, ih = 0;
    std::vector<unsigned long> icon;
    ASSERT_TRUE(WindowIcon(box, &iw, &ih, &icon));
    EXPECT_EQ(iw, 72);
    EXPECT_EQ(ih, 72);
    EXPECT_EQ(icon[31 * 72 + 36] & 0xFFFFFFu, 0xD8262Cu);

    EXPECT_EQ(m_program.Boxes(), (Boxes{{"Error", kNoDeviceText}}));

    KeyTo(box, "Return");
    Window dialog = WaitForWindow(kDialog);
    ASSERT_NE(dialog, 0u);
    const std::vector<std::string> titles = m_program.Titles();
    ASSERT_FALSE(titles.empty());
    EXPECT_EQ(titles.front(), "MorvikCalib v1.00.1004");  // the dialog's, set before anything else
    EXPECT_EQ(m_program.Labels(), HardwareLabels("Unknown", "Unknown"));
    EXPECT_EQ(MappedWindowOfType("_NET_WM_WINDOW_TYPE_SPLASH"), 0u);  // the splash screen closed
    ASSERT_TRUE(WindowIcon(dialog, &iw, &ih, &icon));
    EXPECT_EQ(iw, 72);
    EXPECT_EQ(ih, 72);
    ASSERT_TRUE(m_probe->Geometry(dialog, &gx, &gy, &gw, &gh));
    EXPECT_EQ(gw, 480);
    EXPECT_EQ(gh, 300);
    EXPECT_TRUE(m_x.screenshot(ScreenshotDir() + "/dialog_without_device.png"));

    // Disabled functions start no screen.
    for (const char* button : {"4Pts Cal", "9Pts Cal", "25Pts Cal", "Draw Test"}) {
        SCOPED_TRACE(button);
        ClickButton(dialog, button);
        EXPECT_EQ(m_probe->WaitForOverrideWindow(400), 0u);
    }
    EXPECT_EQ(m_program.Boxes().size(), 1u);
    ClickButton(dialog, "OK");
    EXPECT_EQ(m_program.Wait(), 1);
    // Every diagnostic line is gated by the debug mask, which is 0.
    EXPECT_EQ(m_program.Stdout(), "");
}

enum class Ending { OkButton, CloseRequest, EscapeKey };

TEST_F(Program, OkEndsWithOneAndClosingWithZero)
{
    struct Case {
        const char* what;
        Ending ending;
        int status;
    } cases[] = {
        {"OK", Ending::OkButton, 1},
        {"window close request", Ending::CloseRequest, 0},
        {"Escape", Ending::EscapeKey, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramProcess program;
        ASSERT_TRUE(program.Start());
        Window box = WaitForWindow("Error");
        ASSERT_NE(box, 0u);
        KeyTo(box, "Return");
        Window dialog = WaitForWindow(kDialog);
        ASSERT_NE(dialog, 0u);
        switch (c.ending) {
        case Ending::OkButton:
            ClickButton(dialog, "OK");
            break;
        case Ending::CloseRequest:
            RequestClose(dialog);
            break;
        case Ending::EscapeKey:
            KeyTo(dialog, "Escape");
            break;
        }
        EXPECT_EQ(program.Wait(), c.status);
    }
}

// The toolkit's OpenGL integration, and the software renderer it maps, stay
// out of the program unless the user chose an integration; a choice of the
// user's own, an empty one included, is left to the toolkit.
TEST_F(Program, OpenGlIntegrationOnlyWhenTheUserChoosesOne)
{
    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--node", "/dev/ttyS0"}));
    struct Case {
        const char* what;
        const char* value;  // null: not set
        bool integration;
    } cases[] = {
        {"not set", nullptr, false},
        {"set to xcb_glx", "xcb_glx", true},
        {"set empty, the toolkit's default", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set in this process, so that the program inherits an empty value too.
        if (c.value)
            setenv("QT_XCB_GL_INTEGRATION", c.value, 1);
        else
            unsetenv("QT_XCB_GL_INTEGRATION");
        ProgramProcess program;
        ASSERT_TRUE(program.Start());
        Window dialog = WaitForWindow(kDialog);
        ASSERT_NE(dialog, 0u) << program.Stderr();
        const std::string maps = ReadTextFile("/proc/" + std::to_string(program.Pid()) + "/maps");
        ASSERT_NE(maps.find("libQt5Gui"), std::string::npos);
        EXPECT_EQ(maps.find("/xcbglintegrations/") != std::string::npos, c.integration);
        if (!c.integration) {
            EXPECT_EQ(maps.find("libLLVM"), std::string::npos);
            EXPECT_EQ(maps.find("swrast_dri"), std::string::npos);
        }
        RequestClose(dialog);
        EXPECT_EQ(program.Wait(), 0);
    }
    unsetenv("QT_XCB_GL_INTEGRATION");
}

// The toolkit's display option moves the splash screen, the dialog and its
// boxes to that display; the calibration screens still open DISPLAY.
TEST(ProgramDisplayOption, DialogGoesToTheOptionAndScreensToDisplay)
{
    XvfbServer screens;  // DISPLAY
    ASSERT_TRUE(screens.ok());
    XvfbServer dialogs(1024, 768, 24, false);
    ASSERT_TRUE(dialogs.ok());
    XProbe screensProbe(screens.display());
    XProbe dialogsProbe(dialogs.display());
    ASSERT_TRUE(screensProbe.ok() && dialogsProbe.ok());
    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--node", "/dev/ttyS0"}));

    ProgramProcess program;
    ASSERT_TRUE(program.Start({"-display", dialogs.display()}, {{"DISPLAY", screens.display()}}));
    setenv("DISPLAY", dialogs.display().c_str(), 1);  // where the helpers look
    Window dialog = WaitForWindow(kDialog);
    ASSERT_NE(dialog, 0u) << program.Stderr();
    ClickButton(dialog, "9Pts Cal");
    EXPECT_NE(screensProbe.WaitForOverrideWindow(10000), 0u);
    EXPECT_EQ(dialogsProbe.WaitForOverrideWindow(200), 0u);
    ASSERT_TRUE(WaitForScreenReady(sim, 0x80000001u));
    screensProbe.PressKey(XK_Escape);
    Window box = WaitForWindow("9Pts Calibration");
    ASSERT_NE(box, 0u);
    KeyTo(box, "Return");
    ASSERT_TRUE(WaitForWindowGone("9Pts Calibration"));
    EXPECT_EQ(program.Boxes(), (Boxes{{"9Pts Calibration", "9Pts Calibration is termated."}}));
    ClickButton(dialog, "OK");
    EXPECT_EQ(program.Wait(), 1);
    setenv("DISPLAY", screens.display().c_str(), 1);
}

// Which functions a found device gets: a calibration button starts its
// screen only for a serial node or the USB controller with product 0001.
struct RuleCase {
    const char* what;
    const char* node;
    const char* pid;  // null: no USB stand-in
    const char* pidText;  // shown beside "Device PID:"
    bool calibrations;
};

void PrintTo(const RuleCase& c, std::ostream* os)
{
    *os << c.what;
}

class ProgramRule : public Program, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(ProgramRule, CalibrationsStartOnlyWhereTheRuleAllows)
{
    const RuleCase& c = GetParam();
    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--node", c.node}));
    std::map<std::string, std::string> env;
    if (c.pid) {
        env["LD_PRELOAD"] = FAKE_HIDRAW_LIBRARY;
        env["FAKE_HIDRAW_NODE"] = c.node;
        env["FAKE_HIDRAW_VID"] = std::to_string(MORVIK_USB_VENDOR_ID);
        env["FAKE_HIDRAW_PID"] = c.pid;
    }
    Window dialog = StartToDialog(env);
    ASSERT_NE(dialog, 0u) << m_program.Stderr();
    EXPECT_FALSE(WaitForWindow("Error", 0));
    EXPECT_TRUE(m_program.Boxes().empty());
    EXPECT_EQ(m_program.Labels(), HardwareLabels(c.node, c.pidText));
    if (c.calibrations && !c.pid) {
        EXPECT_TRUE(m_x.screenshot(ScreenshotDir() + "/dialog_with_device.png"));
    }

    // "9Pts Cal": its screen comes up and Escape ends it with the box.
    ClickButton(dialog, "9Pts Cal");
    if (c.calibrations) {
        ASSERT_NE(m_probe->WaitForOverrideWindow(10000), 0u);
        ASSERT_TRUE(WaitForScreenReady(sim, 0x80000001u));
        m_probe->PressKey(XK_Escape);
        Window box = WaitForWindow("9Pts Calibration");
        ASSERT_NE(box, 0u);
        EXPECT_EQ(m_program.Boxes(), (Boxes{{"9Pts Calibration", "9Pts Calibration is termated."}}));
        KeyTo(box, "Return");
        ASSERT_TRUE(WaitForWindowGone("9Pts Calibration"));
    } else {
        EXPECT_EQ(m_probe->WaitForOverrideWindow(1000), 0u);
        EXPECT_EQ(CountSetBranch(sim.Log(), 0x80000001u), 0);
        EXPECT_TRUE(m_program.Boxes().empty());
    }

    // The draw test is there for every device found.
    ClickButton(dialog, "Draw Test");
    ASSERT_NE(m_probe->WaitForOverrideWindow(10000), 0u);
    ASSERT_TRUE(WaitForScreenReady(sim, 0x80000003u));
    const size_t boxes = m_program.Boxes().size();
    m_probe->PressKey(XK_Escape);
    ASSERT_TRUE(m_probe->WaitForNoOverrideWindow(10000));
    EXPECT_TRUE(NoWindowFor(".*Calibration.*", 500));
    EXPECT_EQ(m_program.Boxes().size(), boxes);  // the draw test announces nothing

    const size_t before = sim.Log().size();
    ClickButton(dialog, "OK");
    EXPECT_EQ(m_program.Wait(), 1);
    EXPECT_TRUE(FormatZeroSince(sim.Log(), before));
}

INSTANTIATE_TEST_SUITE_P(Devices, ProgramRule,
                         ::testing::Values(RuleCase{"SerialNode", "/dev/ttyS0", nullptr, "RS232", true},
                                           RuleCase{"UsbPid0001", "/dev/hidraw0", "0x0001", "0001", true},
                                           RuleCase{"UsbPid0002", "/dev/hidraw0", "0x0002", "0002", false}),
                         [](const ::testing::TestParamInfo<RuleCase>& info) { return std::string(info.param.what); });

// A whole calibration from its button: the simulator touches every target,
// the program stores the result in the controller's EEPROM and says so.
struct CalCase {
    const char* what;
    const char* button;
    const char* title;
    int points;
};

void PrintTo(const CalCase& c, std::ostream* os)
{
    *os << c.what;
}

const CalCase kFourPoints{"FourPoints", "4Pts Cal", "4Pts Calibration", 4};
const CalCase kNinePoints{"NinePoints", "9Pts Cal", "9Pts Calibration", 9};
const CalCase kTwentyFivePoints{"TwentyFivePoints", "25Pts Cal", "25Pts Calibration", 25};

// The program against the simulator with a seeded EEPROM image file.
// The line of a box whose run may have left the EEPROM half written.
const char* const kMayBeDamaged = "The controller stopped answering while its EEPROM was written: the stored "
                                  "calibration may be damaged. A 9Pts or 25Pts calibration rewrites it.";

class ProgramWithSim : public Program {
protected:
    // Starts the simulator with the seeded image, the panel and any further
    // options (a fault to start with).
    void StartSim(SimProcess& sim, const std::vector<std::string>& panel = kPanel,
                  const std::vector<std::string>& more = {})
    {
        m_eeprom = sim.Directory() + "/eeprom.txt";
        m_seed = SeedImage();
        WriteImageFile(m_eeprom, m_seed);
        std::vector<std::string> args = {"--node", "/dev/ttyS0", "--eeprom", m_eeprom, "--settle", "200"};
        args.insert(args.end(), panel.begin(), panel.end());
        args.insert(args.end(), more.begin(), more.end());
        ASSERT_TRUE(sim.Start(args));
    }

    // Nothing of a run reached the controller's calibration: no EEPROM
    // write, neither corners (00 31) nor a linearisation record (00 33), no
    // SyncModuleData (00 43), and the image file as it was.
    void ExpectNothingStored(const SimProcess& sim, const std::string& imageBefore)
    {
        const std::vector<SimLogEntry> log = sim.Log();
        EXPECT_EQ(CountRequests(log, 0x42), 0);
        for (const SimLogEntry& e : log) {
            const bool request = e.m_Kind == SimLogEntry::REQUEST && e.Cmd() == 0x00;
            EXPECT_FALSE(request && (e.Sub() == 0x31 || e.Sub() == 0x33 || e.Sub() == 0x43)) << std::hex << e.Sub();
        }
        EXPECT_EQ(ReadTextFile(m_eeprom), imageBefore);
    }

    // Has the simulator touch every target once the screen is up, and
    // starts the screen from its button.
    void StartCalibration(SimProcess& sim, Window dialog, const CalCase& c)
    {
        ASSERT_TRUE(sim.Send("calibrate " + std::to_string(c.points) + " 100 500 150"));
        ClickButton(dialog, c.button);
    }

    // Starts a four-point run and returns once its update has asked for
    // the last EEPROM word, before the first write: a fault the caller sets
    // now meets the first write. The simulator decides an answer's fault
    // when the request comes, so once the reads have begun every answer is
    // held 300 ms, and from the read of word 61 on 5 s: the read of word 63
    // then waits 5 s for its answer, and the write cannot come before it,
    // however late this thread runs. (Held from the start, the answers would
    // also hold back the touches behind them while the screen comes up.)
    void RunFourPointsToTheLastRead(SimProcess& sim, Window dialog)
    {
        ASSERT_NO_FATAL_FAILURE(StartCalibration(sim, dialog, kFourPoints));
        ASSERT_TRUE(sim.WaitFor(Requested(0x43, 0, 1), 90000));
        ASSERT_TRUE(sim.Send("fault late 300"));
        ASSERT_TRUE(sim.WaitFor(Requested(0x43, 61, 1), 90000));
        ASSERT_TRUE(sim.Send("fault late 5000"));
        ASSERT_TRUE(sim.WaitFor(Requested(0x43, 63, 1), 30000));
    }

    // A four-point run to its last image read, then the test's faults on
    // word 0 (which end the update there), then the box that says the image
    // may be damaged: only word 0 was written, no take-over was asked, and
    // the image holds a new word 0 under the old checksum.
    void RunToANewWord0UnderTheOldChecksum(const std::function<void(SimProcess&)>& faults)
    {
        SimProcess sim;
        StartSim(sim);
        Window dialog = StartToDialog();
        ASSERT_NE(dialog, 0u) << m_program.Stderr();
        ASSERT_NO_FATAL_FAILURE(RunFourPointsToTheLastRead(sim, dialog));
        ASSERT_NO_FATAL_FAILURE(faults(sim));

        Window box = WaitForWindow(kFourPoints.title, 180000);
        ASSERT_NE(box, 0u);
        EXPECT_EQ(m_program.Boxes(),
                  (Boxes{{kFourPoints.title, "4Pts Calibration is termated.\n" + std::string(kMayBeDamaged)}}));
        const std::vector<SimLogEntry> log = sim.Log();
        EXPECT_EQ(CountRequests(log, 0x42), CountRequestsOf(log, 0x42, 0)) << "no other word written";
        EXPECT_EQ(CountRequestsOf(log, 0x00, 0x43), 0) << "the controller was asked to take the data";
        const std::vector<uint16_t> image = ReadImageFile(m_eeprom);
        ASSERT_EQ(image.size(), 64u);
        EXPECT_NE(image[0], m_seed[0]) << "no write of word 0 was carried out";
        for (int a = 1; a < 64; ++a)
            EXPECT_EQ(image[a], m_seed[a]) << "word " << a;
        ASSERT_TRUE(sim.Send("fault none"));
        CloseBoxAndEnd(dialog, box, "4Pts Calibration");
    }

    // Waits for the run's outcome box, which must be the only box and say
    // "... is ok." or "... is termated."; 0 when none came.
    Window WaitForOutcome(const CalCase& c, const std::string& outcome, int timeoutMs = 90000)
    {
        Window box = WaitForWindow(c.title, timeoutMs);
        if (box != 0) {
            EXPECT_EQ(m_program.Boxes(), (Boxes{{c.title, std::string(c.title) + " is " + outcome}}));
        }
        return box;
    }

    // What the run announces once its daemon is gone: "termated", why, and,
    // when the daemon went during the EEPROM writes, that the image may be
    // damaged.
    static std::string DaemonGoneText(const CalCase& c, bool duringTheWrites)
    {
        std::string text = std::string(c.title) + " is termated.\nThe Tessiva daemon no longer answers. "
                                                  "Restart the daemon, then restart MorvikCalib.";
        if (duringTheWrites)
            text += "\n" + std::string(kMayBeDamaged);
        return text;
    }

    // The run's box once its daemon is gone (DaemonGoneText); 0 when none
    // came.
    Window WaitForDaemonGoneBox(const CalCase& c, int timeoutMs, bool duringTheWrites = false)
    {
        Window box = WaitForWindow(c.title, timeoutMs);
        if (box != 0) {
            EXPECT_EQ(m_program.Boxes(), (Boxes{{c.title, DaemonGoneText(c, duringTheWrites)}}));
        }
        return box;
    }

    // Closes the outcome box and ends the program with "OK"; waitMs bounds
    // the program's end.
    void CloseBoxAndEnd(Window dialog, Window box, const std::string& title, int waitMs = 20000)
    {
        KeyTo(box, "Return");
        ASSERT_TRUE(WaitForWindowGone(title));
        ClickButton(dialog, "OK");
        EXPECT_EQ(m_program.Wait(waitMs), 1);
    }

    // The image file holds what a completed linearisation stores over the
    // seeded image, with the test's panel.
    void ExpectCompletedLinearisation()
    {
        const std::vector<uint16_t> image = ReadImageFile(m_eeprom);
        ASSERT_EQ(image.size(), 64u);
        ExpectLinearPanelTable(image);
        // Worked by hand for grid point 10 (column 0, middle row), measured on
        // both screens: raw (304, 2096) relative to the lower-left corner is
        // (0, 1842); it lies in the upper triangle (S and T both negative),
        // D = -13586596 / 4 = -3396649, X = 0 / D + 102 = 102 and
        // Y = ((-6793298 / 4) * 1842) / D + 102 = -3128312808 / -3396649 + 102
        // = 920 + 102 = 1022: residual (0, -2) in word 8 + 5 * 2 + 0.
        EXPECT_EQ(image[18], 0xFE00);
        const uint16_t rawCorners[8] = {kRawLeft, kRawBottom, kRawRight, kRawBottom,
                                        kRawLeft, kRawTop, kRawRight, kRawTop};
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(image[33 + i], rawCorners[i]) << "word " << 33 + i;
        for (int i = 41; i < 63; ++i)
            EXPECT_EQ(image[i], m_seed[i]) << "word " << i;
        EXPECT_EQ(image[63], ImageChecksum(image));
    }

    std::string m_eeprom;
    std::vector<uint16_t> m_seed;
};

class ProgramCalibration : public ProgramWithSim, public ::testing::WithParamInterface<CalCase> {
protected:
    // Every target of the run is captured on the panel, but its points
    // define no usable mapping: nothing is stored, the report format still
    // goes to 0xC0000000 and back to 0, and the run is announced as ended
    // early.
    void ExpectPanelStoresNothing(const std::vector<std::string>& panel)
    {
        const CalCase& c = GetParam();
        SimProcess sim;
        StartSim(sim, panel);
        const std::string imageBefore = ReadTextFile(m_eeprom);
        Window dialog = StartToDialog();
        ASSERT_NE(dialog, 0u) << m_program.Stderr();

        ASSERT_NO_FATAL_FAILURE(StartCalibration(sim, dialog, c));
        Window box = WaitForOutcome(c, "termated.");
        ASSERT_NE(box, 0u) << sim.Stderr();
        EXPECT_TRUE(sim.WaitForLog("calibrate " + std::to_string(c.points) + " done", 1000));

        ExpectNothingStored(sim, imageBefore);
        const std::vector<SimLogEntry> log = sim.Log();
        std::vector<uint32_t> formats;
        for (const SimLogEntry& e : log)
            for (uint32_t word : {0xC0000000u, 0u})
                if (IsSetBranch(e, word))
                    formats.push_back(word);
        EXPECT_EQ(formats, (std::vector<uint32_t>{0xC0000000u, 0u}));
        CloseBoxAndEnd(dialog, box, c.title);
    }
};

TEST_P(ProgramCalibration, CompletedRunIsStoredInTheEeprom)
{
    const CalCase& c = GetParam();
    SimProcess sim;
    StartSim(sim);
    Window dialog = StartToDialog();
    ASSERT_NE(dialog, 0u) << m_program.Stderr();

    ASSERT_NO_FATAL_FAILURE(StartCalibration(sim, dialog, c));
    Window box = WaitForOutcome(c, "ok.");
    ASSERT_NE(box, 0u) << sim.Stderr();
    EXPECT_TRUE(sim.WaitForLog("calibrate " + std::to_string(c.points) + " done", 1000));

    // The image file was rewritten by the run and has a good checksum. What
    // its words hold, screen by screen and panel by panel, is checked by the
    // StoredImage table of the screens' tests.
    const std::vector<uint16_t> image = ReadImageFile(m_eeprom);
    ASSERT_EQ(image.size(), 64u);
    EXPECT_NE(image, m_seed);
    EXPECT_EQ(image[63], ImageChecksum(image));

    KeyTo(box, "Return");
    ASSERT_TRUE(WaitForWindowGone(c.title));
    const size_t before = sim.Log().size();
    RequestClose(dialog);
    EXPECT_EQ(m_program.Wait(), 0);
    EXPECT_TRUE(FormatZeroSince(sim.Log(), before));
}

TEST_P(ProgramCalibration, EscapeWritesNothing)
{
    const CalCase& c = GetParam();
    SimProcess sim;
    StartSim(sim);
    const std::string imageBefore = ReadTextFile(m_eeprom);
    Window dialog = StartToDialog();
    ASSERT_NE(dialog, 0u) << m_program.Stderr();

    ClickButton(dialog, c.button);
    ASSERT_NE(m_probe->WaitForOverrideWindow(10000), 0u);
    ASSERT_TRUE(WaitForScreenReady(sim, c.points == 4 ? 0xC0000002u : 0x80000001u));
    // One target touched first, so that the run has something it could store.
    ASSERT_TRUE(sim.Send("touch 102 1945 100 500"));
    ASSERT_TRUE(sim.WaitForLog("press done", 10000));
    m_probe->PressKey(XK_Escape);
    Window box = WaitForWindow(c.title);
    ASSERT_NE(box, 0u);
    EXPECT_EQ(m_program.Boxes(), (Boxes{{c.title, std::string(c.title) + " is termated."}}));

    ExpectNothingStored(sim, imageBefore);
    CloseBoxAndEnd(dialog, box, c.title);
}

// A panel that reports one place wherever it is touched.
TEST_P(ProgramCalibration, OnePointPanelStoresNothing)
{
    ExpectPanelStoresNothing({"--panel-x", "0,8000", "--panel-y", "0,8000"});
}

// A dead panel that reports one small spot: raw 8000 + u / 250 on both axes,
// 8000 to 8008 across the targets, all within a 10 x 10 raw square.
TEST_P(ProgramCalibration, PanelInsideATinySquareStoresNothing)
{
    ExpectPanelStoresNothing({"--panel-x", "0.004,8000", "--panel-y", "0.004,8000"});
}

INSTANTIATE_TEST_SUITE_P(Screens, ProgramCalibration,
                         ::testing::Values(kFourPoints, kNinePoints, kTwentyFivePoints),
                         [](const ::testing::TestParamInfo<CalCase>& info) { return std::string(info.param.what); });

// The linearisations alone: what only their residual table decides.
class ProgramLinearisation : public ProgramCalibration {};

// A panel bowed by 600 raw units at mid-axis (about 300 calibrated units):
// its rows and columns still go forward, but the middle grid points lie
// some 240 calibrated units from where the corners put them, beyond what
// the residual table holds. Stored cut short, the table would move the
// pointer by the difference, so nothing is stored.
TEST_P(ProgramLinearisation, PanelBowedBeyondTheTableStoresNothing)
{
    ExpectPanelStoresNothing({"--panel-x", "2,100,600", "--panel-y", "2,50"});
}

INSTANTIATE_TEST_SUITE_P(Screens, ProgramLinearisation, ::testing::Values(kNinePoints, kTwentyFivePoints),
                         [](const ::testing::TestParamInfo<CalCase>& info) { return std::string(info.param.what); });

// The controller carries out every EEPROM write, but its answers are lost
// from the first write on (answers with a SUB nothing waits for), and so are
// those of the read back. The first word cannot be known to hold its new
// value: the checksum never goes out, the word gets its old value once more,
// and the controller holds exactly the image it held before. The box says
// the run ended early and that the stored image may be damaged (nothing
// confirmed that word's way back). This waits out the tries of two writes,
// two read backs and the word's way back (about 70 s).
TEST_F(ProgramWithSim, AnswersLostAfterTheReadsLeaveTheOldImage)
{
    SimProcess sim;
    StartSim(sim);
    Window dialog = StartToDialog();
    ASSERT_NE(dialog, 0u) << m_program.Stderr();

    ASSERT_NO_FATAL_FAILURE(RunFourPointsToTheLastRead(sim, dialog));
    ASSERT_TRUE(sim.Send("fault wrong-sub"));
    ASSERT_TRUE(sim.Send("fault late 0"));
    // Word 0: two writes and the write of its old value, three tries each.
    // Then the controller answers again, so that the report format 0 gets
    // through.
    ASSERT_TRUE(sim.WaitFor(Requested(0x42, 0, 9), 240000));
    ASSERT_TRUE(sim.Send("fault none"));

    Window box = WaitForWindow(kFourPoints.title, 60000);
    ASSERT_NE(box, 0u);
    EXPECT_EQ(m_program.Boxes(),
              (Boxes{{kFourPoints.title, "4Pts Calibration is termated.\n" + std::string(kMayBeDamaged)}}));

    const std::vector<SimLogEntry> log = sim.Log();
    EXPECT_LT(FirstRequest(log, 0x43, 63), FirstRequest(log, 0x42, 0)) << "written before the image was read";
    EXPECT_EQ(CountRequests(log, 0x42), CountRequestsOf(log, 0x42, 0)) << "no other word written";
    EXPECT_EQ(CountRequestsOf(log, 0x00, 0x43), 0) << "the controller was asked to take the data";
    EXPECT_EQ(ReadImageFile(m_eeprom), m_seed);
    CloseBoxAndEnd(dialog, box, "4Pts Calibration");
}

// Word 0's first write carried out with its answers held a minute, then the
// word neither written nor read any more. An answer names only the word's
// address: the held answers come while the old value is written back,
// refused, and one of them would pass for that write's. A write of a word
// whose earlier write is still unanswered is known only by reading the word
// back, which is not answered either: the box says the image may be
// damaged, and word 0 is indeed new under the old checksum.
TEST_F(ProgramWithSim, LateWriteAnswerIsNotTakenForTheWriteBack)
{
    RunToANewWord0UnderTheOldChecksum([](SimProcess& sim) {
        ASSERT_TRUE(sim.Send("fault late 60000"));
        // The three tries of the first write are held a minute each: they
        // come 60, 64.5 and 69 s after the first, while the write-back of
        // the old value (the fifth request of word 0, some 54 to 75 s on)
        // waits. The read-back after those tries comes 4.5 s after the third.
        ASSERT_TRUE(sim.WaitFor(Requested(0x42, 0, 3), 60000));
        ASSERT_TRUE(sim.Send("fault none"));
        ASSERT_TRUE(sim.Send("fault eeprom-fail 0"));
    });
}

// Word 0's first write neither carried out nor answered through its three
// tries; its read-back answered 6 s late, during its second try, so that the
// first try's answer ends it and the second try's, the old value, is still
// owed: the simulator holds it 20 s, and the word's second write is carried
// out meanwhile, its answer queued behind the held one. Then word 0 fails
// again, and the owed answer comes while the second read-back waits: taken
// for its own, it would show the old value, the words would be written back
// and the plain box would stand over a new word 0. The box says the image
// may be damaged, and word 0 is indeed new under the old checksum.
TEST_F(ProgramWithSim, AnswerOwedByAnotherTryIsNotTakenForAReadBack)
{
    RunToANewWord0UnderTheOldChecksum([](SimProcess& sim) {
        ASSERT_TRUE(sim.Send("fault eeprom-fail 0"));
        // Each change is made when the request before the one it is for has
        // come, 4.5 s before it (1.5 s for the second write, which follows
        // the read-back's answer).
        ASSERT_TRUE(sim.WaitFor(Requested(0x42, 0, 3), 60000));
        ASSERT_TRUE(sim.Send("fault none"));
        ASSERT_TRUE(sim.Send("fault late 6000"));
        ASSERT_TRUE(sim.WaitFor(Requested(0x43, 0, 2), 30000));
        ASSERT_TRUE(sim.Send("fault late 20000"));
        ASSERT_TRUE(sim.WaitFor(Requested(0x43, 0, 3), 30000));
        ASSERT_TRUE(sim.Send("fault none"));
        ASSERT_TRUE(sim.WaitFor(Requested(0x42, 0, 4), 30000));
        ASSERT_TRUE(sim.Send("fault eeprom-fail 0"));
    });
}

// The daemon killed (SIGKILL) at the write of an EEPROM word: as soon as it
// has taken the first write of a nine-point run, which it answers at once
// (its death then shows in a write whose bytes nobody takes), and as soon as
// it has taken the write of word 3 of a four-point run or word 19 of a
// nine-point run, with the answer held 3 s, so that it dies holding it. Either way the
// screen ends with the box that says the daemon is gone within 20 s of the
// death, instead of holding the keyboard through every remaining request; a
// SIGTERM that comes meanwhile ends the tool as soon, with 143, and what the
// box would have said goes to standard error.
struct KilledAt {
    const char* what;
    CalCase screen;
    int word;
    bool holding;  // it dies holding the write
};

void PrintTo(const KilledAt& at, std::ostream* os) { *os << at.what; }

const KilledAt kKilledAt[] = {
    {"NinePointsAfterTheFirstWrite", kNinePoints, 0, false},
    {"FourPointsHoldingWord3", kFourPoints, 3, true},
    {"NinePointsHoldingWord19", kNinePoints, 19, true},
};

class ProgramDaemonKilled : public ProgramWithSim,
                            public ::testing::WithParamInterface<std::tuple<KilledAt, bool>> {};

TEST_P(ProgramDaemonKilled, DuringTheUpdateEndsTheScreenSoon)
{
    const KilledAt& at = std::get<0>(GetParam());
    const bool terminate = std::get<1>(GetParam());
    {
        SimProcess sim;
        StartSim(sim);
        Window dialog = StartToDialog();
        ASSERT_NE(dialog, 0u) << m_program.Stderr();
        ASSERT_NO_FATAL_FAILURE(StartCalibration(sim, dialog, at.screen));
        if (at.holding) {
            // The simulator holds an answer as long as the fault says when
            // the request comes. Once the reads have begun every answer is
            // held 300 ms, so that the hold of 3 s, asked for when the write
            // two before the word's is seen, is in force when the word's
            // comes: the two answers between give this thread 600 ms at
            // least. (Held from the start, the answers would also hold back
            // the touches behind them while the screen comes up.)
            ASSERT_TRUE(sim.WaitFor(Requested(0x43, 0), 90000));
            ASSERT_TRUE(sim.Send("fault late 300"));
            ASSERT_TRUE(sim.WaitFor(Requested(0x42, at.word - 2), 90000));
            ASSERT_TRUE(sim.Send("fault late 3000"));
        }
        ASSERT_TRUE(sim.WaitFor(Requested(0x42, at.word), 90000));
        EXPECT_EQ(sim.Stop(SIGKILL), 128 + SIGKILL);
        const auto killed = std::chrono::steady_clock::now();
        if (at.holding) {
            EXPECT_EQ(CountRequestsOf(sim.Log(), 0x42, at.word, SimLogEntry::REPLY), 0)
                << "the daemon answered the write before it died";
        }
        if (terminate) {
            ASSERT_TRUE(m_program.Signal(SIGTERM));
            EXPECT_EQ(m_program.Wait(45000), 128 + SIGTERM);
            EXPECT_LT(SecondsSince(killed), 20.0) << "the tool ended long after the daemon died";
            EXPECT_EQ(m_program.KilledBy(), 0);
            // No box, yet the installer is told that the daemon is gone and
            // that the image may be damaged.
            EXPECT_EQ(NamedLines(m_program.Stderr()), OutcomeOnStderr(DaemonGoneText(at.screen, true)))
                << m_program.Stderr();
            return;
        }
        // The write of the word may have been carried out: the image may be
        // damaged.
        Window box = WaitForDaemonGoneBox(at.screen, 45000, true);
        ASSERT_NE(box, 0u);
        EXPECT_LT(SecondsSince(killed), 20.0) << "the box came long after the daemon died";
        // The port's goodbye is not waited for either.
        CloseBoxAndEnd(dialog, box, at.screen.title, 10000);
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, ProgramDaemonKilled,
                         ::testing::Combine(::testing::ValuesIn(kKilledAt), ::testing::Values(false, true)),
                         [](const ::testing::TestParamInfo<std::tuple<KilledAt, bool>>& info) {
                             return std::string(std::get<0>(info.param).what) +
                                    (std::get<1>(info.param) ? "TermMeanwhile" : "NoSignal");
                         });

// The daemon killed while the screen shows its targets, before any press:
// no request is under way, yet the screen ends well before the 30-second
// idle end, and the box says why.
TEST_F(ProgramWithSim, DaemonKilledWhileTheTargetsWaitEndsTheScreenSoon)
{
    SimProcess sim;
    StartSim(sim);
    Window dialog = StartToDialog();
    ASSERT_NE(dialog, 0u) << m_program.Stderr();
    ClickButton(dialog, kNinePoints.button);
    ASSERT_NE(m_probe->WaitForOverrideWindow(10000), 0u);
    ASSERT_TRUE(WaitForScreenReady(sim, 0x80000001u));
    EXPECT_EQ(sim.Stop(SIGKILL), 128 + SIGKILL);
    // A tick and one request's tries (about 15 s); the idle end would take 30 s.
    Window box = WaitForDaemonGoneBox(kNinePoints, 25000);
    ASSERT_NE(box, 0u) << "the screen waited for the idle end";
    CloseBoxAndEnd(dialog, box, kNinePoints.title, 10000);
}

// An EEPROM word that cannot be read: no checksum can be made, so no word is
// written and the controller is not asked to take anything over.
TEST_F(ProgramWithSim, UnreadEepromWordStoresNothing)
{
    SimProcess sim;
    StartSim(sim, kPanel, {"--fault", "eeprom-fail:50"});
    const std::string imageBefore = ReadTextFile(m_eeprom);
    Window dialog = StartToDialog();
    ASSERT_NE(dialog, 0u) << m_program.Stderr();

    ASSERT_NO_FATAL_FAILURE(StartCalibration(sim, dialog, kFourPoints));
    Window box = WaitForOutcome(kFourPoints, "termated.");
    ASSERT_NE(box, 0u);
    const std::vector<SimLogEntry> log = sim.Log();
    EXPECT_EQ(CountRequestsOf(log, 0x43, 50), 3);
    EXPECT_EQ(CountRequestsOf(log, 0x43, 51), 0) << "reading stops at the word that is not answered";
    EXPECT_EQ(CountRequests(log, 0x42), 0);
    EXPECT_EQ(CountRequestsOf(log, 0x00, 0x43), 0);
    EXPECT_EQ(ReadTextFile(m_eeprom), imageBefore);
    CloseBoxAndEnd(dialog, box, "4Pts Calibration");
}

TEST_F(Program, DrawTestEndsByItsQuitCellWithoutABox)
{
    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--node", "/dev/ttyS0"}));
    Window dialog = StartToDialog();
    ASSERT_NE(dialog, 0u);

    ClickButton(dialog, "Draw Test");
    ASSERT_NE(m_probe->WaitForOverrideWindow(10000), 0u);
    ASSERT_TRUE(WaitForScreenReady(sim, 0x80000003u));
    // A stroke lifted inside the Quit cell (13/16 of the way across and down).
    ASSERT_TRUE(sim.Send("stroke 0 1200 1200 1664 1664 30 300"));
    ASSERT_TRUE(m_probe->WaitForNoOverrideWindow(10000));
    EXPECT_TRUE(NoWindowFor("Draw Test|.*Calibration.*", 800));
    EXPECT_TRUE(m_program.Boxes().empty());
    EXPECT_EQ(CountRequests(sim.Log(), 0x42), 0);
    EXPECT_TRUE(m_program.Running());

    ClickButton(dialog, "OK");
    EXPECT_EQ(m_program.Wait(), 1);
}

// One tool per daemon. A second program started while one runs is refused
// before it touches anything of the daemon's: it attaches no device table,
// sends no request, says why on standard error and in an "Error" box, and
// ends with status 2 once the box is closed. Three programs here at most.
class ProgramBesideAnother : public ProgramWithSim {
protected:
    // Processes attached to the device table.
    static int DeviceTableAttachments()
    {
        const int id = shmget(DVTABLE_KEY, 0, 0);
        shmid_ds info;
        if (id == -1 || shmctl(id, IPC_STAT, &info) != 0)
            return -1;
        return static_cast<int>(info.shm_nattch);
    }

    // Starts a second program and waits for its refusal box; nothing of the
    // daemon's may be attached meanwhile.
    void StartRefused(ProgramProcess& second)
    {
        const int attached = DeviceTableAttachments();
        ASSERT_TRUE(second.Start());
        ASSERT_TRUE(WaitUntil([&] { return !second.Boxes().empty(); }, std::chrono::seconds(15)))
            << second.Stderr();
        EXPECT_EQ(second.Boxes(), (Boxes{{"Error", kRefusedText}}));
        EXPECT_EQ(DeviceTableAttachments(), attached);
        EXPECT_TRUE(second.Running());
    }

    // Closes the refusal box: status 2, the line naming the holder, no dialog.
    void EndRefused(ProgramProcess& second, pid_t holder)
    {
        Window box = WaitForWindow("Error");
        ASSERT_NE(box, 0u);
        KeyTo(box, "Return");
        EXPECT_EQ(second.Wait(), 2);
        EXPECT_NE(second.Stderr().find(": another MorvikCalib (process " + std::to_string(holder) +
                                       ") is already using the Tessiva daemon; only one can run at a time\n"),
                  std::string::npos)
            << second.Stderr();
        EXPECT_EQ(second.Stdout(), "");
        for (const std::string& title : second.Titles())
            EXPECT_EQ(title.find("MorvikCalib v"), std::string::npos) << "the dialog was built";
    }

    // The whole refusal beside an idle program: not one line in the log.
    void ExpectRefusedBesideIdle(const SimProcess& sim, pid_t holder)
    {
        const size_t mark = sim.Log().size();
        ProgramProcess second;
        ASSERT_NO_FATAL_FAILURE(StartRefused(second));
        ASSERT_NO_FATAL_FAILURE(EndRefused(second, holder));
        EXPECT_EQ(sim.Log().size(), mark) << "the refused program spoke to the daemon";
    }
};

// Started while the first one's 9-point run is under way: the run gets every
// answer and every touch, asks for nothing twice and stores its table.
TEST_F(ProgramBesideAnother, IsRefusedAndTheFirstCalibratesUndisturbed)
{
    SimProcess sim;
    StartSim(sim);
    Window dialog = StartToDialog();
    ASSERT_NE(dialog, 0u) << m_program.Stderr();
    ASSERT_NO_FATAL_FAILURE(StartCalibration(sim, dialog, kNinePoints));
    ASSERT_TRUE(WaitForScreenReady(sim, 0x80000001u));

    ProgramProcess second;
    ASSERT_NO_FATAL_FAILURE(StartRefused(second));
    Window box = WaitForOutcome(kNinePoints, "ok.");
    ASSERT_NE(box, 0u) << sim.Stderr();
    EXPECT_TRUE(sim.WaitForLog("calibrate 9 done", 1000));
    const std::vector<SimLogEntry> log = sim.Log();
    EXPECT_EQ(CountSetBranch(log, 0x80000001u), 2);
    for (int word = 0; word < 64; ++word)
        EXPECT_EQ(CountRequestsOf(log, 0x43, word), 1) << "EEPROM word " << word << ": every word is read once";
    ExpectCompletedLinearisation();

    ASSERT_NO_FATAL_FAILURE(EndRefused(second, m_program.Pid()));
    CloseBoxAndEnd(dialog, box, kNinePoints.title);
}

// The lock goes with the program that held it, however it ended: the next
// program starts.
TEST_F(ProgramBesideAnother, IsRefusedUntilTheFirstHasEndedEvenKilled)
{
    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--node", "/dev/ttyS0"}));
    struct Case {
        const char* what;
        bool killed;  // else ended with "OK"
    } cases[] = {{"ended with OK", false}, {"killed with SIGKILL", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramProcess first;
        ASSERT_TRUE(first.Start());
        Window dialog = WaitForWindow(kDialog);
        ASSERT_NE(dialog, 0u) << first.Stderr();
        ASSERT_NO_FATAL_FAILURE(ExpectRefusedBesideIdle(sim, first.Pid()));

        if (c.killed) {
            ASSERT_TRUE(first.Signal(SIGKILL));
            EXPECT_EQ(first.Wait(), 128 + SIGKILL);
        } else {
            ClickButton(dialog, "OK");
            EXPECT_EQ(first.Wait(), 1);
        }
        ASSERT_TRUE(WaitForWindowGone(kDialog));

        ProgramProcess next;
        ASSERT_TRUE(next.Start());
        dialog = WaitForWindow(kDialog);
        ASSERT_NE(dialog, 0u) << next.Stderr();
        EXPECT_TRUE(next.Boxes().empty());
        EXPECT_EQ(next.Labels(), HardwareLabels("/dev/ttyS0", "RS232"));
        RequestClose(dialog);
        EXPECT_EQ(next.Wait(), 0);
        EXPECT_EQ(next.Stderr().find("MorvikCalib"), std::string::npos) << next.Stderr();
        ASSERT_TRUE(WaitForWindowGone(kDialog));
    }
}

// The lock is per daemon: a program in an IPC namespace of its own starts
// beside the running one (and finds no daemon there), while one more in
// this namespace is still refused.
TEST_F(ProgramBesideAnother, ProgramsOfTwoDaemonsRunSideBySide)
{
    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--node", "/dev/ttyS0"}));
    Window dialog = StartToDialog();
    ASSERT_NE(dialog, 0u) << m_program.Stderr();

    ProgramProcess elsewhere;
    elsewhere.UseIpcNamespaceOfItsOwn();
    ASSERT_TRUE(elsewhere.Start());
    ASSERT_TRUE(WaitUntil([&] { return !elsewhere.Boxes().empty(); }, std::chrono::seconds(15)))
        << elsewhere.Stderr();
    EXPECT_EQ(elsewhere.Boxes(), (Boxes{{"Error", kNoDeviceText}}));
    EXPECT_EQ(elsewhere.Stderr().find("MorvikCalib"), std::string::npos) << elsewhere.Stderr();
    ASSERT_TRUE(elsewhere.Signal(SIGTERM));
    EXPECT_EQ(elsewhere.Wait(), 128 + SIGTERM);
    ASSERT_TRUE(WaitForWindowGone("Error"));

    ASSERT_NO_FATAL_FAILURE(ExpectRefusedBesideIdle(sim, m_program.Pid()));
    ClickButton(dialog, "OK");
    EXPECT_EQ(m_program.Wait(), 1);
}

// SIGTERM, SIGINT and SIGHUP end the program as a user would, wherever they
// find it: a screen is cancelled as Escape would cancel it, a calibration
// that is already being stored is stored to its end, no outcome box is shown
// (a calibration's outcome goes to standard error instead), the controller
// gets its normal reporting back (report format 0 last) and the program
// exits with 128 + the signal number instead of dying of it.
enum class Place {
    DialogIdle,
    ErrorBox,           // no daemon: the box of the dialog's construction
    OutcomeBox,         // "9Pts Calibration is termated." over the dialog
    BeforeTheWindow,    // a screen still waiting for the controller
    CalibrationScreen,  // the 9-point screen with a target touched
    DrawTest,
    EepromRead,         // a completed 9-point run reading its EEPROM image, each answer a second late
    EepromWrite         // a completed 9-point run writing its EEPROM words
};

struct SignalCase {
    const char* what;
    int signal;
    Place place;
    // The report-format words the controller gets from the signal on; the
    // last is the port's at shut-down.
    std::vector<uint32_t> formatsAfter;
    // The calibration's outcome, which the program writes on standard error
    // in place of its box; null when no calibration ran.
    const char* outcome = nullptr;
};

void PrintTo(const SignalCase& c, std::ostream* os)
{
    *os << c.what;
}

class ProgramSignal : public ProgramWithSim, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(ProgramSignal, EndsWith128PlusTheSignalAndGivesTheTouchScreenBack)
{
    const SignalCase& c = GetParam();
    const bool withDaemon = c.place != Place::ErrorBox;
    SimProcess sim;
    Window dialog = 0;
    std::string imageBefore;
    if (withDaemon) {
        std::vector<std::string> faults;
        if (c.place == Place::BeforeTheWindow)
            faults = {"--fault", "late:1000"};  // every answer held a second
        else if (c.place == Place::EepromWrite)
            faults = {"--fault", "late:40"};  // an update of about five seconds
        ASSERT_NO_FATAL_FAILURE(StartSim(sim, kPanel, faults));
        imageBefore = ReadTextFile(m_eeprom);
        dialog = StartToDialog();
        ASSERT_NE(dialog, 0u) << m_program.Stderr();
    } else {
        ASSERT_TRUE(m_program.Start());
        ASSERT_NE(WaitForWindow("Error"), 0u);
    }

    switch (c.place) {
    case Place::DialogIdle:
    case Place::ErrorBox:
        break;
    case Place::OutcomeBox:
        ClickButton(dialog, kNinePoints.button);
        ASSERT_TRUE(WaitForScreenReady(sim, 0x80000001u));
        m_probe->PressKey(XK_Escape);
        ASSERT_NE(WaitForOutcome(kNinePoints, "termated."), 0u);
        break;
    case Place::BeforeTheWindow:
        // The screen's first report format is held a second, and the screen
        // number and the area are still to come: the window is not up yet.
        ClickButton(dialog, kFourPoints.button);
        ASSERT_TRUE(sim.WaitFor(
            [](const std::vector<SimLogEntry>& log) { return CountSetBranch(log, 0xC0000002u) == 1; }));
        break;
    case Place::CalibrationScreen:
        ClickButton(dialog, kNinePoints.button);
        ASSERT_TRUE(WaitForScreenReady(sim, 0x80000001u));
        ASSERT_TRUE(sim.Send("touch 102 1945 100 500"));
        ASSERT_TRUE(sim.WaitForLog("press done", 10000));
        break;
    case Place::DrawTest:
        ClickButton(dialog, "Draw Test");
        ASSERT_TRUE(WaitForScreenReady(sim, 0x80000003u));
        break;
    case Place::EepromRead:
        // Until the first word is written nothing is lost by stopping: the
        // update ends at the read under way instead of taking its 64 reads
        // and 42 writes to their end.
        ASSERT_NO_FATAL_FAILURE(StartCalibration(sim, dialog, kNinePoints));
        ASSERT_TRUE(sim.WaitFor([](const std::vector<SimLogEntry>& log) { return CountRequestsOf(log, 0x43, 0) > 0; },
                                90000));
        ASSERT_TRUE(sim.Send("fault late 1000"));
        ASSERT_TRUE(sim.WaitFor([](const std::vector<SimLogEntry>& log) { return CountRequestsOf(log, 0x43, 3) > 0; },
                                30000));
        break;
    case Place::EepromWrite:
        ASSERT_NO_FATAL_FAILURE(StartCalibration(sim, dialog, kNinePoints));
        ASSERT_TRUE(sim.WaitFor([](const std::vector<SimLogEntry>& log) { return CountRequests(log, 0x42) > 0; },
                                90000));
        break;
    }

    const size_t boxes = m_program.Boxes().size();
    const size_t mark = withDaemon ? sim.Log().size() : 0;
    ASSERT_TRUE(m_program.Signal(c.signal));
    if (c.place == Place::EepromWrite) {
        // A second signal while the tool ends changes nothing. It has a
        // higher number: had both been pending together, the first would
        // still have been taken first.
        ASSERT_TRUE(m_program.Signal(SIGTERM));
    }
    // Well within the 30 idle seconds that would end a calibration screen
    // by themselves.
    EXPECT_EQ(m_program.Wait(20000), 128 + c.signal);
    EXPECT_EQ(m_program.KilledBy(), 0);
    EXPECT_EQ(m_program.Boxes().size(), boxes);  // no outcome announced
    EXPECT_EQ(NamedLines(m_program.Stderr()), c.outcome ? OutcomeOnStderr(c.outcome) : "") << m_program.Stderr();
    if (!withDaemon)
        return;

    const std::vector<SimLogEntry> log = sim.Log();
    EXPECT_EQ(FormatWords(log, mark), c.formatsAfter);
    if (c.place == Place::EepromRead) {
        EXPECT_LT(CountRequests(log, 0x43), 64) << "the image was read to its end";
        EXPECT_EQ(CountRequests(log, 0x42), 0);
        EXPECT_EQ(CountRequestsOf(log, 0x00, 0x43), 0);
        EXPECT_EQ(ReadTextFile(m_eeprom), imageBefore);
    } else if (c.place == Place::EepromWrite) {
        // Words 0-40 and the checksum, each once.
        EXPECT_EQ(CountRequests(log, 0x42), 42);
        ExpectCompletedLinearisation();
    } else {
        ExpectNothingStored(sim, imageBefore);
    }
}

const uint32_t kLoopEnded = 0xC0000000u;

INSTANTIATE_TEST_SUITE_P(
    Signals, ProgramSignal,
    ::testing::Values(SignalCase{"TermWithTheDialogIdle", SIGTERM, Place::DialogIdle, {0}},
                      SignalCase{"IntWithTheDialogIdle", SIGINT, Place::DialogIdle, {0}},
                      SignalCase{"HupWithTheDialogIdle", SIGHUP, Place::DialogIdle, {0}},
                      SignalCase{"IntOverTheErrorBox", SIGINT, Place::ErrorBox, {}},
                      SignalCase{"TermOverTheOutcomeBox", SIGTERM, Place::OutcomeBox, {0},
                                 "9Pts Calibration is termated."},
                      SignalCase{"IntBeforeTheWindowIsUp", SIGINT, Place::BeforeTheWindow,
                                 {0xC0000002u, kLoopEnded, 0, 0}, "4Pts Calibration is termated."},
                      SignalCase{"TermDuringTheNinePointScreen", SIGTERM, Place::CalibrationScreen,
                                 {kLoopEnded, 0, 0}, "9Pts Calibration is termated."},
                      SignalCase{"HupDuringTheDrawTest", SIGHUP, Place::DrawTest, {kLoopEnded, 0, 0}},
                      SignalCase{"TermWhileTheEepromIsRead", SIGTERM, Place::EepromRead, {0, 0},
                                 "9Pts Calibration is termated."},
                      SignalCase{"HupThenTermWhileTheEepromIsWritten", SIGHUP, Place::EepromWrite, {0, 0},
                                 "9Pts Calibration is ok."}),
    [](const ::testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.what); });

}  // namespace
