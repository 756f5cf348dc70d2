/*
 * Turns the command line into SimOptions and returns the help text on request. ParseSimOptions
 * first resets the options and fills in the per-device defaults. It then scans long options only,
 * checking each value as it arrives and stopping at the first bad one. Rules that join several
 * options are checked only after the whole scan, since the options concerned may come in any
 * order. These rules are stray arguments, --exit-on-eof against --no-stdin, per-device options
 * against the device count, key clashes and the slot-0 defect. Last, the table count follows the
 * device count unless --count set it.
 */
#include "sim/sim_options.h"
#include "sim/number_text.h"
#include "sim/quoted_text.h"

#include <cstring>
#include <getopt.h>
#include <sstream>

#include "port/devtable.h"

namespace {

// The text SimUsage returns. The limits it states are the ones the checks below enforce, so a
// change to either should be made in both.
const char kUsage[] =
    "Usage: tessiva-sim [OPTION]...\n"
    "A substitute for the Tessiva touch driver daemon: publishes the device table\n"
    "(key 20100104) and the FIFO segments of simulated touch controllers, answers the\n"
    "tool's requests and plays touches on command. Everything it creates is removed\n"
    "when it ends (quit command, end of input with --exit-on-eof, SIGINT, SIGTERM).\n"
    "\n"
    "Devices:\n"
    "  --devices N            simulated devices, 0, 1 or 2 (default 1); only the first\n"
    "                         one answers requests and reports touches. The options of a\n"
    "                         device need it: --node2, --keys2 and --sizes2 need --devices 2\n"
    "  --node PATH            node name of device 1 (default /dev/ttyS0), e.g. /dev/hidraw0\n"
    "  --node2 PATH           node name of device 2 (default /dev/ttyS1)\n"
    "  --keys U2D,D2U         FIFO segment keys of device 1 (default 20100105,20100106)\n"
    "  --keys2 U2D,D2U        FIFO segment keys of device 2 (default 20100107,20100108)\n"
    "  --sizes U2D,D2U        FIFO segment sizes in bytes, 12-byte ring header included; a ring\n"
    "                         holds its size less 13 bytes (default 4108,4108, at most 16777216).\n"
    "                         U2D at least 133: the tool writes a request whole or not at all, so\n"
    "                         a smaller ring could never carry SetLinzInfo (120 bytes). D2U at\n"
    "                         least 133 as well: the simulator writes an answer whole, so a smaller\n"
    "                         ring could never carry the answer to GetLinzInfo (120 bytes)\n"
    "  --sizes2 U2D,D2U       the same for device 2\n"
    "  --count N              device count written into the table (default: the number of devices)\n"
    "  --version MAJOR.MINOR  daemon version in the table (default 1.0)\n"
    "  --slot0-defect KIND    spoil slot 0: u2d-key-zero, d2u-key-zero or long-name\n"
    "                         (a 64-character node name without its NUL)\n"
    "\n"
    "Controller:\n"
    "  --area MODE            calibration-area mode: 0 whole screen, 1-4 quarters, 5-8 halves,\n"
    "                         9 custom rectangle (default 0)\n"
    "  --rect L,R,T,B         the custom rectangle in 2048 units (default 0,0,0,0)\n"
    "  --screen N             X screen number the controller reports, 0-255 (default 0)\n"
    "  --eeprom FILE          EEPROM image file: loaded at start (created with the factory\n"
    "                         image when missing), saved after every write\n"
    "  --panel-x S,O[,B]      raw x = O + S * x + B * bow(x) (default 1,0,0)\n"
    "  --panel-y S,O[,B]      the same for y (default 1,0,0)\n"
    "  --raw-y-down           raw y counts downwards (default: upwards from the bottom edge)\n"
    "  --swap-xy              the panel is mounted turned: the controller reports the raw\n"
    "                         value of the x axis as raw y and that of the y axis as raw x\n"
    "  --fault KIND[:ARG]     start with a fault: silent, late:MS, second-try, wrong-sub,\n"
    "                         short-get, eeprom-fail:ADDR (may be given more than once)\n"
    "\n"
    "Control and log:\n"
    "  --log FILE             log every request, answer and event, one line each\n"
    "  --control FIFO         also read commands from this named pipe (created if missing)\n"
    "  --no-stdin             do not read commands from standard input\n"
    "  --exit-on-eof          when standard input ends, play the touches queued, then end\n"
    "  --settle MS            calibrate and wait-format: pause after the tool's screen has set\n"
    "                         its report format, 0-60000 (default 500)\n"
    "  --help                 show this text\n"
    "\n"
    "Commands (one per line; the end of standard input, or the last writer closing the control\n"
    "pipe, also ends a line; all of them in the reference named below):\n"
    "  touch X Y [N] [RATE]            contact ID X Y [N] [RATE]\n"
    "  stroke ID X1 Y1 X2 Y2 [N] [RATE]  report ID X Y down|up\n"
    "  calibrate 4|9|25 [N] [RATE] [GAP]  wait-format WORD   sleep MS\n"
    "  fault silent|late MS|second-try|wrong-sub|short-get|eeprom-fail ADDR|none\n"
    "  cancel   status   quit\n"
    "\n"
    "Numbers: decimal, or hexadecimal after 0x (0102 is decimal); a minus sign only where a\n"
    "negative value is allowed (--keys, --count, --version, --rect, --panel-x/-y); no plus\n"
    "sign, no blanks; a fraction (7.5) only in --panel-x and --panel-y.\n";

// Codes start at 256 so that none can equal a character that getopt_long returns for a short
// option. The default branch relies on this: an optopt below 256 is an unknown short option, and
// one at or above OPT_DEVICES is a long option missing its value.
enum {
    OPT_DEVICES = 256, OPT_NODE, OPT_NODE2, OPT_KEYS, OPT_KEYS2, OPT_SIZES, OPT_SIZES2, OPT_COUNT, OPT_VERSION,
    OPT_DEFECT, OPT_AREA, OPT_RECT, OPT_SCREEN, OPT_EEPROM, OPT_PANEL_X, OPT_PANEL_Y, OPT_RAW_Y_DOWN, OPT_SWAP_XY, OPT_FAULT,
    OPT_LOG, OPT_CONTROL, OPT_NO_STDIN, OPT_EXIT_ON_EOF, OPT_SETTLE, OPT_HELP
};

// Used with an empty short-option string, so only these long names are accepted. The all-zero
// entry ends the table.
const option kOptions[] = {
    {"devices", required_argument, nullptr, OPT_DEVICES}, {"node", required_argument, nullptr, OPT_NODE},
    {"node2", required_argument, nullptr, OPT_NODE2},     {"keys", required_argument, nullptr, OPT_KEYS},
    {"keys2", required_argument, nullptr, OPT_KEYS2},     {"sizes", required_argument, nullptr, OPT_SIZES},
    {"sizes2", required_argument, nullptr, OPT_SIZES2},   {"count", required_argument, nullptr, OPT_COUNT},
    {"version", required_argument, nullptr, OPT_VERSION}, {"slot0-defect", required_argument, nullptr, OPT_DEFECT},
    {"area", required_argument, nullptr, OPT_AREA},       {"rect", required_argument, nullptr, OPT_RECT},
    {"screen", required_argument, nullptr, OPT_SCREEN},   {"eeprom", required_argument, nullptr, OPT_EEPROM},
    {"panel-x", required_argument, nullptr, OPT_PANEL_X}, {"panel-y", required_argument, nullptr, OPT_PANEL_Y},
    {"raw-y-down", no_argument, nullptr, OPT_RAW_Y_DOWN}, {"swap-xy", no_argument, nullptr, OPT_SWAP_XY},
    {"fault", required_argument, nullptr, OPT_FAULT},
    {"log", required_argument, nullptr, OPT_LOG},         {"control", required_argument, nullptr, OPT_CONTROL},
    {"no-stdin", no_argument, nullptr, OPT_NO_STDIN},     {"exit-on-eof", no_argument, nullptr, OPT_EXIT_ON_EOF},
    {"settle", required_argument, nullptr, OPT_SETTLE},   {"help", no_argument, nullptr, OPT_HELP},
    {nullptr, 0, nullptr, 0}};

// Splits "a,b,c" (or "a.b" with sep '.') into its parts.
std::vector<std::string> Split(const std::string& text, char sep)
{
    // An empty text gives no parts at all, and "a,,b" gives three parts, the middle one empty,
    // which no number parse accepts.
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, sep))
        parts.push_back(part);
    // getline drops a trailing empty field, so it is added back here. Without this, "5," would
    // pass as a one-part list; with it, "5," has two parts and fails on the empty one.
    if (!text.empty() && text.back() == sep)
        parts.push_back("");
    return parts;
}

// Parses exactly n numbers separated by sep, each within low..high.
int ParseList(const std::string& text, char sep, size_t n, long long low, long long high, long long* values)
{
    // The part count must match exactly, so "1,2,3" fails where two numbers are wanted. values
    // must have room for n entries; the caller's array holds four, enough for --rect.
    std::vector<std::string> parts = Split(text, sep);
    if (parts.size() != n)
        return 0;
    for (size_t i = 0; i < n; ++i)
        if (!ParseWholeNumber(parts[i], low, high, values[i]))
            return 0;
    return 1;
}

// The options of each device, in the order of the devices.
const char* const kNodeOption[SIM_MAX_DEVICES] = {"--node", "--node2"};
// Indexed by device number, so that checks and messages can name the option belonging to a device.
const char* const kKeysOption[SIM_MAX_DEVICES] = {"--keys", "--keys2"};
const char* const kSizesOption[SIM_MAX_DEVICES] = {"--sizes", "--sizes2"};

// The keys that --keys or --keys2 gave a device: each FIFO segment needs a
// key of its own, none the device table's and none the other device's (where
// there is one), whether that device's keys were given or are its defaults.
int CheckDeviceKeys(const SimOptions& o, int device, const bool keysGiven[SIM_MAX_DEVICES], std::string& error)
{
    // Runs only for a device whose keys were given on the line. Defaults never clash with each
    // other, so any clash found involves a given key.
    const std::string option = kKeysOption[device];
    const SimDeviceOptions& d = o.m_Device[device];
    for (int32_t key : {d.m_User2DaemonKey, d.m_Daemon2UserKey}) {
        if (key == DVTABLE_KEY) {
            error = option + ": " + std::to_string(DVTABLE_KEY) + " is the device table's own key";
            return 0;
        }
    }
    if (d.m_User2DaemonKey == d.m_Daemon2UserKey) {
        error = option + ": every FIFO segment needs a key of its own; " + std::to_string(d.m_User2DaemonKey) +
                " is given twice";
        return 0;
    }
    // Works because there are at most two devices: device 0's other is 1, and device 1's other is
    // 0.
    const int other = 1 - device;
    // When the other device is not created, its keys, default or given, publish nothing and cannot
    // clash.
    if (other >= o.m_DeviceCount)
        return 1;
    const SimDeviceOptions& od = o.m_Device[other];
    for (int32_t key : {d.m_User2DaemonKey, d.m_Daemon2UserKey}) {
        // For example, --devices 2 --keys 7,8 --keys2 8,9 fails here on 8, named as a key of
        // device 2 given by --keys2.
        if (key == od.m_User2DaemonKey || key == od.m_Daemon2UserKey) {
            error = option + ": every FIFO segment needs a key of its own; " + std::to_string(key) +
                    " is a key of device " + std::to_string(other + 1) +
                    (keysGiven[other] ? std::string(" (") + kKeysOption[other] + ")"
                                      : std::string(" by default (") + kKeysOption[other] + " gives it others)");
            return 0;
        }
    }
    return 1;
}

}  // namespace

const char* SimUsage()
{
    return kUsage;
}

int ParseSimOptions(int argc, char** argv, SimOptions& o, std::string& error)
{
    // Reset first, so nothing from an earlier parse into the same object survives.
    o = SimOptions();
    o.m_Device[0].m_NodeName = "/dev/ttyS0";
    o.m_Device[0].m_User2DaemonKey = 20100105;
    o.m_Device[0].m_Daemon2UserKey = 20100106;
    o.m_Device[1].m_NodeName = "/dev/ttyS1";
    o.m_Device[1].m_User2DaemonKey = 20100107;
    o.m_Device[1].m_Daemon2UserKey = 20100108;

    optind = 0;  // a fresh scan, also when called more than once in a process
    // getopt_long prints nothing itself; every complaint goes through error instead.
    opterr = 0;
    int c;
    // Scratch room for parsed numbers; four is the most any option takes (--rect).
    long long v[4];
    // The options of a device that the command line named, for the checks at the end.
    std::string deviceOptionGiven[SIM_MAX_DEVICES];
    // Records which devices had keys given, because the clash check needs the final device count
    // and both devices' keys, and those can come later on the line.
    bool keysGiven[SIM_MAX_DEVICES] = {false, false};
    while ((c = getopt_long(argc, argv, "", kOptions, nullptr)) != -1) {
        const std::string arg = optarg ? optarg : "";
        // The argv element just consumed, used only by the default branch to quote an unknown or
        // incomplete option. The guard keeps the index within argv.
        const std::string name = (optind - 1 < argc && optind >= 1) ? argv[optind - 1] : "";
        switch (c) {
        case OPT_DEVICES:
            // Accepts 0 up to SIM_MAX_DEVICES, inclusive.
            if (!ParseWholeNumber(arg, 0, SIM_MAX_DEVICES, v[0])) {
                error = "--devices: must be 0, 1 or 2";
                return 0;
            }
            o.m_DeviceCount = static_cast<int>(v[0]);
            break;
        case OPT_NODE:
        case OPT_NODE2:
            // 63 leaves room for a NUL in the 64-character field that the long-name defect fills
            // without one.
            if (arg.empty() || arg.size() > 63) {
                error = std::string(c == OPT_NODE ? "--node" : "--node2") +
                        ": the node name must have 1 to 63 characters (--slot0-defect long-name gives 64)";
                return 0;
            }
            o.m_Device[c == OPT_NODE ? 0 : 1].m_NodeName = arg;
            deviceOptionGiven[c == OPT_NODE ? 0 : 1] = kNodeOption[c == OPT_NODE ? 0 : 1];
            break;
        case OPT_KEYS:
        case OPT_KEYS2: {
            const int device = c == OPT_KEYS ? 0 : 1;
            // Keys may be any 32-bit value, negative ones included, but not zero in either place.
            if (!ParseList(arg, ',', 2, INT32_MIN, INT32_MAX, v) || v[0] == 0 || v[1] == 0) {
                error = std::string(kKeysOption[device]) + ": give two non-zero 32-bit keys, U2D,D2U";
                return 0;
            }
            o.m_Device[device].m_User2DaemonKey = static_cast<int32_t>(v[0]);
            o.m_Device[device].m_Daemon2UserKey = static_cast<int32_t>(v[1]);
            keysGiven[device] = true;
            // Only the last option given for a device is kept; that is the one the after-scan
            // check names.
            deviceOptionGiven[device] = kKeysOption[device];
            break;
        }
        case OPT_SIZES:
        case OPT_SIZES2: {
            const int device = c == OPT_SIZES ? 0 : 1;
            const std::string option = kSizesOption[device];
            // This first check bounds both sizes to 0..SIM_MAX_FIFO_SIZE. The minimums for each
            // direction come next, so "132,4108" passes here and then fails on the tool-to-daemon
            // size.
            if (!ParseList(arg, ',', 2, 0, SIM_MAX_FIFO_SIZE, v)) {
                error = option + ": give two segment sizes in bytes, U2D,D2U, each at most " +
                        std::to_string(SIM_MAX_FIFO_SIZE);
                return 0;
            }
            if (v[0] < SIM_MIN_U2D_FIFO_SIZE) {
                error = option + ": the tool-to-daemon segment needs at least " +
                        std::to_string(SIM_MIN_U2D_FIFO_SIZE) + " bytes, not " + std::to_string(v[0]) +
                        ": the " + std::to_string(FIFO_HEADER_SIZE) + "-byte ring header, the tool's longest "
                        "request whole (SetLinzInfo, " + std::to_string(SIM_LONGEST_REQUEST) +
                        " bytes) and the byte the ring keeps free";
                return 0;
            }
            if (v[1] < SIM_MIN_D2U_FIFO_SIZE) {
                error = option + ": the daemon-to-tool segment needs at least " +
                        std::to_string(SIM_MIN_D2U_FIFO_SIZE) + " bytes, not " + std::to_string(v[1]) +
                        ": the " + std::to_string(FIFO_HEADER_SIZE) + "-byte ring header, the longest answer "
                        "whole (to GetLinzInfo, " + std::to_string(SIM_LONGEST_ANSWER) +
                        " bytes) and the byte the ring keeps free";
                return 0;
            }
            o.m_Device[device].m_User2DaemonSize = static_cast<uint32_t>(v[0]);
            o.m_Device[device].m_Daemon2UserSize = static_cast<uint32_t>(v[1]);
            deviceOptionGiven[device] = option;
            break;
        }
        case OPT_COUNT:
            if (!ParseWholeNumber(arg, INT32_MIN, INT32_MAX, v[0])) {
                error = "--count: must be a 32-bit number";
                return 0;
            }
            // Marks the count as set, so the defaulting at the end leaves it alone even when it is
            // 0 or negative.
            o.m_CountOverridden = true;
            o.m_TableCount = static_cast<int32_t>(v[0]);
            break;
        case OPT_VERSION:
            // Split on '.', so "2.5" gives 2 and 5, "-1.0" is accepted, and "2" or "2.5.1" fail.
            if (!ParseList(arg, '.', 2, INT32_MIN, INT32_MAX, v)) {
                error = "--version: give MAJOR.MINOR, e.g. 2.5";
                return 0;
            }
            o.m_VersionMajor = static_cast<int32_t>(v[0]);
            o.m_VersionMinor = static_cast<int32_t>(v[1]);
            break;
        case OPT_DEFECT:
            // Only these exact spellings are accepted; anything else, including an empty value,
            // fails.
            if (arg == "u2d-key-zero")
                o.m_Slot0Defect = SLOT_DEFECT_U2D_KEY_ZERO;
            else if (arg == "d2u-key-zero")
                o.m_Slot0Defect = SLOT_DEFECT_D2U_KEY_ZERO;
            else if (arg == "long-name")
                o.m_Slot0Defect = SLOT_DEFECT_LONG_NAME;
            else {
                error = "--slot0-defect: must be u2d-key-zero, d2u-key-zero or long-name";
                return 0;
            }
            break;
        case OPT_AREA:
            // Only the range is checked here; a mode of 9 does not require --rect.
            if (!ParseWholeNumber(arg, 0, 9, v[0])) {
                error = "--area: must be 0 to 9 (0 whole screen, 1-4 quarters, 5-8 halves, 9 custom rectangle)";
                return 0;
            }
            o.m_Rect.m_Mode = static_cast<int32_t>(v[0]);
            break;
        case OPT_RECT:
            // Any four 32-bit numbers are taken; their order and range are not checked against
            // each other.
            if (!ParseList(arg, ',', 4, INT32_MIN, INT32_MAX, v)) {
                error = "--rect: give L,R,T,B in 2048 units, e.g. 512,1536,512,1536";
                return 0;
            }
            o.m_Rect.m_Left = static_cast<int32_t>(v[0]);
            o.m_Rect.m_Right = static_cast<int32_t>(v[1]);
            o.m_Rect.m_Top = static_cast<int32_t>(v[2]);
            o.m_Rect.m_Bottom = static_cast<int32_t>(v[3]);
            break;
        case OPT_SCREEN:
            if (!ParseWholeNumber(arg, 0, 255, v[0])) {
                error = "--screen: must be 0 to 255";
                return 0;
            }
            o.m_ScreenNo = static_cast<int>(v[0]);
            break;
        case OPT_EEPROM:
            if (arg.empty()) {
                error = "--eeprom: give a file name";
                return 0;
            }
            o.m_EepromFile = arg;
            break;
        case OPT_PANEL_X:
        case OPT_PANEL_Y:
            // ParseAxis writes into the chosen axis of o.m_Panel; on failure the whole command
            // line is refused.
            if (!CPanelModel::ParseAxis(arg.c_str(), c == OPT_PANEL_X ? o.m_Panel.m_X : o.m_Panel.m_Y)) {
                error = std::string(c == OPT_PANEL_X ? "--panel-x" : "--panel-y") +
                        ": give SCALE,OFFSET or SCALE,OFFSET,BOW, e.g. 7.5,300,40";
                return 0;
            }
            break;
        case OPT_RAW_Y_DOWN:
            o.m_Panel.m_RawYUp = false;
            break;
        case OPT_SWAP_XY:
            o.m_Panel.m_SwapXY = true;
            break;
        case OPT_FAULT: {
            // "late:300" gives {"late", "300"} and "silent" gives {"silent"}. FAULT_OPTION tells
            // ApplyFaultCommand that the words came from the command line.
            std::vector<std::string> words = Split(arg, ':');
            if (!ApplyFaultCommand(words, FAULT_OPTION, o.m_Faults, error))
                return 0;
            break;
        }
        case OPT_LOG:
            o.m_LogFile = arg;
            break;
        case OPT_CONTROL:
            o.m_ControlFifo = arg;
            break;
        case OPT_NO_STDIN:
            o.m_ReadStdin = false;
            break;
        case OPT_EXIT_ON_EOF:
            o.m_ExitOnEof = true;
            break;
        case OPT_SETTLE:
            // Limited to 0..60000 ms, matching the help text.
            if (!ParseWholeNumber(arg, 0, 60000, v[0])) {
                error = "--settle: must be 0 to 60000 milliseconds";
                return 0;
            }
            o.m_SettleMs = static_cast<int>(v[0]);
            break;
        case OPT_HELP:
            // Returns at once: later options are not parsed and the after-scan checks do not run.
            o.m_Help = true;
            return 1;
        default:
            if (optopt != 0 && optopt < 256)
                error = "unknown option " + Quoted(std::string("-") + static_cast<char>(optopt));
            else if (optopt >= OPT_DEVICES)
                error = "option " + Quoted(name) + " needs a value";
            else
                error = "unknown option " + Quoted(name);
            return 0;
        }
    }
    // Any argument left over once the options are scanned is refused; the first such argument is
    // quoted.
    if (optind < argc) {
        error = "unexpected argument " + Quoted(argv[optind]);
        return 0;
    }
    // --exit-on-eof ends on the end of standard input, so it is refused when standard input is not
    // read.
    if (o.m_ExitOnEof && !o.m_ReadStdin) {
        error = "--exit-on-eof needs standard input: drop --no-stdin";
        return 0;
    }

    // One rule for the options of a device: they need the device. The
    // defaults hold none of these faults, so a fault in the keys lies in an
    // option given, which the message names.
    for (int device = 0; device < SIM_MAX_DEVICES; ++device) {
        // For example, --node2 /dev/x with the default single device gives "--node2 needs two
        // devices (--devices 2)", and --keys with --devices 0 gives "--keys needs at least one
        // device".
        if (!deviceOptionGiven[device].empty() && device >= o.m_DeviceCount) {
            error = deviceOptionGiven[device] +
                    (device == 0 ? " needs at least one device" : " needs two devices (--devices 2)");
            return 0;
        }
        // Checked only after the device check for the same device, so keys are never compared for
        // a device that will not exist.
        if (keysGiven[device] && !CheckDeviceKeys(o, device, keysGiven, error))
            return 0;
    }
    // Slot 0 exists only when there is at least one device.
    if (o.m_Slot0Defect != SLOT_DEFECT_NONE && o.m_DeviceCount == 0) {
        error = "--slot0-defect needs at least one device";
        return 0;
    }
    // An unset --count follows the device count, so --devices 2 alone writes 2 into the table.
    if (!o.m_CountOverridden)
        o.m_TableCount = o.m_DeviceCount;
    return 1;
}
