// An X server of the test's own: Xvfb on a free display number.
//
//   XvfbServer x;                 // 1024 x 768 x 24
//   ASSERT_TRUE(x.ok());
//   Display* d = XOpenDisplay(x.display().c_str());
//
// The constructor starts Xvfb with -displayfd, so the server picks a free
// display itself and tells us which once it accepts connections; DISPLAY is
// then set to it for this process (and the children it starts). The
// destructor stops the server and restores DISPLAY; a test process that dies
// takes the server with it (it is sent SIGTERM).
#ifndef TESTS_SUPPORT_XVFB_SERVER_H
#define TESTS_SUPPORT_XVFB_SERVER_H

#include <string>
#include <sys/types.h>

class XvfbServer {
public:
    explicit XvfbServer(int width = 1024, int height = 768, int depth = 24, bool setDisplayEnv = true);
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool ok() const { return m_pid > 0 && !m_display.empty(); }
    const std::string& display() const { return m_display; }  // ":N"
    int width() const { return m_width; }
    int height() const { return m_height; }
    pid_t pid() const { return m_pid; }

    // Saves the root window as a PNG (through ImageMagick's import); returns
    // true when the file was written.
    bool screenshot(const std::string& path) const;

private:
    pid_t m_pid = -1;
    std::string m_display;
    std::string m_savedDisplay;
    bool m_hadDisplay = false;
    bool m_setEnv = true;
    int m_width;
    int m_height;
};

// Directory for screenshots in the build tree ($TESS_BINARY_DIR/screenshots,
// or ./screenshots when the variable is unset); created on demand.
std::string ScreenshotDir();

#endif
