// One registered hook: the callback and the packets it wants. A point hook
// receives every point packet; a command hook receives the command packets
// whose CMD byte, and when it asks so also whose SUB byte, match its own.
#ifndef PORT_HOOK_H
#define PORT_HOOK_H

// wParam: the point packet's status byte (0x80..0xFF: bit 0 touching, bits
// 2-6 the contact id); lParam: X in bits 16-31, Y in bits 0-15 (14-bit each).
typedef int (*PointCallback)(void* userData, unsigned long wParam, unsigned long lParam);
// len: the packet's LEN byte (CMD on); data: the CMD byte in the port's
// assembly buffer, SUB at data + 1, payload at data + 2. Valid during the call only.
typedef int (*CmdCallback)(void* userData, unsigned long len, void* data);

class CHook {
public:
    CHook();
    CHook(void* userData, unsigned char cmd, unsigned char sub, CmdCallback fn);
    CHook(void* userData, unsigned char cmd, CmdCallback fn);
    CHook(void* userData, PointCallback fn);
    ~CHook();

    int ServiceCmdCallback(unsigned long len, void* data);
    int ServicePointCallback(unsigned long wParam, unsigned long lParam);

    unsigned char m_Cmd;
    unsigned char m_SubCmd;
    int m_CheckSubCmd;
    void* m_UserData;
    CmdCallback m_CmdCallback;
    PointCallback m_PointCallback;
};

#endif
