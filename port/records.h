// Records that travel between the tool and the controller as their memory
// image, byte for byte, little-endian. Their sizes on the wire are fixed by the
// controller protocol and are checked at compile time below.
#ifndef PORT_RECORDS_H
#define PORT_RECORDS_H

#include <cstdint>

#pragma pack(push, 1)

// Calibration corners: lower-left, lower-right, upper-left, upper-right,
// x then y each.
struct tagCalInfo {
    int16_t m_LowerLeftX;
    int16_t m_LowerLeftY;
    int16_t m_LowerRightX;
    int16_t m_LowerRightY;
    int16_t m_UpperLeftX;
    int16_t m_UpperLeftY;
    int16_t m_UpperRightX;
    int16_t m_UpperRightY;
};

// One entry of the residual table.
struct tagLinzDelta {
    int16_t m_dx;
    int16_t m_dy;
};

// Linearisation record: the raw corners in tagCalInfo order, then the 5 x 5
// residual table stored column by column (entry = column * 5 + row, row 0 the
// bottom row), each value within -127..127.
struct tagLinzInfo {
    tagCalInfo m_Corner;
    tagLinzDelta m_Delta[25];
};

// Calibration area: area mode (0 whole screen, 1-4 quarters, 5-8 halves,
// 9 custom rectangle), one value the tool does not read, then the custom
// rectangle in 2048-unit calibrated coordinates.
struct tagrectinfo {
    int32_t m_Mode;
    int32_t m_Reserved;
    int32_t m_Left;
    int32_t m_Right;
    int32_t m_Top;
    int32_t m_Bottom;
};

// Controller settings passed through without interpretation.
struct tagEdgeInfo {
    uint8_t m_Bytes[20];
};
struct tagRightClick {
    uint8_t m_Bytes[12];
};
struct tagHoldInfo {
    uint8_t m_Bytes[8];
};
struct tagMouseMode {
    uint8_t m_Bytes[4];
};
struct tagBeepInfo {
    uint8_t m_Bytes[12];
};

#pragma pack(pop)

static_assert(sizeof(tagCalInfo) == 16, "tagCalInfo is 16 bytes on the wire");
static_assert(sizeof(tagLinzInfo) == 116, "tagLinzInfo is 116 bytes on the wire");
static_assert(sizeof(tagrectinfo) == 24, "tagrectinfo is 24 bytes on the wire");
static_assert(sizeof(tagEdgeInfo) == 20, "tagEdgeInfo is 20 bytes on the wire");
static_assert(sizeof(tagRightClick) == 12, "tagRightClick is 12 bytes on the wire");
static_assert(sizeof(tagHoldInfo) == 8, "tagHoldInfo is 8 bytes on the wire");
static_assert(sizeof(tagMouseMode) == 4, "tagMouseMode is 4 bytes on the wire");
static_assert(sizeof(tagBeepInfo) == 12, "tagBeepInfo is 12 bytes on the wire");

// Report-format words (SetBranchInfo).
enum : uint32_t {
    REPORT_NORMAL = 0x00000000u,       // the controller's normal reporting
    REPORT_RAW_LINZ = 0x80000001u,     // raw points, 9- and 25-point linearisation
    REPORT_RAW_4PT = 0xC0000002u,      // raw points, 4-point calibration
    REPORT_CALIBRATED = 0x80000003u,   // calibrated points, draw test
    REPORT_LOOP_ENDED = 0xC0000000u    // a screen's event loop has ended
};

#endif
