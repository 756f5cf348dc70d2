// Four-point corners from the raw averages in touch order.
#include <gtest/gtest.h>

#include <cstring>

#include "calc/corners.h"

namespace {

// Wrapping the eight values in a struct lets Values return them by value, which a bare array
// cannot be.
struct Corners {
    int16_t v[8];
};

Corners Values(const tagCalInfo& info)
{
    Corners c;
    CalInfoToValues(&info, c.v);
    return c;
}

// Each mismatch is reported on its own with its index, so one wrong slot does not hide the others.
void ExpectCorners(const tagCalInfo& info, const int16_t (&expected)[8])
{
    Corners c = Values(info);
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(c.v[k], expected[k]) << "value " << k;
}

TEST(Corners, ThirdTargetFillsUpperRightAndFourthUpperLeft)
{
    // Touch order: lower left, lower right, upper right, upper left.
    const int rawX[4] = {300, 3700, 3750, 320};
    const int rawY[4] = {250, 200, 3800, 3850};
    tagCalInfo info;
    MakeCalInfo4P(rawX, rawY, &info);
    // The record runs lower left, lower right, upper left, upper right, so the third touch lands
    // in values 6-7 and the fourth in 4-5.
    ExpectCorners(info, {300, 250, 3700, 200, 320, 3850, 3750, 3800});
    EXPECT_EQ(info.m_UpperRightX, 3750);
    EXPECT_EQ(info.m_UpperRightY, 3800);
    EXPECT_EQ(info.m_UpperLeftX, 320);
    EXPECT_EQ(info.m_UpperLeftY, 3850);
}

TEST(Corners, CancelledRunGivesZeroForEveryTargetNeverCaptured)
{
    // Escape after the first two targets: the last two are still 0.
    const int rawX[4] = {410, 3610, 0, 0};
    const int rawY[4] = {395, 402, 0, 0};
    tagCalInfo info;
    // The 0x5A fill makes sure the zeros checked below come from the zero averages, not from
    // memory that was already clear.
    std::memset(&info, 0x5A, sizeof(info));
    MakeCalInfo4P(rawX, rawY, &info);
    ExpectCorners(info, {410, 395, 3610, 402, 0, 0, 0, 0});
}

TEST(Corners, EachValueIsTheLowSixteenBitsTakenAsSigned)
{
    struct Case {
        int in;
        int16_t out;
    };
    // For example, 70000 = 65536 + 4464 keeps 4464, and 0x7FFFFFFF keeps its low half 0xFFFF,
    // which is -1.
    const Case cases[] = {
        {0, 0},           {16383, 16383},        {32767, 32767},   {32768, -32768},
        {65535, -1},      {65536, 0},            {70000, 4464},    {-1, -1},
        {-32768, -32768}, {-32769, 32767},       {0x12345, 0x2345}, {0x7FFFFFFF, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LowSigned16(c.in), c.out) << "input " << c.in;

    const int rawX[4] = {70000, -5, 65535, 32768};
    const int rawY[4] = {1, 2, 3, 4};
    tagCalInfo info;
    MakeCalInfo4P(rawX, rawY, &info);
    // The swap of the third and fourth touches also holds for wrapped values: 65535 becomes -1 in
    // value 6, and 32768 becomes -32768 in value 4.
    ExpectCorners(info, {4464, 1, -5, 2, -32768, 4, -1, 3});
}

TEST(Corners, IdentityCornersInRecordOrder)
{
    tagCalInfo info;
    MakeIdentityCalInfo(&info);
    ExpectCorners(info, {102, 102, 1945, 102, 102, 1945, 1945, 1945});

    // Values round-trip through the record in its own order.
    const int16_t values[8] = {-1, 2, -3, 4, -5, 6, -7, 8};
    // Value 0 is m_LowerLeftX, value 3 is m_LowerRightY, value 4 is m_UpperLeftX and value 7 is
    // m_UpperRightY.
    CalInfoFromValues(values, &info);
    EXPECT_EQ(info.m_LowerLeftX, -1);
    EXPECT_EQ(info.m_LowerRightY, 4);
    EXPECT_EQ(info.m_UpperLeftX, -5);
    EXPECT_EQ(info.m_UpperRightY, 8);
    ExpectCorners(info, values);
}

}  // namespace
