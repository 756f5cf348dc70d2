// The hook registry: order, matching, the two kinds kept apart, and
// unregistration under the port lock.
#include <gtest/gtest.h>

#include <atomic>
#include <malloc.h>
#include <chrono>
#include <thread>
#include <vector>

#include "tests/port/port_fixture.h"
#include "tests/support/wait_until.h"

namespace {

// Records which hook was called with what.
struct Calls {
    // Guards ids because RunningPortTest hooks are called on the receive thread. Tests that
    // dispatch on their own thread clear ids directly.
    std::mutex lock;
    std::vector<int> ids;
    void Add(int id)
    {
        std::lock_guard<std::mutex> g(lock);
        ids.push_back(id);
    }
    std::vector<int> Get()
    {
        std::lock_guard<std::mutex> g(lock);
        return ids;
    }
};

// Passed as the user pointer at registration, so a recorder can tell which hook was called.
struct Tag {
    Calls* calls;
    int id;
};

int PointRecorder(void* user, unsigned long, unsigned long)
{
    Tag* t = static_cast<Tag*>(user);
    t->calls->Add(t->id);
    return 0;
}

int CmdRecorder(void* user, unsigned long, void*)
{
    Tag* t = static_cast<Tag*>(user);
    t->calls->Add(t->id);
    return 0;
}

// Takes the bytes by value, so the parser gets its own writable char buffer.
void Feed(CPort& port, std::vector<uint8_t> bytes)
{
    port.ParseInputAndDispatch(reinterpret_cast<char*>(bytes.data()), static_cast<int>(bytes.size()));
}

// Status byte 0x81 and four coordinate bytes; the parser tests decode it as x 2048, y 1024.
const std::vector<uint8_t> kPoint = {0x81, 0x10, 0x00, 0x08, 0x00};

TEST(HookTest, HooksAreCalledInRegistrationOrder)
{
    CPort port;
    Calls calls;
    Tag a{&calls, 1}, b{&calls, 2}, c{&calls, 3}, d{&calls, 4};
    // The overloads pick the kind of hook: a point callback alone, CMD with a command callback, or
    // CMD and SUB with a command callback. All of them go into one list in call order.
    CHook* h1 = port.RegisterHookCmd(&a, PointRecorder);
    CHook* h2 = port.RegisterHookCmd(&b, 0x00, 0x31, CmdRecorder);
    CHook* h3 = port.RegisterHookCmd(&c, PointRecorder);
    CHook* h4 = port.RegisterHookCmd(&d, 0x00, CmdRecorder);
    ASSERT_TRUE(h1 && h2 && h3 && h4);

    Feed(port, kPoint);
    EXPECT_EQ((std::vector<int>{1, 3}), calls.Get());
    // Dispatch runs on the calling thread here, so every callback has returned before Get, and
    // clearing without the lock is fine.
    calls.ids.clear();
    Feed(port, CmdPacket(0x00, 0x31));
    EXPECT_EQ((std::vector<int>{2, 4}), calls.Get());

    for (CHook* h : {h1, h2, h3, h4})
        port.UnRegisterHookCmd(h);
    // m_HookList is a head node that holds no hook. Once every hook is removed, it links to
    // nothing.
    EXPECT_EQ(nullptr, port.m_HookList.next);
}

struct MatchCase {
    uint8_t cmd, sub;
    std::vector<int> called;
};

TEST(HookTest, CmdOnlyAgainstCmdAndSubMatching)
{
    CPort port;
    Calls calls;
    // Hook 1 matches CMD 0x00 with any SUB. Hooks 2, 3 and 5 need their exact SUB. Hook 4 handles
    // points only.
    Tag cmdOnly0{&calls, 1}, exact0031{&calls, 2}, exact4305{&calls, 3}, point{&calls, 4}, exact00C5{&calls, 5};
    port.RegisterHookCmd(&cmdOnly0, 0x00, CmdRecorder);
    port.RegisterHookCmd(&exact0031, 0x00, 0x31, CmdRecorder);
    port.RegisterHookCmd(&exact4305, 0x43, 0x05, CmdRecorder);
    port.RegisterHookCmd(&point, PointRecorder);
    port.RegisterHookCmd(&exact00C5, 0x00, 0xC5, CmdRecorder);

    const MatchCase cases[] = {
        {0x00, 0x31, {1, 2}},
        {0x00, 0x32, {1}},
        {0x00, 0x00, {1}},       // a point hook passes the test but has no command callback
        {0x00, 0xC5, {1, 5}},    // SUB bytes with bit 7 set compare as unsigned
        {0x43, 0x05, {3}},
        {0x43, 0x06, {}},
        {0x58, 0x05, {}},
        {0x31, 0x00, {}},
    };
    for (const MatchCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.cmd) << "/" << int(c.sub));
        calls.ids.clear();
        // The payload {0x01, 0x02} makes LEN 4: CMD, SUB and two payload bytes.
        Feed(port, CmdPacket(c.cmd, c.sub, {0x01, 0x02}));
        EXPECT_EQ(c.called, calls.Get());
    }
    // A point packet reaches the point hook alone.
    calls.ids.clear();
    Feed(port, kPoint);
    EXPECT_EQ((std::vector<int>{4}), calls.Get());
}

// A packet with LEN 1 has no SUB byte: it must not match a CMD-and-SUB hook on
// the SUB left in the buffer by the packet before.
TEST(HookTest, PacketWithoutSubMatchesOnlyCmdOnlyHooks)
{
    CPort port;
    Calls calls;
    Tag exact{&calls, 1}, cmdOnly{&calls, 2};
    port.RegisterHookCmd(&exact, 0x07, 0x3D, CmdRecorder);
    port.RegisterHookCmd(&cmdOnly, 0x07, CmdRecorder);
    Feed(port, CmdPacket(0x07, 0x3D));
    EXPECT_EQ((std::vector<int>{1, 2}), calls.Get());
    calls.ids.clear();
    // LEN 1 sends CMD 0x07 alone. The previous packet left 0x3D in the SUB slot of the buffer, yet
    // only the CMD-only hook may fire.
    Feed(port, {0x0A, 0x01, 0x07});
    EXPECT_EQ((std::vector<int>{2}), calls.Get());
}

TEST(HookTest, UnregisteringKeepsTheOthersLinkedAndInOrder)
{
    CPort port;
    Calls calls;
    Tag a{&calls, 1}, b{&calls, 2}, c{&calls, 3};
    CHook* h1 = port.RegisterHookCmd(&a, PointRecorder);
    CHook* h2 = port.RegisterHookCmd(&b, PointRecorder);
    CHook* h3 = port.RegisterHookCmd(&c, PointRecorder);

    // A pointer that is not a registered hook, like null, returns 0 and leaves the list whole. The
    // next Feed still reaches all three hooks.
    int notAHook = 0;
    EXPECT_EQ(0, port.UnRegisterHookCmd(nullptr));
    EXPECT_EQ(0, port.UnRegisterHookCmd(&notAHook));
    Feed(port, kPoint);
    EXPECT_EQ((std::vector<int>{1, 2, 3}), calls.Get());

    port.UnRegisterHookCmd(h2);
    // The list is doubly linked. The first node's prev is the head node, each later node's prev is
    // the node before it, and the tail's next is null.
    tagListNode* first = port.m_HookList.next;
    ASSERT_NE(nullptr, first);
    tagListNode* second = first->next;
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(h1, first->data);
    EXPECT_EQ(h3, second->data);
    EXPECT_EQ(&port.m_HookList, first->prev);
    EXPECT_EQ(first, second->prev);
    EXPECT_EQ(nullptr, second->next);

    calls.ids.clear();
    Feed(port, kPoint);
    EXPECT_EQ((std::vector<int>{1, 3}), calls.Get());
    port.UnRegisterHookCmd(h1);
    port.UnRegisterHookCmd(h3);
}

TEST(HookTest, ListHelpers)
{
    // A zeroed head node with no data serves as the list's start.
    tagListNode head = {nullptr, nullptr, nullptr};
    int a = 1, b = 2, c = 3;
    tagListNode* na = AddList(&head, &a);
    tagListNode* nb = AddList(&head, &b);
    // AddList walks to the tail from whatever node it is given, so c goes after b even though na
    // is passed.
    tagListNode* nc = AddList(na, &c);  // appends at the tail from any node
    ASSERT_TRUE(na && nb && nc);
    EXPECT_EQ(nc, FindTailList(&head));
    EXPECT_EQ(nc, FindTailList(na));
    EXPECT_EQ(&head, FindHeadList(nc));
    EXPECT_EQ(nullptr, FindHeadList(nullptr));
    EXPECT_EQ(nullptr, FindTailList(nullptr));

    RemoveList(nc, &a);  // searched from the head, whatever node is given
    EXPECT_EQ(nb, head.next);
    EXPECT_EQ(&head, nb->prev);
    RemoveList(&head, &c);
    EXPECT_EQ(nullptr, nb->next);
    // A null list is ignored, and b stays linked until the next call removes it.
    RemoveList(nullptr, &b);
    RemoveList(&head, &b);
    EXPECT_EQ(nullptr, head.next);
}

TEST(HookTest, HookWithoutItsCallbackCallsNothing)
{
    // A default hook has no callbacks, so both service calls return 0 without calling anything.
    CHook empty;
    EXPECT_EQ(0, empty.m_CheckSubCmd);
    EXPECT_EQ(0, empty.ServiceCmdCallback(2, nullptr));
    EXPECT_EQ(0, empty.ServicePointCallback(0x81, 0));
    CHook cmdOnly(nullptr, 0x43, CmdRecorder);
    // Only the constructor taking both CMD and SUB sets m_CheckSubCmd. With CMD alone, any SUB
    // matches.
    EXPECT_EQ(0, cmdOnly.m_CheckSubCmd);
    EXPECT_EQ(0, cmdOnly.ServicePointCallback(0x81, 0));
    CHook exact(nullptr, 0x43, 0x05, CmdRecorder);
    EXPECT_EQ(1, exact.m_CheckSubCmd);
    EXPECT_EQ(0x05, exact.m_SubCmd);
}

TEST(HookTest, NotificationNeedsTheReceiveThread)
{
    CPort port;
    Calls calls;
    Tag t{&calls, 1};
    // A plain CPort has no receive thread (Terminated starts at 1), so the registration is refused
    // and the list stays empty.
    EXPECT_EQ(nullptr, port.RegNotification(&t, CmdRecorder));
    EXPECT_EQ(nullptr, port.m_HookList.next);
}

class HookThreadTest : public RunningPortTest {};

TEST_F(HookThreadTest, NotificationHookWaitsFor003F)
{
    Calls calls;
    Tag t{&calls, 9};
    CHook* h = port->RegNotification(&t, CmdRecorder);
    ASSERT_NE(nullptr, h);
    // A notification is a CMD-and-SUB hook on 0x00/0x3F.
    EXPECT_EQ(0x00, h->m_Cmd);
    EXPECT_EQ(0x3F, h->m_SubCmd);
    EXPECT_EQ(1, h->m_CheckSubCmd);
    port->UnRegNotification(h);
    EXPECT_EQ(nullptr, port->m_HookList.next);
}

// Once UnRegisterHookCmd has returned the callback is not running and is
// never called again, because both sides hold the port lock.
TEST_F(HookThreadTest, UnregisterWaitsForARunningCallback)
{
    // Shared between the callback on the receive thread and the test thread, hence atomics.
    struct Gate {
        std::atomic<int> calls{0};
        std::atomic<bool> inside{false};
        std::atomic<bool> release{false};
    } gate;
    // A lambda without captures converts to the plain function pointer RegisterHookCmd takes.
    auto blocking = [](void* user, unsigned long, unsigned long) -> int {
        Gate* g = static_cast<Gate*>(user);
        g->calls.fetch_add(1);
        g->inside.store(true);
        while (!g->release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        g->inside.store(false);
        return 0;
    };
    CHook* h = port->RegisterHookCmd(&gate, blocking);
    ASSERT_NE(nullptr, h);
    // The injected point reaches the receive thread, which calls blocking while holding the port
    // lock. The wait confirms the callback is parked inside.
    daemon.InjectPoint(0x81, 100, 200);
    ASSERT_TRUE(WaitUntil([&] { return gate.inside.load(); }, std::chrono::seconds(5), std::chrono::milliseconds(1)));

    std::atomic<bool> unregistered{false};
    std::thread main([&] {
        port->UnRegisterHookCmd(h);
        unregistered.store(true);
    });
    // If unregistering did not wait for the lock, 100 ms is ample time for it to return and set
    // the flag.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(unregistered.load()) << "returned while the callback ran";
    gate.release.store(true);
    main.join();
    EXPECT_TRUE(unregistered.load());
    EXPECT_FALSE(gate.inside.load());

    // A second point after unregistering must find no hook, so calls stays at 1.
    daemon.InjectPoint(0x81, 100, 200);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(1, gate.calls.load());
}

// Hooks still registered when the port goes are released with it. (The
// sanitizer build's leak checker sees the same; there the allocator keeps its
// own books and the figures below stay 0.)
TEST(HookTest, DestroyingThePortReleasesRemainingHooks)
{
    Calls calls;
    Tag t{&calls, 1};
    // uordblks is the number of bytes malloc reports as in use. The 400 hooks registered below
    // should raise it by more than 400 CHook objects.
    size_t before = mallinfo2().uordblks;
    CPort* port = new CPort;
    for (int i = 0; i < 200; ++i) {
        ASSERT_NE(nullptr, port->RegisterHookCmd(&t, PointRecorder));
        ASSERT_NE(nullptr, port->RegisterHookCmd(&t, 0x00, 0x31, CmdRecorder));
    }
    size_t during = mallinfo2().uordblks;
    delete port;
    size_t after = mallinfo2().uordblks;
    // A figure of 0 means the allocator reports nothing, and the growth check is then skipped.
    if (during != 0) {
        EXPECT_GT(during, before + 400 * sizeof(CHook));
    }
    // After delete, memory must come back to within a quarter of the hooks' size, about 100 CHook
    // objects, of where it started.
    EXPECT_LT(after, before + 400 * sizeof(CHook) / 4);
    // Nothing was fed, so destroying the port must not call any hook.
    EXPECT_TRUE(calls.Get().empty());
}

}  // namespace
