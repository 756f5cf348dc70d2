/*
 * Builds hooks and hands packets on to their callbacks. The constructor chosen sets which callback
 * is stored and, for a command hook, whether its SUB byte must match as well (m_CheckSubCmd). Each
 * Service method passes m_UserData and the packet's values to its callback and returns that
 * result, or 0 when that kind of callback is not set.
 */
#include "port/hook.h"

#include "port/debug.h"

CHook::CHook()
    : m_Cmd(0), m_SubCmd(0), m_CheckSubCmd(0), m_UserData(nullptr), m_CmdCallback(nullptr),
      m_PointCallback(nullptr)
{
}

// Only this form sets m_CheckSubCmd to 1.
CHook::CHook(void* userData, unsigned char cmd, unsigned char sub, CmdCallback fn)
    : m_Cmd(cmd), m_SubCmd(sub), m_CheckSubCmd(1), m_UserData(userData), m_CmdCallback(fn),
      m_PointCallback(nullptr)
{
}

CHook::CHook(void* userData, unsigned char cmd, CmdCallback fn)
    : m_Cmd(cmd), m_SubCmd(0), m_CheckSubCmd(0), m_UserData(userData), m_CmdCallback(fn),
      m_PointCallback(nullptr)
{
}

CHook::CHook(void* userData, PointCallback fn)
    : m_Cmd(0), m_SubCmd(0), m_CheckSubCmd(0), m_UserData(userData), m_CmdCallback(nullptr),
      m_PointCallback(fn)
{
}

CHook::~CHook()
{
}

int CHook::ServiceCmdCallback(unsigned long len, void* data)
{
    if (m_CmdCallback == nullptr)
        return 0;
    return m_CmdCallback(m_UserData, len, data);
}

int CHook::ServicePointCallback(unsigned long wParam, unsigned long lParam)
{
    if (m_PointCallback == nullptr)
        return 0;
    DBG_PRINTF(DBG_SETUP, "CHook::ServicePointCallback: 0x%02lx 0x%08lx\n", wParam, lParam);
    return m_PointCallback(m_UserData, wParam, lParam);
}
