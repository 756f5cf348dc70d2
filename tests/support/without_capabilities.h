// Lets a test meet the file permissions as a plain user would: the guard
// takes capabilities out of the calling thread's effective set for its life
// and puts them back when it goes (they stay permitted). The tests run as
// root, or as root of the user namespace that a run by another user makes,
// and root passes every permission check through CAP_DAC_OVERRIDE and its
// kin; without them the owner's permission bits decide.
//
//   WithoutCapabilities plain({CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER});
//   ASSERT_TRUE(plain.ok());
//   ... a folder of mode 0555 now refuses a new file ...
//
// Only the calling thread is affected; a program it starts gets root's
// capabilities afresh.
#ifndef TESTS_SUPPORT_WITHOUT_CAPABILITIES_H
#define TESTS_SUPPORT_WITHOUT_CAPABILITIES_H

#include <initializer_list>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

class WithoutCapabilities {
public:
    explicit WithoutCapabilities(std::initializer_list<int> capabilities)
    {
        __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
        if (syscall(SYS_capget, &header, m_Saved) != 0)
            return;
        __user_cap_data_struct lowered[_LINUX_CAPABILITY_U32S_3];
        for (int i = 0; i < _LINUX_CAPABILITY_U32S_3; ++i)
            lowered[i] = m_Saved[i];
        for (int cap : capabilities)
            lowered[CAP_TO_INDEX(cap)].effective &= ~CAP_TO_MASK(cap);
        m_Ok = syscall(SYS_capset, &header, lowered) == 0;
    }
    ~WithoutCapabilities()
    {
        if (!m_Ok)
            return;
        __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
        syscall(SYS_capset, &header, m_Saved);
    }
    WithoutCapabilities(const WithoutCapabilities&) = delete;
    WithoutCapabilities& operator=(const WithoutCapabilities&) = delete;

    bool ok() const { return m_Ok; }

private:
    __user_cap_data_struct m_Saved[_LINUX_CAPABILITY_U32S_3] = {};
    bool m_Ok = false;
};

#endif
