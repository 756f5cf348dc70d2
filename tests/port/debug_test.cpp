// Diagnostics: each line is gated by its bit of DbgLevel, and nothing is
// printed while the mask is 0.
#include <gtest/gtest.h>

#include <string>

#include "port/debug.h"
#include "port_fixture.h"

namespace {

// The mask is set while no receive thread runs, as a debugger would set it
// before the port starts.
std::string RunWithMask(int mask)
{
    InprocDaemon daemon;
    EXPECT_TRUE(daemon.ok());
    DbgLevel = mask;
    testing::internal::CaptureStdout();
    {
        CPort port(daemon.User2DaemonInfo(), daemon.Daemon2UserInfo());
        port.Open();
        port.StartReadThread();
        daemon.InjectPoint(0x81, 2048, 1024);
        port.SyncModuleData();  // its reply comes after the point
        unsigned short word;
        port.GetEEPROM(3, &word);
    }
    std::string out = testing::internal::GetCapturedStdout();
    DbgLevel = 0;
    return out;
}

struct GateCase {
    int bit;
    const char* line;
};

TEST(DebugTest, EachLineHasItsBit)
{
    EXPECT_EQ("", RunWithMask(0));
    const GateCase cases[] = {
        {DBG_PARSE, "CPort::DispatchPoint"},
        {DBG_PARSE, "CPort::SyncModuleData"},
        {DBG_PARSE, "PortRxThreadRoutine: start"},
        {DBG_REQUEST, "GenericSetCallback"},
        {DBG_REQUEST, "CPort::GetEEPROM"},
        {DBG_REQUEST, "CPort::GetHardwareInfo"},
        {DBG_REQUEST, "CPort::StopReadThread"},
        {DBG_SETUP, "CPort::Write"},
        {DBG_SETUP, "CPort::AcquireLock"},
        {DBG_SETUP, "CPort::Open"},
        {DBG_SETUP, "CPort::~CPort"},
    };
    for (const GateCase& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_NE(std::string::npos, RunWithMask(c.bit).find(c.line));
        EXPECT_EQ(std::string::npos, RunWithMask(0xFF & ~c.bit).find(c.line));
    }
}

}  // namespace
