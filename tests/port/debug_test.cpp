// Diagnostics: each line is gated by its bit of DbgLevel, and nothing is
// printed while the mask is 0.
#include <gtest/gtest.h>

#include <string>

#include "port/debug.h"
#include "port_fixture.h"

namespace {

class DebugTest : public RunningPortTest {
protected:
    void TearDown() override
    {
        DbgLevel = 0;
        RunningPortTest::TearDown();
    }
    std::string Run(int mask)
    {
        DbgLevel = mask;
        testing::internal::CaptureStdout();
        uint8_t point[5] = {0x81, 0x10, 0x00, 0x08, 0x00};
        port->ParseInputAndDispatch(reinterpret_cast<char*>(point), 5);
        port->SyncModuleData();
        unsigned short word;
        port->GetEEPROM(3, &word);
        std::string out = testing::internal::GetCapturedStdout();
        DbgLevel = 0;
        return out;
    }
};

struct GateCase {
    int bit;
    const char* line;
};

TEST_F(DebugTest, EachLineHasItsBit)
{
    EXPECT_EQ("", Run(0));
    const GateCase cases[] = {
        {DBG_PARSE, "CPort::DispatchPoint"},
        {DBG_PARSE, "CPort::SyncModuleData"},
        {DBG_REQUEST, "GenericSetCallback"},
        {DBG_REQUEST, "CPort::GetEEPROM"},
        {DBG_REQUEST, "CPort::GetHardwareInfo"},
        {DBG_SETUP, "CPort::Write"},
        {DBG_SETUP, "CPort::AcquireLock"},
    };
    for (const GateCase& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_NE(std::string::npos, Run(c.bit).find(c.line));
        EXPECT_EQ(std::string::npos, Run(0xFF & ~c.bit).find(c.line));
    }
}

}  // namespace
