// The linearisation screens against the substitute daemon program: the tool
// finds the device in the table the simulator publishes, and the simulator's
// own touch player presses the targets as a person would, in the order it
// expects the screen to show them.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "calib/cal25p.h"
#include "calib/cal9p.h"
#include "support/sim_screen_run.h"

namespace {

int16_t Value16(const std::vector<uint8_t>& p, size_t i)
{
    return static_cast<int16_t>(p[2 * i] | p[2 * i + 1] << 8);
}

struct SimCase {
    int points;
    int dy[25];  // expected residual dy by grid index; every dx is 0
};

void PrintTo(const SimCase& c, std::ostream* os) { *os << c.points << " points"; }

// A perfect panel reports x as drawn and y counted up from the bottom edge
// (2047 - y): 102, 511, 1023, 1535, 1945 for rows 0 to 4. The corners are the
// identity corners, so the map is exact and the residual dy is -1 in rows 1
// to 3. The 9-point screen measures only row 2 of those; the interpolation
// gives -1 to grid point 11 as well, and 0 to grid point 13 (from -0.9989).
SimCase Case25()
{
    SimCase c{25, {}};
    for (int g = 0; g < 25; ++g)
        c.dy[g] = (g / 5 >= 1 && g / 5 <= 3) ? -1 : 0;
    return c;
}
SimCase Case9()
{
    SimCase c{9, {}};
    c.dy[10] = c.dy[11] = c.dy[12] = c.dy[14] = -1;
    return c;
}

class LinzSimulatorRun : public ::testing::TestWithParam<SimCase> {};

TEST_P(LinzSimulatorRun, PerfectPanelStoresItsLinearisation)
{
    const SimCase& c = GetParam();
    SimScreenRun rig(1024, 768);
    ASSERT_NO_FATAL_FAILURE(rig.Open());
    CalMap& screen = c.points == 9 ? static_cast<CalMap&>(rig.Make<CLinz9Cal>()) : rig.Make<CLinz25Cal>();
    // 90 reports a press at 1000 a second, 100 ms between targets.
    ASSERT_NO_FATAL_FAILURE(rig.Run("calibrate " + std::to_string(c.points) + " 90 1000 100", 90000));
    EXPECT_EQ(1, screen.m_Quit);
    EXPECT_EQ(1, screen.m_Done.load());
    EXPECT_EQ(1, screen.m_Updated);

    std::vector<uint8_t> linz;
    std::vector<int> writes;
    uint16_t words[64] = {};
    bool readAll = true;
    std::vector<bool> read(64, false);
    for (const SimLogEntry& e : rig.m_Sim.Log()) {
        const std::vector<uint8_t> p = e.Payload();
        if (e.m_Kind == SimLogEntry::REQUEST && e.Cmd() == 0x00 && e.Sub() == 0x33)
            linz = p;
        if (e.m_Kind == SimLogEntry::REPLY && e.Cmd() == 0x43 && e.Sub() >= 0 && e.Sub() < 64 && p.size() >= 2) {
            words[e.Sub()] = static_cast<uint16_t>(p[0] | p[1] << 8);
            read[e.Sub()] = true;
        }
        if (e.m_Kind == SimLogEntry::REQUEST && e.Cmd() == 0x42) {
            // Every write counts, so one to a wrong address shows in the order.
            writes.push_back(e.Sub());
            if (e.Sub() >= 0 && e.Sub() < 64 && p.size() >= 2)
                words[e.Sub()] = static_cast<uint16_t>(p[0] | p[1] << 8);
        }
    }
    for (bool r : read)
        readAll = readAll && r;
    EXPECT_TRUE(readAll) << "every EEPROM word is read before the image is written";

    // The record: identity corners as the raw header, dx 0 everywhere.
    ASSERT_EQ(116u, linz.size());
    const int16_t identity[8] = {102, 102, 1945, 102, 102, 1945, 1945, 1945};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(identity[i], Value16(linz, i)) << "header value " << i;
    for (int g = 0; g < 25; ++g) {
        const int k = (g % 5) * 5 + g / 5;
        EXPECT_EQ(0, Value16(linz, 8 + 2 * k)) << "dx of grid point " << g;
        EXPECT_EQ(c.dy[g], Value16(linz, 8 + 2 * k + 1)) << "dy of grid point " << g;
    }

    // The image written: words 0-40 in order, then the checksum over the
    // words as they now stand.
    std::vector<int> order;
    for (int a = 0; a <= 40; ++a)
        order.push_back(a);
    order.push_back(63);
    EXPECT_EQ(order, writes);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(static_cast<uint16_t>(identity[i]), words[i]) << "word " << i;
        EXPECT_EQ(static_cast<uint16_t>(identity[i]), words[33 + i]) << "word " << 33 + i;
    }
    for (int g = 0; g < 25; ++g)
        EXPECT_EQ(static_cast<uint16_t>((c.dy[g] & 0xFF) << 8), words[8 + g]) << "word " << 8 + g;
    uint32_t sum = 0x55;
    for (int a = 0; a < 63; ++a)
        sum += words[a];
    EXPECT_EQ(static_cast<uint16_t>(sum), words[63]);
}

INSTANTIATE_TEST_SUITE_P(Screens, LinzSimulatorRun, ::testing::Values(Case9(), Case25()),
                         [](const ::testing::TestParamInfo<SimCase>& info) {
                             return std::to_string(info.param.points) + "points";
                         });

}  // namespace
