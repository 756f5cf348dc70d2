// What a user sees of the programs on an X server, and when: top-level
// windows mapped and unmapped, by their names, and lines appended to a log
// file (the simulator's), each stamped on the monotonic clock as it arrives.
// One thread reads both, so the stamps of a window and of a line compare.
//
//   OutsideView view(":9");
//   view.WatchFile(sim.LogPath());
//   const size_t mark = view.Mark();
//   ... start a program, play touches ...
//   OutsideView::Sighting penUp, box;
//   view.WaitForLine("calibrate 9 done", mark, deadline, &penUp);
//   view.WaitForMap("9Pts Calibration", mark, deadline, &box);
#ifndef BENCH_OUTSIDE_VIEW_H
#define BENCH_OUTSIDE_VIEW_H

#include <X11/Xlib.h>

#include <string>
#include <vector>

// Seconds on the monotonic clock.
double NowSeconds();

class OutsideView {
public:
    explicit OutsideView(const std::string& display);
    ~OutsideView();
    OutsideView(const OutsideView&) = delete;
    OutsideView& operator=(const OutsideView&) = delete;

    bool ok() const { return m_Display != nullptr; }

    // Also watches this file for whole lines appended to it from now on.
    bool WatchFile(const std::string& path);

    struct Sighting {
        enum Kind { MAPPED, UNMAPPED, LINE } m_Kind = LINE;
        double m_At = 0;
        Window m_Window = 0;
        std::string m_Text;  // the window's name, or the line
    };

    // Position in the record of sightings: the waits below look only at
    // sightings from a mark on.
    size_t Mark() const { return m_Seen.size(); }

    // Wait until deadline (NowSeconds) for the first sighting from mark on of
    // a top-level window named exactly name being mapped, of window w being
    // unmapped, or of a line of the watched file that contains text.
    bool WaitForMap(const std::string& name, size_t mark, double deadline, Sighting* seen);
    bool WaitForUnmap(Window w, size_t mark, double deadline, Sighting* seen);
    bool WaitForLine(const std::string& text, size_t mark, double deadline, Sighting* seen);

private:
    template <class Match>
    bool WaitFor(size_t mark, double deadline, Sighting* seen, Match match);
    // Reads what has arrived, waiting for it until deadline at most.
    void Pump(double deadline);
    void TakeXEvents(double at);
    void TakeLines(double at);
    std::string WindowName(Window w);

    Display* m_Display = nullptr;
    int m_Inotify = -1;
    int m_File = -1;
    std::string m_Partial;  // a line not yet ended
    std::vector<Sighting> m_Seen;
};

#endif
