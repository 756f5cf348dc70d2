// The simulated touch panel: where on the glass a finger is, in the
// calibrated coordinate space of the whole screen (2048 units per axis, x to
// the right, y downwards as the tool draws), and what raw 14-bit values the
// controller measures there.
//
// Per axis: raw = offset + scale * u + bow * 4 * u * (2047 - u) / 2047^2,
// rounded and held within 0..16383, where u is the position along the axis.
// The controller's raw y counts upwards from the bottom edge (the tool's
// corner records do), so u = 2047 - y for the y axis unless the panel is
// built with y counting downwards. A panel mounted turned reports the two
// raw values the other way round: the x axis's value as raw y and the y
// axis's as raw x. With the defaults (scale 1, offset 0, bow 0) a perfect
// panel reports the identity corners 102 and 1945.
#ifndef SIM_PANEL_MODEL_H
#define SIM_PANEL_MODEL_H

struct PanelAxis {
    double m_Scale = 1.0;
    double m_Offset = 0.0;
    double m_Bow = 0.0;  // the largest deviation from a straight line, in raw units, at mid-axis
};

class CPanelModel {
public:
    PanelAxis m_X;
    PanelAxis m_Y;
    bool m_RawYUp = true;
    bool m_SwapXY = false;  // raw x and raw y exchanged

    // Raw values measured at (x, y), each 0..16383.
    void ToRaw(int x, int y, int& rawX, int& rawY) const;

    // Parses "SCALE,OFFSET[,BOW]": numbers as every number of the simulator,
    // a fraction allowed (7.5, -0.25); 1 when good.
    static int ParseAxis(const char* text, PanelAxis& axis);
};

enum { RAW_MAX = 16383, CAL_SPAN = 2048 };

#endif
