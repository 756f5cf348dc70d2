// The main of every test program: into an IPC namespace of its own first
// (support/ipc_isolation.h), then GoogleTest.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/ipc_isolation.h"

int main(int argc, char** argv)
{
    IsolateIpcNamespace(argv);
    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
