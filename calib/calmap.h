// CalMap: the base of every calibration and test screen.
//
// A screen takes over the controller's calibration area with a borderless
// Xlib window on a display connection of its own, receives the controller's
// point reports through a point callback registered on a CPort, and (for the
// calibrations) computes calibration data and writes it to the controller.
//
// One run, on the main thread, is the fixed sequence DoCalibration: report
// format, screen number, window, report format again, point callback, event
// loop, callback off, CalCalInfo, 0xC0000000, UpdateDriverCalInfo when every
// target was captured, report format 0, window gone.
//
// Three threads reach a screen: the main thread (the run and the event loop),
// the port's receive thread (the point callback, with the port lock held) and
// the timer thread of a calibration run. Members that cross threads are
// atomics: writers publish with release order, readers use acquire order.
#ifndef CALIB_CALMAP_H
#define CALIB_CALMAP_H

#include <X11/Xlib.h>
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "calc/eeprom_update.h"
#include "calib/beep.h"
#include "port/port.h"
#include "port/records.h"


// The calibrations' point callback: drops the first 25 pen-down reports of a
// press, averages the next 50 into the current target, restarts the target
// when the pen is lifted early, and sends the finish key press when the pen is
// lifted after the last target. userData is the screen (CalMap*).
extern "C" int CalGetPointCallback(void* userData, unsigned long wParam, unsigned long lParam);

// Entry of a calibration run's timer thread; its argument is the screen.
extern "C" void* TimerThreadRoutine(void* screen);

// Colour indices of m_Color, in the order they are allocated.
enum {
    CALCOLOR_BLACK = 0,
    CALCOLOR_WHITE = 1,
    CALCOLOR_RED = 2,
    CALCOLOR_YELLOW = 3,
    CALCOLOR_GREEN = 4,
    CALCOLOR_BLUE = 5,
    CALCOLOR_BACKGROUND = 6,
    CALCOLOR_COUNT = 7
};

// Keycode of the finish key press that ends a screen's event loop.
enum { CAL_FINISH_KEYCODE = 81 };

class CalMap {
public:
    // Port form: a screen on an open port that it does not own.
    CalMap(CPort* port, char const* displayName);
    // By-name form: the screen creates and owns a port built from the name.
    CalMap(char const* portName, char const* displayName);
    // Default form: no port and no display name yet.
    CalMap();

    // Slots 1 and 2: deletes an owned port and the beep.
    virtual ~CalMap();
    // Slot 3: the base class does nothing.
    virtual int Run();
    // Slot 4: the fixed run sequence. 1 after a run, 0 when it did not start
    // (no port, or no display connection).
    virtual int DoCalibration(PointCallback callback);
    // Slot 5: sends the class's report-format word (0x80000003 here).
    virtual int SetReportFormat();
    // Slot 6: the Xlib event loop; returns once m_Quit is set.
    virtual void EventMessageLoop();
    // Slot 7: redraws the whole screen; the base flushes the connection.
    virtual int OnDraw();
    // Slot 8: computes the screen's result from the raw averages.
    virtual void CalCalInfo();
    // Slot 9: writes the result to the controller; the base sends
    // SyncModuleData. Returns 1 only when every step was answered: the run
    // does not report a run as done whose update did not complete.
    virtual int UpdateDriverCalInfo();
    // Slot 10: not used by any caller.
    virtual int OnPoint();
    // Slot 11: accumulates one sample of the current target.
    virtual void SaveCurrentInput(int x, int y);

    // Report-format words of the run.
    int EnableBranchPoint();   // 0xC0000000 once the event loop has ended
    int DisableBranchPoint();  // 0 at the end of every run

    // Point callback registration on m_pPort, the screen as user data.
    CHook* RegisterPointHook(PointCallback callback);
    void UnRegsterPointHook();

    // Window and calibration area (calmap_window.cpp).
    int CreatWindow();
    int CalcRect();
    // Steps of CreatWindow: 1 when the server knows the window; 1 when the
    // window holds the keyboard, after a short bounded retry.
    int WindowExists();
    int GrabKeyboard();
    int ScaleSize();
    int LoadFont();
    int CreateGC();
    int SetFont();
    int AllocateColor();
    Cursor CreateEmptyCursor();
    int UnLoadFont();
    int DestroyWindow();

    // Synthetic events to the screen's own window (calmap_event_loop.cpp). The
    // caller flushes the connection.
    int SendExposeEvent();
    int SendQuitEvent();
    // Ends the event loop as Escape would, from any thread (the tool is told
    // to end). Asked before the window is up, the loop ends before its first
    // wait; asked once the loop has ended, it changes nothing, so an update
    // of the controller under way runs to its end.
    void RequestCancel();

    // Drawing primitives (calmap_drawing.cpp).
    int DrawCross(int x, int y, int r, unsigned long pixel, int lineWidth);
    int DrawProgress(int x, int y, int r, unsigned long pixel, int step);
    int UpdateTimer(int width, int height);

    // Timer thread of a calibration run (calmap_timer.cpp).
    int StartTimerThread();
    int StopTimerThread();
    // Length of the timer's tick in milliseconds. Production always ticks
    // once a second; tests shorten it so that the 30-tick idle end comes
    // sooner. 0 restores the second.
    static void SetTimerTick(int ms);

    // A press whose reports have stopped (calmap_touch.cpp): while the point
    // callback is registered and the pen is down, a press that has had no
    // pen-down report of its own contact for a second (1000 ms or more)
    // counts as lifted, exactly as its pen-up report would. Pen-down reports
    // of that contact that come after such a lift are no new press until its
    // pen-up report has come (m_PressLifted).
    // Called by the timer thread at every tick; takes the port lock. 1 when
    // the press was lifted.
    int LiftStalePress();
    // Clock of the stale-press check, in milliseconds. Production reads the
    // monotonic clock; tests give one of their own, so that the second of
    // quiet is exact however loaded the machine. Null restores the monotonic
    // clock.
    typedef int64_t (*PressClock)();
    static void SetPressClock(PressClock clock);

    // Stand-alone mode: the screen creates, opens and pumps a port of its own.
    void OpenPort();
    void ClosePort();
    int StartPortThread();
    int StopPortThread();
    int PollPortEvent();
    void PurgeCommPipe();

    // Helpers shared by the screens.

    // The calibration run form: the timer thread around DoCalibration with
    // CalGetPointCallback (no timer thread when the port disables it).
    int RunCalibration();
    // 1 when the port asks for no timer thread, blinking or countdown bar.
    int SessionTimerDisabled() const;
    // Window pixel of a position of the 2048-unit calibrated space.
    int MapX(int t) const;
    int MapY(int t) const;
    // First steps of every OnDraw: the area window-relative, the window
    // cleared to its background.
    void MakeAreaRelative();
    void ClearWindow();
    // Line width of the target cross for a radius: 24 -> 5, 12 -> 3,
    // 10 -> 2, 7 -> 1; 0 for any other radius (no target is drawn).
    static int CrossLineWidth(int radius);

    // The update of the controller after a completed calibration
    // (calmap_update.cpp), shared by every calibration screen: sends
    // *corners (and *linz for a linearisation, null for the four-point
    // screen), reads the 64-word EEPROM image, rewrites words 0-7 (0-40 with
    // *linz) and the checksum word, and sends SyncModuleData (see
    // RunEepromUpdate, calc/eeprom_update.h). Nothing is sent when
    // m_MappingDefined is 0. A cancel asked (RequestCancel) before the first
    // EEPROM word is written stops it there. Returns 1 when the new image is
    // stored and synced; m_UpdateOutcome says how it ended.
    int StoreCalibration(tagCalInfo* corners, tagLinzInfo* linz);
    // How the last update of the run ended (m_UpdateOutcome): the update's
    // own outcomes (calc/eeprom_update.h).
    enum UpdateOutcome {
        CAL_UPDATE_NOT_RUN = EEPROM_UPDATE_NOT_RUN,                  // no update (not done, or cancelled)
        CAL_UPDATE_STORED = EEPROM_UPDATE_STORED,                    // stored and synced
        CAL_UPDATE_FAILED = EEPROM_UPDATE_FAILED,                    // not stored; the image as it was
        CAL_UPDATE_IMAGE_DAMAGED = EEPROM_UPDATE_IMAGE_DAMAGED,      // bad checksum found; no word written
        CAL_UPDATE_IMAGE_LEFT_MIXED = EEPROM_UPDATE_IMAGE_LEFT_MIXED,  // may be part old, part new; unsealed
        CAL_UPDATE_NOT_SYNCED = EEPROM_UPDATE_NOT_SYNCED,            // stored; the sync went unanswered
        CAL_UPDATE_STOPPED = EEPROM_UPDATE_STOPPED                   // told to end first: nothing written
    };

    // Recursive drawing lock, held for every whole drawing sequence (one
    // OnDraw, one draw-test point). Taken inside the port lock, never the
    // reverse; never held while the event loop waits for events.
    class DrawLock {
    public:
        explicit DrawLock(CalMap* screen) : m_Screen(screen) { m_Screen->m_DrawMutex.lock(); }
        ~DrawLock() { m_Screen->m_DrawMutex.unlock(); }
        DrawLock(const DrawLock&) = delete;
        DrawLock& operator=(const DrawLock&) = delete;
    private:
        CalMap* m_Screen;
    };

    // X errors are recorded, never fatal: the handler the screens install
    // counts them and keeps the last error code.
    static int XErrorCount();
    static int LastXErrorCode();

    // Members, in order.
    int m_OwnPort;
    char m_PortName[64];
    const char* m_DisplayName;
    CPort* m_pPort;
    Display* m_pDisplay = nullptr;
    GC m_GC = nullptr;
    XFontStruct* m_pFont = nullptr;
    Window m_Window = 0;
    Window m_RootWindow = 0;
    int m_Left = 0;
    int m_Right = 0;
    int m_Top = 0;
    int m_Bottom = 0;
    CHook* m_pPointHook = nullptr;
    unsigned long m_Color[CALCOLOR_COUNT]{};
    int m_ScreenNo = 0;
    int m_SumX = 0;
    int m_SumY = 0;
    int m_TargetCount = 4;
    std::atomic<int> m_CurrentTarget{0};
    int m_Skipping = 1;
    int m_SampleCount = 0;
    int m_SamplesWanted = 50;
    int m_SkipCount = 25;
    std::atomic<int> m_Done{0};
    int m_Quit = 0;
    tagrectinfo m_RectInfo{};
    CBeep* m_pBeep = new CBeep;
    std::atomic<int16_t> m_WindowUp{0};
    pthread_t m_TimerThread{};
    std::atomic<int16_t> m_TimerRunning{0};
    std::atomic<int16_t> m_TimerStopPending{0};
    std::atomic<int16_t> m_TimerTerminated{1};
    std::atomic<int> m_IdleSeconds{0};
    std::atomic<int16_t> m_QuitSent{0};
    std::atomic<int16_t> m_Touching{0};
    std::atomic<int> m_Progress{0};

    // Result of the last UpdateDriverCalInfo of the run: 1 complete, 0 not
    // complete or not attempted.
    int m_Updated = 0;
    // How that update ended: an UpdateOutcome. The dialog reads it to say why
    // a calibration was not stored.
    int m_UpdateOutcome = CAL_UPDATE_NOT_RUN;
    // The measured points define a mapping (calc/mapping_check.h): set by the
    // calibrations' CalCalInfo. Their UpdateDriverCalInfo stores nothing
    // when it is 0, so the run ends not done.
    int m_MappingDefined = 0;
    // The event loop ended by Escape (main thread only). A capture that the
    // receive thread completes after Escape, before the callback is off,
    // must not bring m_Done back.
    int m_Cancelled = 0;
    // The display connection broke (display_loss.cpp): set on the thread
    // that met the error, read by the event loop, which then ends the run as
    // cancelled.
    std::atomic<int> m_DisplayLost{0};
    // Set by RequestCancel; the event loop tests it before every wait and
    // after every event.
    std::atomic<int> m_CancelRequested{0};
    // The drawing lock (see DrawLock).
    std::recursive_mutex m_DrawMutex;
    // Held by the timer thread and RequestCancel around their test of
    // m_WindowUp and their send, and by the run to set and clear m_WindowUp,
    // so that no send is under way when the display connection closes and a
    // cancel asked while the window comes up is either sent or seen.
    std::mutex m_WindowMutex;
    // The timer thread waits for its next tick on m_TimerWake, so that a
    // stop request (m_TimerStopPending, set under m_TimerMutex) ends the
    // wait at once.
    std::mutex m_TimerMutex;
    std::condition_variable m_TimerWake;
    // The point callback is registered: set once it is, cleared before it
    // is unregistered. A stale press is lifted only while it is set.
    std::atomic<int16_t> m_PointHookUp{0};
    // Monotonic time in milliseconds at which the callback last finished
    // handling a pen-down report.
    std::atomic<int64_t> m_LastPenDownMs{0};
    // The pen was taken for lifted without a pen-up report (a stale press).
    // Its reports may go on: the pen-up was not lost but the reports paused.
    // Until a pen-up report comes, pen-down reports capture nothing and draw
    // nothing, so that one press never captures two targets. Written under
    // the port lock.
    std::atomic<int16_t> m_PressLifted{0};
    // The timer thread found a hint that the daemon may have left its
    // segments (CDaemonLiveness::MayHaveLeft) and asked the event loop to
    // find out (CDaemonLiveness::Check, a request); set before the Expose
    // that wakes the loop, cleared by the loop once it knows. While it is
    // set the timer asks nothing more.
    std::atomic<int> m_DaemonCheckAsked{0};
    // Ticks the timer thread has ended, counted or not; a tick ends after
    // its send. A test that must see ticks pass waits on it.
    std::atomic<int> m_TimerTicks{0};
    // Contacts on the calibration screens (bits 2-6 of a report's status
    // byte). A press belongs to the contact whose pen-down began it; reports
    // of other contacts neither add samples nor end it, and m_LastPenDownMs
    // and m_PressLifted are about that contact alone. Used on the receive
    // thread with the port lock held, and by LiftStalePress, which takes it.
    // The contact whose press holds the current target, -1 while none does.
    int m_PressContact = -1;
    // One bit per contact whose last report was a pen-down; a stale lift
    // leaves its contact's bit set, since its pen-up has not come. A contact
    // already down when no press holds the target (a finger resting while
    // another pressed, a press taken for lifted) begins no press.
    uint32_t m_DownContacts = 0;
    // The contact of the press that m_PressLifted is about.
    int m_LiftedContact = -1;

private:
    // The loop ends without a result: Escape, a lost display, RequestCancel.
    void EndLoopCancelled();
    CalMap(const CalMap&) = delete;
    CalMap& operator=(const CalMap&) = delete;
};

#endif
