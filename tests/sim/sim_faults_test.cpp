// Each fault that the simulator plays on demand, seen from the tool's port.
// The requests here wait only a few ticks per try, so that no test waits out
// the full 13.5 s of a request the controller leaves unanswered.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tests/sim/sim_port_rig.h"
#include "tests/support/wait_until.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A SetBranchInfo with a short wait: 0A 06 00 3D and the word, awaiting 00 / 36.
int SetFormatQuick(CPort& port, uint32_t word, int ticks)
{
    unsigned char packet[8] = {0x0A, 0x06, 0x00, 0x3D};
    std::memcpy(packet + 4, &word, 4);
    return port.GetHardwareInfo(packet, sizeof packet, 0x00, 0x36, nullptr, GenericSetCallback, ticks);
}

int ReadWordQuick(CPort& port, unsigned char address, unsigned short& value, int ticks)
{
    unsigned char packet[4] = {0x0A, 0x02, 0x43, address};
    return port.GetHardwareInfo(packet, sizeof packet, 0x43, address, &value, GetEEPROMCallback, ticks);
}

int WriteWordQuick(CPort& port, unsigned char address, unsigned short value, int ticks)
{
    unsigned char packet[32] = {0x0A, 0x04, 0x42, address, static_cast<unsigned char>(value & 0xFF),
                                static_cast<unsigned char>(value >> 8)};
    return port.GetHardwareInfo(packet, sizeof packet, 0x58, address, nullptr, SetEEPROMCallback, ticks);
}

int Count(const std::vector<SimLogEntry>& entries, int cmd, int sub)
{
    int n = 0;
    for (const SimLogEntry& e : entries)
        n += e.Cmd() == cmd && e.Sub() == sub;
    return n;
}

// Waits until the log holds at least count entries of the kind.
bool WaitForEntries(const SimProcess& sim, SimLogEntry::Kind kind, size_t count)
{
    return sim.WaitFor([&](const std::vector<SimLogEntry>& log) {
        size_t n = 0;
        for (const SimLogEntry& e : log)
            n += e.m_Kind == kind;
        return n >= count;
    });
}

TEST(SimFaults, SilentLeavesEveryTryUnanswered)
{
    SimPortRig rig;
    ASSERT_TRUE(rig.Start({"--fault", "silent"}));
    EXPECT_EQ(SetFormatQuick(*rig.m_Port, 0x80000001u, 3), 0);
    ASSERT_TRUE(WaitForEntries(rig.m_Sim, SimLogEntry::REQUEST, 3));
    EXPECT_EQ(Count(rig.Entries(SimLogEntry::REQUEST), 0x00, 0x3D), 3);
    EXPECT_TRUE(rig.Entries(SimLogEntry::REPLY).empty());
    // Nothing was carried out either.
    ASSERT_TRUE(rig.Fault("none"));
    uint32_t format = 1;
    EXPECT_EQ(rig.m_Port->GetBranchInfo(&format), 1);
    EXPECT_EQ(format, 0u);
}

TEST(SimFaults, FaultsComeAndGoByCommand)
{
    SimPortRig rig;
    ASSERT_TRUE(rig.Start());
    // The answered requests wait as long as the tool's own do: a second try,
    // written because the answer to the first came late, would be answered
    // while the next request waits for the same reply and answer that one.
    EXPECT_EQ(SetFormatQuick(*rig.m_Port, 0x80000003u, 150), 1);
    ASSERT_TRUE(rig.Fault("silent"));
    EXPECT_EQ(SetFormatQuick(*rig.m_Port, 0x80000003u, 3), 0);
    // Every try of the unanswered request has reached the simulator before
    // the fault goes: a try it read only then would be answered.
    ASSERT_TRUE(WaitForEntries(rig.m_Sim, SimLogEntry::REQUEST, 4));
    ASSERT_TRUE(rig.Fault("none"));
    EXPECT_EQ(SetFormatQuick(*rig.m_Port, 0x80000003u, 150), 1);
}

TEST(SimFaults, LateAnswerComesAfterItsDelay)
{
    SimPortRig rig;
    ASSERT_TRUE(rig.Start({"--fault", "late:400"}));
    uint32_t format = 0xC0000002u;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(rig.m_Port->SetBranchInfo(&format), 1);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(seconds, 0.4);
    const auto requests = rig.Entries(SimLogEntry::REQUEST);
    const auto replies = rig.Entries(SimLogEntry::REPLY);
    ASSERT_EQ(requests.size(), 1u);  // answered within the first try
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_GE(replies[0].m_Seconds - requests[0].m_Seconds, 0.399);
}

// Watches the EEPROM-read answers that reach the port: for each, its SUB (the
// address) and whether a request awaiting it was still in progress, its hook
// registered, when the answer was dispatched. A CMD-only hook, registered
// before any request's hook, so it sees each answer before the request does.
class ReadAnswerWatch {
public:
    explicit ReadAnswerWatch(CPort& port) : m_Port(port)
    {
        m_Hook = port.RegisterHookCmd(this, 0x43, &ReadAnswerWatch::OnAnswer);
    }
    ~ReadAnswerWatch() { m_Port.UnRegisterHookCmd(m_Hook); }
    bool ok() const { return m_Hook != nullptr; }

    // Whether the first answer for this address has come, and if so whether
    // its request was waiting for it.
    bool FirstAnswer(unsigned char address, bool& requestWaiting) const
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        for (const auto& answer : m_Answers) {
            if (answer.first == address) {
                requestWaiting = answer.second;
                return true;
            }
        }
        return false;
    }

private:
    // Runs on the receive thread with the port lock held: the hook list is
    // safe to walk.
    static int OnAnswer(void* self, unsigned long len, void* data)
    {
        ReadAnswerWatch& watch = *static_cast<ReadAnswerWatch*>(self);
        if (len < 2)
            return 0;
        const unsigned char sub = static_cast<unsigned char*>(data)[1];
        bool waiting = false;
        for (tagListNode* n = watch.m_Port.m_HookList.next; n != nullptr; n = n->next) {
            const CHook* h = static_cast<const CHook*>(n->data);
            waiting = waiting || (h->m_CmdCallback == GetHardwareCallback && h->m_Cmd == 0x43 && h->m_SubCmd == sub);
        }
        std::lock_guard<std::mutex> lock(watch.m_Lock);
        watch.m_Answers.emplace_back(sub, waiting);
        return 0;
    }

    CPort& m_Port;
    CHook* m_Hook = nullptr;
    mutable std::mutex m_Lock;
    std::vector<std::pair<unsigned char, bool>> m_Answers;
};

// The answer to the first write comes after the second write, while the
// request is still in progress, and answers it. A try is counted in ticks of
// a sleep that overruns on a loaded machine, and the simulator may be slow to
// read a write, so no fixed delay is sure to fall in the right place: each
// round reads another address (so that no answer of an earlier round can
// answer it) and counts only when the facts say so. The simulator's log
// tells that the first answer left after it had read the second write; the
// port's hook list, looked at when the answer was dispatched, tells that the
// request was still waiting. Otherwise the round is made again with a longer
// delay and longer tries.
TEST(SimFaults, LateAnswerToAnEarlierTryAnswersTheRequest)
{
    SimPortRig rig;
    ASSERT_TRUE(rig.Start());
    ReadAnswerWatch watch(*rig.m_Port);
    ASSERT_TRUE(watch.ok());
    bool seen = false;
    unsigned char address = 1;
    for (int delayMs = 250; delayMs <= 8000 && !seen; delayMs *= 2, ++address) {
        SCOPED_TRACE("delay " + std::to_string(delayMs) + " ms");
        ASSERT_TRUE(rig.Fault("late " + std::to_string(delayMs)));
        const size_t from = rig.m_Sim.LogLines().size();
        unsigned short value = 0xAAAA;
        // Tries of two thirds of the delay: the answer falls in the second.
        const int result = ReadWordQuick(*rig.m_Port, address, value, delayMs * 2 / 3 / 30);
        bool waiting = false;
        ASSERT_TRUE(WaitUntil([&] { return watch.FirstAnswer(address, waiting); }, std::chrono::seconds(30)));
        // Logged before it is sent: the log holds the answer by now.
        const std::vector<SimLogEntry> log = rig.m_Sim.Log();
        int writesBefore = 0;
        for (size_t i = from; i < log.size(); ++i) {
            if (log[i].Cmd() != 0x43 || log[i].Sub() != address)
                continue;
            if (log[i].m_Kind == SimLogEntry::REPLY)
                break;
            writesBefore += log[i].m_Kind == SimLogEntry::REQUEST;
        }
        if (writesBefore >= 2 && waiting) {
            seen = true;
            EXPECT_EQ(result, 1) << "the answer to the first try came while a later one waited and was lost";
            EXPECT_NE(value, 0xAAAA) << "the answer's word was not taken";
        }
    }
    EXPECT_TRUE(seen) << "the first answer never came after the second write while the request waited";
}

// A screen that ends while the controller is silent ends unheard: the
// controller never takes the words that end it, and keeps the screen's
// report format. A calibrate given once the silence is over must not take
// that format for a screen that is up: it waits for the tool's next screen
// and plays every target on it.
TEST(SimFaults, AFormatLeftByASilentPeriodIsNoScreenForCalibrate)
{
    SimPortRig rig;
    ASSERT_TRUE(rig.Start({"--settle", "0"}));
    // A 9-point screen's start: its format, the area, its format once more.
    auto screenUp = [&] {
        EXPECT_EQ(SetFormatQuick(*rig.m_Port, 0x80000001u, 150), 1);
        tagrectinfo rect;
        EXPECT_EQ(rig.m_Port->GetRectInfo(&rect), 1);
        EXPECT_EQ(SetFormatQuick(*rig.m_Port, 0x80000001u, 150), 1);
    };
    screenUp();
    // The controller falls silent, and the screen ends: the end of its loop
    // and of its run go unanswered, each through three tries.
    ASSERT_TRUE(rig.Fault("silent"));
    size_t from = rig.m_Sim.LogLines().size();
    EXPECT_EQ(SetFormatQuick(*rig.m_Port, 0xC0000000u, 3), 0);
    EXPECT_EQ(SetFormatQuick(*rig.m_Port, 0u, 3), 0);
    // Every try has reached the simulator before the fault goes.
    ASSERT_TRUE(rig.m_Sim.WaitFor([&](const std::vector<SimLogEntry>& log) {
        int unanswered = 0;
        for (size_t i = from; i < log.size(); ++i)
            unanswered += log[i].m_Kind == SimLogEntry::EVENT && log[i].m_Text == "no answer: fault silent";
        return unanswered >= 6;
    }));
    ASSERT_TRUE(rig.Fault("none"));
    uint32_t format = 0;
    ASSERT_EQ(rig.m_Port->GetBranchInfo(&format), 1);
    ASSERT_EQ(format, 0x80000001u);  // the screen's format, left in force
    EXPECT_GE(EventAt(rig.m_Sim.Log(), "report format 0x80000001 left in force: no screen counts as up", from), 0);

    from = rig.m_Sim.LogLines().size();
    ASSERT_TRUE(rig.m_Sim.Send("calibrate 9 10 1000 0"));
    ASSERT_TRUE(rig.m_Sim.WaitForLog("calibrate 9: waiting for report format 0x80000001", 10000, from));
    // Asked once the script has looked for its screen: it is waiting still.
    ASSERT_TRUE(rig.m_Sim.Send("status"));
    ASSERT_TRUE(rig.m_Sim.WaitForLog("status: ", 10000, from));
    std::vector<SimLogEntry> log = rig.m_Sim.Log();
    const int status = EventAt(log, "status: ", from);
    ASSERT_GE(status, 0);
    EXPECT_NE(log[static_cast<size_t>(status)].m_Text.find("touches calibrate 9 waiting for its screen"),
              std::string::npos)
        << log[static_cast<size_t>(status)].m_Text;

    // The tool's next screen comes up, and the script plays on it from its start.
    screenUp();
    ASSERT_TRUE(rig.m_Sim.WaitFor([&](const std::vector<SimLogEntry>& l) {
        return EventAt(l, "calibrate 9 done", from) >= 0 || EventAt(l, "calibrate 9 stopped", from) >= 0;
    }, 20000));
    log = rig.m_Sim.Log();
    int screenSet = -1;  // the new screen's last format word
    for (size_t i = from; i < log.size(); ++i)
        if (log[i].m_Kind == SimLogEntry::REQUEST && log[i].Cmd() == 0x00 && log[i].Sub() == 0x3D)
            screenSet = static_cast<int>(i);
    const int firstTarget = EventAt(log, "calibrate 9: target 0 at", from);
    EXPECT_GT(screenSet, status);
    EXPECT_GT(firstTarget, screenSet);
    EXPECT_GE(EventAt(log, "calibrate 9 done", from), 0);
}

TEST(SimFaults, SecondTryIsAnsweredFirstIsNot)
{
    SimPortRig rig;
    ASSERT_TRUE(rig.Start({"--fault", "second-try"}));
    EXPECT_EQ(SetFormatQuick(*rig.m_Port, 0x80000001u, 10), 1);
    EXPECT_EQ(Count(rig.Entries(SimLogEntry::REQUEST), 0x00, 0x3D), 2);
    EXPECT_EQ(rig.Entries(SimLogEntry::REPLY).size(), 1u);
}

TEST(SimFaults, WrongSubAnswersNothingThatIsAwaited)
{
    SimPortRig rig;
    ASSERT_TRUE(rig.Start({"--fault", "wrong-sub"}));
    EXPECT_EQ(SetFormatQuick(*rig.m_Port, 0x80000001u, 3), 0);
    ASSERT_TRUE(WaitForEntries(rig.m_Sim, SimLogEntry::REPLY, 3));
    const auto replies = rig.Entries(SimLogEntry::REPLY);
    ASSERT_EQ(replies.size(), 3u);
    for (const SimLogEntry& r : replies) {
        EXPECT_EQ(r.Cmd(), 0x00);
        EXPECT_NE(r.Sub(), 0x36);
    }
}

TEST(SimFaults, ShortGetLeavesTheRecordAsItWas)
{
    SimPortRig rig;
    ASSERT_TRUE(rig.Start({"--fault", "short-get", "--area", "9", "--rect", "1,2,3,4", "--screen", "5"}));
    tagrectinfo rect = {-1, -1, -1, -1, -1, -1};
    EXPECT_EQ(rig.m_Port->GetRectInfo(&rect), 1);  // answered, but too short to copy
    EXPECT_EQ(rect.m_Mode, -1);
    EXPECT_EQ(rect.m_Bottom, -1);
    EXPECT_EQ(rig.m_Port->GetScreenNo(), 0);  // the screen-number byte is missing
    const auto replies = rig.Entries(SimLogEntry::REPLY);
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0].Payload().size(), 23u);
    EXPECT_EQ(replies[1].Payload().size(), 0u);
    // A Set is not a Get: its answer is unchanged.
    uint32_t format = 0x80000003u;
    EXPECT_EQ(rig.m_Port->SetBranchInfo(&format), 1);
}

TEST(SimFaults, OneEepromAddressFails)
{
    SimPortRig rig;
    // Words 20 and 21 hold 0 in a fresh controller (its residual table).
    ASSERT_TRUE(rig.Start({"--fault", "eeprom-fail:20"}));
    unsigned short value = 0xAAAA;
    EXPECT_EQ(ReadWordQuick(*rig.m_Port, 20, value, 3), 0);
    EXPECT_EQ(value, 0xAAAA);
    EXPECT_EQ(WriteWordQuick(*rig.m_Port, 20, 0x1234, 3), 0);
    EXPECT_EQ(ReadWordQuick(*rig.m_Port, 21, value, 3), 1);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(WriteWordQuick(*rig.m_Port, 21, 0x1234, 3), 1);
    // The failed write changed nothing.
    ASSERT_TRUE(rig.Fault("none"));
    EXPECT_EQ(ReadWordQuick(*rig.m_Port, 20, value, 3), 1);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(ReadWordQuick(*rig.m_Port, 21, value, 3), 1);
    EXPECT_EQ(value, 0x1234);
}

}  // namespace
