// What a completed calibration leaves in the controller's EEPROM, for every
// screen on every kind of panel the simulator models: the tool finds the
// device in the table the simulator publishes, the simulator's touch player
// presses the targets in the order and at the places it expects the screen to
// show them, and the image the controller then holds is compared with the one
// worked out from the panel. Targets in a wrong order or place would leave
// corners off by hundreds of raw units and residuals of as many.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "calib/cal25p.h"
#include "calib/cal4p.h"
#include "calib/cal9p.h"
#include "tests/calib/corner_values.h"
#include "tests/calib/port_eeprom.h"
#include "tests/support/eeprom_checksum.h"
#include "tests/support/eeprom_image_file.h"
#include "tests/support/screen_run.h"

namespace {

// The tolerance of the table, in calibrated units (2048 across): a residual
// of a linear panel is its grid's own rounding, at most this on a panel whose
// raw step is at most a calibrated unit or two.
const int kResidualTolerance = 2;

const uint16_t kIdentity[8] = {102, 102, 1945, 102, 102, 1945, 1945, 1945};

// A panel as the simulator models it, and the raw values it reports at the
// corner targets (102 and 1945 on both axes, y counted up from the bottom
// edge), in the order of a corners record: lower left x, y, lower right,
// upper left, upper right.
struct Panel {
    const char* name;
    std::vector<std::string> options;
    uint16_t corners[8];
    int residualTolerance = kResidualTolerance;
};

// raw = offset + scale * u.
const Panel kPerfect{"Perfect", {}, {102, 102, 1945, 102, 102, 1945, 1945, 1945}};
// 300 + 7.5 u: 1065 and 14887.5, which the controller rounds to 14888.
const Panel kScaled{
    "Scaled", {"--panel-x", "7.5,300", "--panel-y", "7.5,300"}, {1065, 1065, 14888, 1065, 1065, 14888, 14888, 14888}};
// Raw x counting from the right (4200 - 2 x): 3996 at the left targets, 310
// at the right ones; raw y = 50 + 2 u: 254 at the bottom, 3940 at the top.
const Panel kMirrored{
    "Mirrored", {"--panel-x", "-2,4200", "--panel-y", "2,50"}, {3996, 254, 310, 254, 3996, 3940, 310, 3940}};
// Turned: raw x is what raw y would be (254 bottom, 3940 top), raw y what raw
// x would be with 100 + 2 x (304 left, 3990 right).
const Panel kTurned{"Turned",
                    {"--panel-x", "2,100", "--panel-y", "2,50", "--swap-xy"},
                    {254, 304, 254, 3990, 3940, 304, 3940, 3990}};

// A small but working panel at 1/16 of the perfect one's span (1843 raw
// units, a 12-bit panel's is about twice that): 100 + u / 16 gives 106.375
// and 221.5625, reported as 106 and 222. One raw step is 16 calibrated
// units, and the rounding of the grid points and of the corners leaves
// residuals of up to one step.
const Panel kSmall{"Small",
                   {"--panel-x", "0.0625,100", "--panel-y", "0.0625,100"},
                   {106, 106, 222, 106, 106, 222, 222, 222},
                   16};

// A bowed panel: 100 + 2 x and 50 + 2 u, each bowed by 100 raw units at
// mid-axis (4 u (2047 - u) / 2047^2 of it, 18.94 at the corner targets):
// 322.94 and 4008.94 on x, 272.94 and 3958.94 on y. The middle grid points
// lie about 40 calibrated units from where the corners put them, well
// inside the table.
const Panel kBowed{"Bowed",
                   {"--panel-x", "2,100,100", "--panel-y", "2,50,100"},
                   {323, 273, 4009, 273, 323, 3959, 4009, 3959},
                   41};

struct ImageCase {
    int points;
    const Panel* panel;
};

void PrintTo(const ImageCase& c, std::ostream* os) { *os << c.points << " points, " << c.panel->name << " panel"; }

int16_t Value16(const std::vector<uint8_t>& p, size_t i) { return static_cast<int16_t>(p[2 * i] | p[2 * i + 1] << 8); }

bool IsRequest(const SimLogEntry& e, int cmd, int sub = -1)
{
    return e.m_Kind == SimLogEntry::REQUEST && e.Cmd() == cmd && (sub < 0 || e.Sub() == sub);
}

class StoredImage : public ::testing::TestWithParam<ImageCase> {};

TEST_P(StoredImage, CompletedCalibrationStoresTheImageOfThePanel)
{
    const ImageCase& c = GetParam();
    const bool linz = c.points != 4;
    SimProcess sim;
    const std::string eeprom = sim.Directory() + "/eeprom.txt";
    const std::vector<uint16_t> seed = SeedImage();
    WriteImageFile(eeprom, seed);
    std::vector<std::string> options = {"--eeprom", eeprom, "--settle", "200"};
    options.insert(options.end(), c.panel->options.begin(), c.panel->options.end());
    ScreenRun run(1024, 768, sim, options);
    ASSERT_TRUE(run.ok()) << run.Error();

    CalMap* screen = c.points == 4   ? static_cast<CalMap*>(run.Make<CCal4P>())
                     : c.points == 9 ? static_cast<CalMap*>(run.Make<CLinz9Cal>())
                                     : static_cast<CalMap*>(run.Make<CLinz25Cal>());
    ASSERT_TRUE(run.Start(screen));
    // 90 reports a press at 1000 a second, 100 ms between targets.
    ASSERT_TRUE(sim.Send("calibrate " + std::to_string(c.points) + " 90 1000 100"));
    ASSERT_TRUE(run.WaitForEnd(90000)) << "the run did not end; simulator output:\n" << sim.Stdout();
    run.Finish(0);
    EXPECT_EQ(1, screen->m_Quit);
    EXPECT_EQ(1, screen->m_Done.load());
    EXPECT_EQ(1, screen->m_Updated);
    EXPECT_TRUE(sim.WaitForLog("calibrate " + std::to_string(c.points) + " done", 1000));

    // The image: the four-point screen stores the raw corners in words 0-7;
    // a linearisation stores the identity corners there, its residuals by
    // grid point in words 8-32 and the raw corners in words 33-40. Every
    // other word stays as it was, and word 63 is the checksum.
    const std::vector<uint16_t> image = ReadEepromThroughPort(run.Port());
    ASSERT_EQ(64u, image.size());
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(linz ? kIdentity[i] : c.panel->corners[i], image[i]) << "word " << i;
        if (linz) {
            EXPECT_EQ(c.panel->corners[i], image[33 + i]) << "word " << 33 + i;
        }
    }
    for (int a = 8; a <= 32 && linz; ++a) {
        const int dx = static_cast<int8_t>(image[a] & 0xFF), dy = static_cast<int8_t>(image[a] >> 8);
        EXPECT_LE(std::abs(dx), c.panel->residualTolerance) << "word " << a;
        EXPECT_LE(std::abs(dy), c.panel->residualTolerance) << "word " << a;
    }
    for (int a = linz ? 41 : 8; a < 63; ++a)
        EXPECT_EQ(seed[a], image[a]) << "word " << a;
    EXPECT_EQ(ImageChecksum(image), image[63]);

    // The corners the controller works with are the ones stored.
    tagCalInfo cal{};
    ASSERT_EQ(1, run.Port().GetCalInfo(&cal));
    const std::array<int16_t, 8> corners = CornerValues(cal);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(image[i], static_cast<uint16_t>(corners[i])) << "corner value " << i;

    // What the controller was asked, in order: the corners (00 31), for a
    // linearisation its record (00 33), every EEPROM word read before the
    // first write, the written words in address order and the checksum last,
    // SyncModuleData (00 43), and report format 0 at the very end.
    const std::vector<SimLogEntry> log = sim.Log();
    int cornersSent = 0, recordsSent = 0, syncs = 0, readsBeforeWrite = 0;
    bool writing = false, syncAfterChecksum = false;
    std::vector<int> writes;
    std::vector<uint8_t> record;
    uint32_t lastFormat = 0xFFFFFFFFu;
    for (const SimLogEntry& e : log) {
        const std::vector<uint8_t> p = e.Payload();
        cornersSent += IsRequest(e, 0x00, 0x31);
        if (IsRequest(e, 0x00, 0x33)) {
            ++recordsSent;
            record = p;
        }
        if (IsRequest(e, 0x43) && !writing)
            ++readsBeforeWrite;
        if (IsRequest(e, 0x42)) {
            writing = true;
            writes.push_back(e.Sub());
        }
        if (IsRequest(e, 0x00, 0x43)) {
            ++syncs;
            syncAfterChecksum = !writes.empty() && writes.back() == 63;
        }
        if (IsRequest(e, 0x00, 0x3D) && p.size() == 4)
            lastFormat = static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<uint32_t>(p[3]) << 24;
    }
    EXPECT_EQ(1, cornersSent);
    EXPECT_EQ(linz ? 1 : 0, recordsSent);
    EXPECT_EQ(64, readsBeforeWrite) << "every EEPROM word is read before the image is written";
    std::vector<int> order;
    for (int a = 0; a <= (linz ? 40 : 7); ++a)
        order.push_back(a);
    order.push_back(63);
    EXPECT_EQ(order, writes);
    EXPECT_EQ(1, syncs);
    EXPECT_TRUE(syncAfterChecksum);
    EXPECT_EQ(0u, lastFormat);

    // The record holds what the image holds: the raw corners as its header,
    // then the residuals column by column (entry = column * 5 + row).
    if (linz) {
        ASSERT_EQ(116u, record.size());
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(static_cast<int16_t>(c.panel->corners[i]), Value16(record, i)) << "header value " << i;
        for (int g = 0; g < 25; ++g) {
            const int k = (g % 5) * 5 + g / 5;
            EXPECT_EQ(static_cast<int8_t>(image[8 + g] & 0xFF), Value16(record, 8 + 2 * k)) << "dx of grid point " << g;
            EXPECT_EQ(static_cast<int8_t>(image[8 + g] >> 8), Value16(record, 8 + 2 * k + 1)) << "dy of grid point " << g;
        }
    }
}

std::vector<ImageCase> ImageCases()
{
    std::vector<ImageCase> cases;
    for (int points : {4, 9, 25})
        for (const Panel* panel : {&kPerfect, &kScaled, &kMirrored, &kTurned, &kSmall, &kBowed})
            cases.push_back({points, panel});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Screens, StoredImage, ::testing::ValuesIn(ImageCases()),
                         [](const ::testing::TestParamInfo<ImageCase>& info) {
                             return std::to_string(info.param.points) + "Points" + info.param.panel->name;
                         });

}  // namespace
