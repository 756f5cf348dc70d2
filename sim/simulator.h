// The substitute daemon as a whole: publishes the shared memory, consumes the
// tool's requests from the first device's tool-to-daemon ring and answers
// them, plays touches into its daemon-to-tool ring, and takes line commands
// from standard input and the control FIFO. Everything runs on one thread,
// so each ring has exactly one producer and one consumer on this side.
#ifndef SIM_SIMULATOR_H
#define SIM_SIMULATOR_H

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "port/port.h"
#include "sim/control_command.h"
#include "sim/fault_plan.h"
#include "sim/request_log.h"
#include "sim/sim_controller.h"
#include "sim/sim_options.h"
#include "sim/sim_segments.h"
#include "sim/touch_player.h"

class CSimulator {
public:
    explicit CSimulator(const SimOptions& options);
    ~CSimulator();
    CSimulator(const CSimulator&) = delete;
    CSimulator& operator=(const CSimulator&) = delete;

    // Loads the EEPROM image, opens the log and the control FIFO and creates
    // the shared memory. 1 when ready; 0 with a message, nothing left behind.
    int Start(std::string& error);

    // Serves until a quit command, the end of standard input (--exit-on-eof)
    // or a byte on stopFd (the signal handlers' pipe). Returns the exit status.
    int Run(int stopFd);

    // Removes everything Start created.
    void Stop();

private:
    struct PendingAnswer {
        double m_DueMs;
        std::vector<uint8_t> m_Packet;
    };
    // The part of a command line read so far from one input.
    struct CommandInput {
        std::string m_Pending;
        bool m_Skipping = false;      // in a line that was too long, up to its end
        std::string m_SkippedStart;   // that line's first bytes, for the message
        size_t m_SkippedBytes = 0;    // its length so far
    };

    static int OnCommandPacket(void* self, unsigned long len, void* data);
    static int SaveEeprom(void* self, const uint16_t words[SIM_EEPROM_WORDS]);
    void OnRequest(const uint8_t* data, int len);
    void PumpRequests();
    void SendAnswers(double nowMs);
    double PlayTouches(double nowMs);  // returns when the player wants to run next (0: nothing due)
    int WriteWhole(const std::vector<uint8_t>& bytes);
    // Reads what fd has (up to maxReads reads) and runs the lines it ends;
    // at the end of the input (eof set) its last line as well.
    void ReadCommands(int fd, CommandInput& input, int maxReads, bool& eof);
    // The one line-splitting rule of standard input and the control FIFO: a
    // line ends at its line break, or at the end of the input when end is set.
    void TakeLines(CommandInput& input, bool end);
    void RunLine(std::string line);
    void LineTooLong(const std::string& start, size_t bytes);
    void ReopenControl();
    void Execute(const std::string& line);
    void BadCommand(const std::string& error);
    std::string Status() const;

    SimOptions m_Options;
    CSimSegments m_Segments;
    CSimController m_Controller;
    CFaultPlan m_Faults;
    CRequestLog m_Log;
    CTouchPlayer m_Player;
    CPort* m_pParser = nullptr;            // the port's packet parser over the request stream
    std::vector<CHook*> m_Hooks;
    std::deque<PendingAnswer> m_Answers;   // in the order they were made
    bool m_RectRead = false;               // the tool read the calibration area since the last format word
    bool m_Armed = false;                  // the last format word came after such a read, and none went unheard since
    uint32_t m_ArmedFormat = 0;
    int m_ScreenCount = 0;                 // format words that came after such a read: screens that came up
    bool m_Quit = false;
    int m_ControlFd = -1;                  // opened afresh whenever its last writer has gone
    bool m_CreatedControlFifo = false;
    CommandInput m_Stdin;
    CommandInput m_Control;
    bool m_Started = false;
};

#endif
