// The request engine's pieces: a request waits in 30 ms ticks for the reply
// that the receive thread hands to its temporary hook.
#ifndef PORT_REQUEST_ENGINE_H
#define PORT_REQUEST_ENGINE_H

#include <atomic>
#include <cstdint>

// A request's reply handler: the request's user data, the reply's LEN byte
// and a pointer to its CMD byte. Non-zero means the request is answered.
typedef unsigned short (*ReplyHandler)(void* userData, unsigned long len, void* data);

enum {
    REQUEST_TICK_US = 30000,   // one tick of the wait
    REQUEST_TICKS = 150,       // ticks per try: 4.5 s
    REQUEST_TRIES = 3,
    STOP_WAIT_TICKS = 300      // the receive thread's stop wait: 9 s
};

// Kept on the requesting thread's stack for the whole request; its address is
// the user data of the request's hook.
struct tagRequestContext {
    int32_t m_Spare;
    std::atomic<unsigned short> m_Complete;  // the handler's result; 0 while unanswered, not cleared between tries
    void* m_UserData;
    ReplyHandler m_Handler;
};

// User data of GenericGetCallback and GetDeviceNameCallback.
struct tagGetContext {
    int32_t m_Size;  // payload bytes the reply must carry and that are copied
    void* m_Dest;
};

// Run on the requesting thread between two tries of a request, after the
// last look of the first found it unanswered, with the request's completion
// flag. Null in the program; a test hands an answer over exactly there.
typedef void (*RequestBetweenTriesHook)(std::atomic<unsigned short>* complete);

extern "C" {

// The hook run between tries from now on; null for none.
void SetRequestBetweenTriesHook(RequestBetweenTriesHook hook);

// Sleeps up to ticks ticks of 30 ms, reading the flag (acquire) after each:
// 1 as soon as it is non-zero, 0 when the ticks run out or ticks <= 0.
int BusyWaitResponse(std::atomic<unsigned short>* flag, int ticks);

// The command callback of a request's hook: runs the context's handler and
// publishes a non-zero result in m_Complete. A zero result (a reply that does
// not answer) leaves m_Complete as it is, so it never undoes an earlier answer.
int GetHardwareCallback(void* context, unsigned long len, void* data);

unsigned short GenericSetCallback(void* userData, unsigned long len, void* data);
unsigned short SetEEPROMCallback(void* userData, unsigned long len, void* data);
// Copies m_Size payload bytes when the reply carries them; answered either way.
unsigned short GenericGetCallback(void* userData, unsigned long len, void* data);
// Stores the word (low byte first) in the unsigned short at userData. A reply
// without the two word bytes (LEN below 4) counts as no answer.
unsigned short GetEEPROMCallback(void* userData, unsigned long len, void* data);
// A NUL-terminated name of variable length, cut to fit m_Size bytes with its NUL.
unsigned short GetDeviceNameCallback(void* userData, unsigned long len, void* data);

}

#endif
