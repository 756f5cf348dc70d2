// The incremental packet parser. The daemon's byte stream mixes point packets
// (a status byte with bit 7 set, then four 7-bit coordinate bytes) and command
// packets (0x0A, LEN, CMD, SUB, payload); the assembly state lives in the
// port, so a packet may be split over any number of reads.
#include "port/port.h"

#include "port/debug.h"

void CPort::ParseInputAndDispatch(char* data, int len)
{
    for (int i = 0; i < len; ++i) {
        unsigned char b = static_cast<unsigned char>(data[i]);

        if (m_PointInProgress) {
            if (b & 0x80) {
                // A new status byte: the incomplete packet is dropped.
                m_PacketBuf[0] = b;
                m_PacketIndex = 1;
                m_PacketLen = 5;
                continue;
            }
            if (m_PacketIndex < 1 || m_PacketIndex >= 5) {
                m_PointInProgress = 0;  // never reached by the parser's own states
                continue;
            }
            m_PacketBuf[m_PacketIndex++] = b;
            if (m_PacketIndex == 5) {
                DispatchPoint();
                m_PacketIndex = 0;
                m_PointInProgress = 0;
            }
            continue;
        }

        if (m_CmdInProgress) {
            if (m_PacketLen == 0) {
                // LEN: 0 is skipped, anything above the buffer's reach is cut.
                if (b != 0)
                    m_PacketLen = b > PACKET_MAX_LEN ? static_cast<int>(PACKET_MAX_LEN) : b;
                m_PacketIndex = 0;
                continue;
            }
            if (m_PacketIndex < 0 || m_PacketIndex >= m_PacketLen || m_PacketLen > PACKET_MAX_LEN) {
                m_CmdInProgress = 0;  // never reached by the parser's own states
                continue;
            }
            m_PacketBuf[m_PacketIndex++] = b;
            if (m_PacketIndex == m_PacketLen) {
                DispatchCmd();
                m_CmdInProgress = 0;
            }
            continue;
        }

        if (b == PACKET_HEAD) {
            m_PacketLen = 0;
            m_PacketIndex = 0;
            m_CmdInProgress = 1;
            m_PointInProgress = 0;
        } else if (b & 0x80) {
            m_PacketBuf[0] = b;
            m_PacketIndex = 1;
            m_PacketLen = 5;
            m_PointInProgress = 1;
            m_CmdInProgress = 0;
        }
        // Any other byte between packets is ignored.
    }
}

void CPort::DispatchPoint()
{
    unsigned long wParam = m_PacketBuf[0];
    unsigned long x = 128ul * m_PacketBuf[1] + m_PacketBuf[2];
    unsigned long y = 128ul * m_PacketBuf[3] + m_PacketBuf[4];
    unsigned long lParam = 65536ul * x + y;
    DBG_PRINTF(DBG_PARSE, "CPort::DispatchPoint: status 0x%02lx x %lu y %lu\n", wParam, x, y);
    ServicePointHook(wParam, lParam);
}

void CPort::DispatchCmd()
{
    unsigned char cmd = m_PacketBuf[0];
    // A packet with LEN 1 carries no SUB byte: what the buffer holds there is
    // left over from an earlier packet and must not match anything.
    unsigned int sub = m_PacketLen >= 2 ? static_cast<unsigned int>(m_PacketBuf[1]) : static_cast<unsigned int>(PACKET_NO_SUB);
    DBG_PRINTF(DBG_PARSE, "CPort::DispatchCmd: cmd 0x%02x sub 0x%02x len %d\n", cmd, sub, m_PacketLen);
    ServiceCmdHook(cmd, sub, static_cast<unsigned long>(m_PacketLen), m_PacketBuf);
}
