/*
 * Runs a calibration screen against the simulator. Open starts the simulator and opens a port on
 * its one device. Start puts the screen's Run on a thread and sends the command once the override
 * window shows. Wait polls the flag that thread sets when Run returns. EndRun joins that thread,
 * pressing Escape until the flag is set, so both Wait and the destructor end with no runner thread
 * left.
 */
#include <gtest/gtest.h>

#include "support/sim_screen_run.h"

#include <X11/keysym.h>

#include "calib/beep.h"
#include "support/wait_until.h"

SimScreenRun::SimScreenRun(int width, int height) : m_X(width, height), m_Probe(m_X.display())
{
    CBeep::SetDevicePath("/nonexistent/console");
}

SimScreenRun::~SimScreenRun()
{
    // The runner thread may still be inside m_Screen->Run, so it has to be joined before the
    // screen is reset.
    EndRun();
    m_Screen.reset();
    m_Port.reset();
    CBeep::SetDevicePath(nullptr);
}

void SimScreenRun::Open()
{
    ASSERT_TRUE(m_X.ok());
    ASSERT_TRUE(m_Probe.ok());
    ASSERT_TRUE(m_Sim.Start()) << m_Sim.Stderr();

    ASSERT_EQ(1, CPort::GetNumsOfDevices());
    char name[64] = {};
    tagShareInfo u2d{}, d2u{};
    ASSERT_EQ(1, CPort::GetDevice(0, name, sizeof(name), &u2d, &d2u));
    m_Port.reset(new CPort(&u2d, &d2u));
    m_Port->Open();
    ASSERT_EQ(1, m_Port->StartReadThread());
}

void SimScreenRun::Run(const std::string& command, int timeoutMs)
{
    ASSERT_NO_FATAL_FAILURE(Start(command));
    Wait(timeoutMs);
}

void SimScreenRun::Start(const std::string& command)
{
    ASSERT_NE(nullptr, m_Screen);
    m_Finished = false;
    m_Runner = std::thread([this] {
        m_Screen->Run();
        m_Finished = true;
    });
    ASSERT_NE(None, m_Probe.WaitForOverrideWindow(10000));
    ASSERT_TRUE(m_Sim.Send(command));
}

void SimScreenRun::Wait(int timeoutMs)
{
    if (!WaitUntil([this] { return m_Finished.load(); }, std::chrono::milliseconds(timeoutMs), std::chrono::milliseconds(50)))
        ADD_FAILURE() << "run did not end; simulator output:\n" << m_Sim.Stdout();
    EndRun();
}

void SimScreenRun::EndRun()
{
    if (!m_Runner.joinable())
        return;
    // Escape is repeated every 200 ms because a single press may come before the screen listens
    // for keys.
    while (!m_Finished) {
        m_Probe.PressKey(XK_Escape);
        SleepMs(200);
    }
    m_Runner.join();
}
