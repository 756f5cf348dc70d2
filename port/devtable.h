// The daemon's device table: one System V shared-memory segment, key
// 20100104, 1452 bytes, in which the Tessiva daemon publishes the devices it
// serves. The tool attaches it once per process and only ever reads it.
#ifndef PORT_DEVTABLE_H
#define PORT_DEVTABLE_H

#include <cstddef>
#include <cstdint>

// Description of one FIFO segment: its key (0 marks an empty record), its
// size and the device node path, NUL-terminated within the 64 bytes.
struct tagShareInfo {
    int32_t m_ShmKey;
    uint32_t m_ShmSize;
    char m_NodeName[64];
};

// The daemon's version, the first 8 bytes of the table.
struct tagversion {
    int32_t m_Major;
    int32_t m_Minor;
};

enum {
    DVTABLE_KEY = 20100104,  // 0x0132B408
    DVTABLE_SIZE = 1452,
    DVTABLE_SLOTS = 10
};

// Slot i's two records lie 720 bytes apart; a slot is in use when both keys
// are non-zero. The count is read as stored: nothing ties it to the slots.
struct tagDVTable {
    tagversion m_Version;
    int32_t m_DeviceCount;
    tagShareInfo m_User2Daemon[DVTABLE_SLOTS];
    tagShareInfo m_Daemon2User[DVTABLE_SLOTS];
};

static_assert(sizeof(tagShareInfo) == 72, "tagShareInfo is 72 bytes");
static_assert(sizeof(tagversion) == 8, "tagversion is 8 bytes");
static_assert(sizeof(tagDVTable) == DVTABLE_SIZE, "the device table is 1452 bytes");
static_assert(offsetof(tagDVTable, m_User2Daemon) == 12, "User2Daemon slots start at 12");
static_assert(offsetof(tagDVTable, m_Daemon2User) == 732, "Daemon2User slots start at 732");

extern "C" {

// System V identifier of the table; -1 until a look-up has succeeded.
extern int g_SharedID;
// Where the table is attached; null while it is not.
extern tagDVTable* g_pDVTable;

// Attach-once: looks the table up (creating it empty, 0666, when the daemon
// has not) and attaches it. A failed look-up is tried again on the next call;
// once the look-up has succeeded nothing is tried again. 1 when attached.
int InitGlobalTable(void);

}

#endif
