// A private folder for what a test and the processes it starts write (logs,
// standard output, EEPROM files), under $TMPDIR or /tmp.
//
//   TestDir dir("sim");
//   ASSERT_TRUE(dir.ok());
//   std::string log = dir.path() + "/sim.log";
//
// The destructor removes the folder and all in it. A test process that is
// killed never gets there, so each folder's name carries the process id of
// its owner ("tesstest-PID-WHAT-XXXXXX"): making a TestDir first removes the
// folders of owners that no longer run. A killed test's folder is thus gone
// with the next test that makes one.
#ifndef TESTS_SUPPORT_TEST_DIR_H
#define TESTS_SUPPORT_TEST_DIR_H

#include <string>

class TestDir {
public:
    explicit TestDir(const std::string& what);
    ~TestDir();
    TestDir(const TestDir&) = delete;
    TestDir& operator=(const TestDir&) = delete;

    bool ok() const { return !m_Path.empty(); }
    const std::string& path() const { return m_Path; }
    // Leaves the folder in place after all, renamed to "tesskept-WHAT-XXXXXX"
    // so that no later test takes it for an orphan; returns its new path.
    std::string Keep();

    // Where the folders go: $TMPDIR, or /tmp when that is unset or empty.
    static std::string Parent();
    // Removes the folders whose owner process no longer runs; returns how
    // many it removed.
    static int RemoveOrphans();

private:
    std::string m_Path;
    bool m_Kept = false;
};

// Removes a file or a folder with everything in it, never following a
// symbolic link. True when nothing is left there.
bool RemoveTree(const std::string& path);

#endif
