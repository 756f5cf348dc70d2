// CBeep: the short console tone that acknowledges every captured target.
//
// The tone is played on the console speaker with the KIOCSOUND ioctl of
// /dev/console. When the console opens but refuses the tone (it is no virtual
// terminal), the BEL character goes to standard output instead, once per tone;
// when the console cannot be opened the beep is silent. The console is opened
// non-blocking, so that the open never waits for a console line that is not
// ready (a serial line without carrier), and close-on-exec.
#ifndef CALIB_BEEP_H
#define CALIB_BEEP_H

class CBeep {
public:
    CBeep();
    ~CBeep();

    // Plays m_Count tones; blocks its caller for their length.
    void Play();

    // Console device that Play opens. Production always uses /dev/console;
    // tests point it elsewhere. A null path restores the default.
    static void SetDevicePath(const char* path);
    static const char* DevicePath();

    int m_Fd;            // descriptor of the console while Play has it open, else -1
    int m_Frequency;     // tone frequency in hertz
    int m_Duration;      // length of one tone in milliseconds
    int m_Count;         // tones per Play
    int m_Gap;           // pause after a tone in milliseconds
    int m_GapAfterLast;  // non-zero: the pause also follows the last tone

private:
    CBeep(const CBeep&) = delete;
    CBeep& operator=(const CBeep&) = delete;
};

#endif
