// Diagnostics: each line is gated by its bit of DbgLevel, and nothing is
// printed while the mask is 0.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "port/debug.h"
#include "tests/port/port_fixture.h"

namespace {

int NoteOnly(void*, unsigned long, unsigned long)
{
    return 0;
}

int NoteCmd(void*, unsigned long, void*)
{
    return 0;
}

// One life of a port that passes every kind of diagnostic line: the table,
// construction, Open, the thread, a point packet through a point hook,
// requests of each diagnostic family, a notification hook, destruction.
// The mask is set while no receive thread runs, as a debugger would set it
// before the port starts.
std::string RunWithMask(int mask)
{
    InprocDaemon daemon;
    EXPECT_TRUE(daemon.ok());
    DbgLevel = mask;
    testing::internal::CaptureStdout();
    {
        CPort::GetNumsOfDevices();
        CPort port(daemon.User2DaemonInfo(), daemon.Daemon2UserInfo());
        port.SetPortName("/dev/hidraw0");
        port.Open();
        port.StartReadThread();
        CHook* point = port.RegisterHookCmd(nullptr, NoteOnly);
        CHook* note = port.RegNotification(nullptr, NoteCmd);
        daemon.InjectPoint(0x81, 2048, 1024);
        port.SyncModuleData();  // its reply comes after the point
        unsigned short word;
        port.GetEEPROM(3, &word);
        port.GetScreenNo();
        tagrectinfo rect;
        port.GetRectInfo(&rect);
        tagMouseMode mouse = {};
        port.SetMouseMode(&mouse);
        tagBeepInfo beep;
        port.GetBeepInfo(&beep);
        port.UnRegNotification(note);
        port.UnRegisterHookCmd(point);
    }
    std::string out = testing::internal::GetCapturedStdout();
    DbgLevel = 0;
    return out;
}

struct GateCase {
    int bit;
    const char* line;        // what the line holds
    const char* tail = "";   // and how it ends
};

bool HasLine(const std::string& out, const GateCase& c)
{
    std::istringstream lines(out);
    std::string tail = c.tail;
    for (std::string line; std::getline(lines, line);) {
        if (line.find(c.line) != std::string::npos && line.size() >= tail.size() &&
            line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
            return true;
    }
    return false;
}

TEST(DebugTest, EachLineHasItsBit)
{
    EXPECT_EQ("", RunWithMask(0));

    // What one bit alone prints, and what every other bit together prints.
    std::map<int, std::string> alone, others;
    for (int bit : {DBG_PARSE, DBG_REQUEST, DBG_SETUP}) {
        alone[bit] = RunWithMask(bit);
        others[bit] = RunWithMask(0xFF & ~bit);
    }

    const GateCase cases[] = {
        // Packet parsing and dispatch, the thread's own lines, branch, sync
        // and screen-number requests.
        {DBG_PARSE, "CPort::DispatchPoint"},
        {DBG_PARSE, "CPort::DispatchCmd"},
        {DBG_PARSE, "CPort::ServicePointHook"},
        {DBG_PARSE, "CPort::ServiceCmdHook"},
        {DBG_PARSE, "PortRxThreadRoutine: start"},
        {DBG_PARSE, "PortRxThreadRoutine: end"},
        {DBG_PARSE, "CPort::SyncModuleData"},
        {DBG_PARSE, "CPort::SetBranchInfo"},
        {DBG_PARSE, "CPort::GetScreenNo"},
        // The request engine, reply handlers, EEPROM reads, the thread's data
        // and stop lines, notification hooks.
        {DBG_REQUEST, "CPort::GetHardwareInfo"},
        {DBG_REQUEST, "GetHardwareCallback"},
        {DBG_REQUEST, "GenericSetCallback"},
        {DBG_REQUEST, "GenericGetCallback"},
        {DBG_REQUEST, "GetEEPROMCallback"},
        {DBG_REQUEST, "CPort::GetEEPROM"},
        {DBG_REQUEST, "PortRxThreadRoutine: ", " bytes"},
        {DBG_REQUEST, "CPort::StopReadThread"},
        {DBG_REQUEST, "CPort::RegNotification"},
        {DBG_REQUEST, "CPort::UnRegNotification"},
        // Construction and destruction, the table, the lock, thread start,
        // outgoing dumps, point-hook registration and its callback line, the
        // mouse-mode and beep-setting requests.
        {DBG_SETUP, "GetNumsOfDevices"},
        {DBG_SETUP, "CPort::CPort"},
        {DBG_SETUP, "CPort::SetPortName"},
        {DBG_SETUP, "CPort::Open"},
        {DBG_SETUP, "CPort::StartReadThread"},
        {DBG_SETUP, "CPort::Write"},
        {DBG_SETUP, "CPort::AcquireLock"},
        {DBG_SETUP, "CPort::ReleaseLock"},
        {DBG_SETUP, "CPort::RegisterHookCmd: point hook"},
        {DBG_SETUP, "CHook::ServicePointCallback"},
        {DBG_SETUP, "CPort::SetMouseMode"},
        {DBG_SETUP, "CPort::GetBeepInfo"},
        {DBG_SETUP, "CPort::~CPort"},
        {DBG_SETUP, "CPort::Close"},
    };
    for (const GateCase& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_TRUE(HasLine(alone[c.bit], c));
        EXPECT_FALSE(HasLine(others[c.bit], c));
    }
}

}  // namespace
