#include "sim/simulator.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sim/quoted_text.h"

namespace {

enum {
    REQUEST_READ_SIZE = 64,
    // Far beyond any command; a longer line is refused as a whole, so that a
    // stream without line breaks neither fills the memory nor stalls the loop.
    COMMAND_LINE_MAX = 4096,
    // Reads of the control FIFO per turn, each of up to 4096 bytes: enough to
    // find out whether its writer has gone, few enough to keep the pace.
    CONTROL_READS_PER_TURN = 16,
    IDLE_POLL_MS = 1  // the tool's ring gives no signal: look at it this often
};

std::string Hex32(uint32_t v)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", v);
    return text;
}

}  // namespace

CSimulator::CSimulator(const SimOptions& options)
    : m_Options(options), m_Player(m_Options.m_Panel, options.m_SettleMs)
{
    m_Faults.m_Faults = options.m_Faults;
    m_Controller.m_RectInfo = options.m_Rect;
    m_Controller.m_ScreenNo = static_cast<uint8_t>(options.m_ScreenNo);
    m_Controller.m_OnEepromWrite = &CSimulator::SaveEeprom;
    m_Controller.m_OnEepromWriteUser = this;
}

CSimulator::~CSimulator()
{
    Stop();
}

int CSimulator::SaveEeprom(void* self, const uint16_t words[SIM_EEPROM_WORDS])
{
    CSimulator* sim = static_cast<CSimulator*>(self);
    if (sim->m_Options.m_EepromFile.empty())
        return 1;
    std::string error;
    if (!SaveEepromFile(sim->m_Options.m_EepromFile, words, error)) {
        std::fprintf(stderr, "tessiva-sim: %s\n", error.c_str());
        sim->m_Log.Event(error);
        return 0;
    }
    return 1;
}

int CSimulator::Start(std::string& error)
{
    // Everything that can refuse the start without leaving a trace comes
    // first: the EEPROM image is only read and its folder looked at, the
    // control FIFO only looked at.
    // Files are written, created or emptied only once the shared memory
    // stands, so a refused start (a table or a key in use) leaves the log, the
    // EEPROM file and the control FIFO's folder as they were.
    bool newEeprom = false;
    bool eepromChecksumOk = true;
    if (!m_Options.m_EepromFile.empty()) {
        bool missing = false;
        if (!LoadEepromFile(m_Options.m_EepromFile, m_Controller.m_Eeprom, missing, error)) {
            if (!missing)
                return 0;
            // A new controller: the factory image, written once the rest stands.
            FactoryEepromImage(m_Controller.m_Eeprom);
            newEeprom = true;
            error.clear();
        }
        // Every EEPROM write saves the image: a file that cannot take it is
        // refused now, not found out at the first calibration.
        if (!CheckEepromFileSavable(m_Options.m_EepromFile, error))
            return 0;
        eepromChecksumOk = m_Controller.LoadCalibrationFromEeprom();
    }
    struct stat st;
    const bool controlFifoExists = !m_Options.m_ControlFifo.empty() && stat(m_Options.m_ControlFifo.c_str(), &st) == 0;
    if (controlFifoExists && !S_ISFIFO(st.st_mode)) {
        error = "control FIFO " + m_Options.m_ControlFifo + " exists and is not a named pipe";
        return 0;
    }

    if (!m_Segments.Create(m_Options, error)) {
        Stop();
        return 0;
    }
    if (!m_Options.m_LogFile.empty() && !m_Log.Open(m_Options.m_LogFile, error)) {
        Stop();
        return 0;
    }
    if (!eepromChecksumOk)
        m_Log.Event("EEPROM checksum is wrong: the controller keeps its default calibration");

    if (!m_Options.m_ControlFifo.empty()) {
        const char* path = m_Options.m_ControlFifo.c_str();
        if (!controlFifoExists) {
            if (mkfifo(path, 0600) != 0) {
                error = "cannot create control FIFO " + m_Options.m_ControlFifo + ": " + std::strerror(errno);
                Stop();
                return 0;
            }
            m_CreatedControlFifo = true;
        }
        m_ControlFd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (m_ControlFd < 0) {
            error = "cannot open control FIFO " + m_Options.m_ControlFifo + ": " + std::strerror(errno);
            Stop();
            return 0;
        }
    }

    if (newEeprom && !SaveEepromFile(m_Options.m_EepromFile, m_Controller.m_Eeprom, error)) {
        Stop();
        return 0;
    }

    if (m_Segments.m_DeviceCount > 0) {
        // The port's own parser reads the request stream: a port without rings
        // of its own, fed from our loop, with one hook for every CMD byte.
        m_pParser = new CPort();
        for (int cmd = 0; cmd < 256; ++cmd) {
            CHook* hook = m_pParser->RegisterHookCmd(this, static_cast<unsigned char>(cmd), &CSimulator::OnCommandPacket);
            if (!hook) {
                error = "out of memory";
                Stop();
                return 0;
            }
            m_Hooks.push_back(hook);
        }
    }
    m_Started = true;
    m_Log.Event("ready: " + std::to_string(m_Segments.m_DeviceCount) + " device(s), faults " +
                m_Faults.m_Faults.Describe());
    return 1;
}

void CSimulator::Stop()
{
    if (m_pParser) {
        for (CHook* hook : m_Hooks)
            m_pParser->UnRegisterHookCmd(hook);
        m_Hooks.clear();
        delete m_pParser;
        m_pParser = nullptr;
    }
    m_Segments.Remove();
    if (m_ControlFd >= 0)
        close(m_ControlFd);
    m_ControlFd = -1;
    if (m_CreatedControlFifo) {
        unlink(m_Options.m_ControlFifo.c_str());
        m_CreatedControlFifo = false;
    }
    if (m_Started) {
        m_Log.Event("stopped: shared memory removed");
        m_Started = false;
    }
}

int CSimulator::OnCommandPacket(void* self, unsigned long len, void* data)
{
    static_cast<CSimulator*>(self)->OnRequest(static_cast<const uint8_t*>(data), static_cast<int>(len));
    return 0;
}

void CSimulator::OnRequest(const uint8_t* data, int len)
{
    m_Log.Request(data, len);
    if (len < 2) {
        m_Log.Event("no answer: a packet without a SUB byte");
        return;
    }
    const std::vector<uint8_t> request(data, data + len);
    FaultDecision decision = m_Faults.Decide(request);
    if (!decision.m_Answer) {
        m_Log.Event("no answer: fault " + decision.m_Reason);
        // The controller did not take the format word, but the tool has left
        // the screen it had set up all the same (a screen ends with such
        // words): the format in force stays, and no longer tells that a
        // screen is up. Only a screen that the tool sets up anew counts.
        const ProtocolRow* row = FindProtocolRequest(data[0], data[1]);
        if (row != nullptr && row->m_Op == OP_SET_BRANCH_INFO && m_Armed) {
            m_Armed = false;
            m_Log.Event("report format " + Hex32(m_Controller.m_ReportFormat) +
                        " left in force: no screen counts as up until the tool sets one up");
        }
        return;
    }
    const uint8_t cmd = data[0], sub = data[1];
    SimAnswer answer;
    std::string note;
    if (!m_Controller.Handle(cmd, sub, data + 2, len - 2, answer, note)) {
        m_Log.Event("no answer: " + note);
        return;
    }
    if (answer.m_Row->m_Op == OP_GET_RECT_INFO) {
        m_RectRead = true;
    } else if (answer.m_Row->m_Op == OP_SET_BRANCH_INFO) {
        m_Armed = m_RectRead;
        m_ArmedFormat = m_Controller.m_ReportFormat;
        if (m_Armed)
            ++m_ScreenCount;
        m_RectRead = false;
    }
    if (decision.m_WrongSub) {
        answer.m_Packet[3] ^= 0x80;
        char text[48];
        std::snprintf(text, sizeof text, "fault wrong-sub: answering with SUB %02X", answer.m_Packet[3]);
        m_Log.Event(text);
    }
    if (decision.m_ShortGet && answer.m_IsGet && answer.m_Packet.size() > 4) {
        answer.m_Packet.pop_back();
        answer.m_Packet[1] = static_cast<uint8_t>(answer.m_Packet[1] - 1);
        m_Log.Event("fault short-get: answer one byte short of its record");
    }
    if (decision.m_DelayMs > 0)
        m_Log.Event("fault late: answer held " + std::to_string(decision.m_DelayMs) + " ms");
    m_Answers.push_back({MonotonicMs() + decision.m_DelayMs, answer.m_Packet});
}

void CSimulator::PumpRequests()
{
    if (!m_pParser || m_Segments.m_DeviceCount == 0)
        return;
    const SimFifoSegment& in = m_Segments.m_User2Daemon[0];
    char buffer[REQUEST_READ_SIZE];
    // A bounded helping per turn, so that touches and answers keep their pace.
    for (int i = 0; i < 64; ++i) {
        int n = ReadFifoBufferBounded(in.Ring(), in.DataLimit(), buffer, sizeof buffer);
        if (n <= 0)
            break;
        m_pParser->ParseInputAndDispatch(buffer, n);
    }
}

int CSimulator::WriteWhole(const std::vector<uint8_t>& bytes)
{
    const SimFifoSegment& out = m_Segments.m_Daemon2User[0];
    // Whole packets only: wait for room rather than cut one short.
    if (FifoFreeBytesBounded(out.Ring(), out.DataLimit()) < static_cast<int>(bytes.size()))
        return 0;
    std::vector<char> copy(bytes.begin(), bytes.end());
    return WrtieFifoBufferBounded(out.Ring(), out.DataLimit(), copy.data(), static_cast<int>(copy.size())) ==
           static_cast<int>(copy.size());
}

void CSimulator::SendAnswers(double nowMs)
{
    if (m_Segments.m_DeviceCount == 0)
        return;
    // Answers leave in the order they were made; a late one holds back those after it.
    while (!m_Answers.empty() && m_Answers.front().m_DueMs <= nowMs) {
        const std::vector<uint8_t>& packet = m_Answers.front().m_Packet;
        const SimFifoSegment& out = m_Segments.m_Daemon2User[0];
        // The ring holds the longest answer whole (its size is no smaller, see
        // the options), so waiting for room always ends.
        if (FifoFreeBytesBounded(out.Ring(), out.DataLimit()) < static_cast<int>(packet.size()))
            return;
        // Logged first: whoever reads the answer finds it in the log already.
        m_Log.Reply(packet.data() + 2, static_cast<int>(packet.size()) - 2);
        WriteWhole(packet);
        m_Answers.pop_front();
    }
}

double CSimulator::PlayTouches(double nowMs)
{
    PlayerContext context;
    context.m_Format = m_Controller.m_ReportFormat;
    context.m_Armed = m_Armed;
    context.m_ArmedFormat = m_ArmedFormat;
    context.m_Screen = m_ScreenCount;
    context.m_Rect = m_Controller.m_RectInfo;
    for (;;) {
        PlayerOutput out = m_Player.Next(nowMs, context);
        switch (out.m_Kind) {
        case PlayerOutput::IDLE:
            return 0;
        case PlayerOutput::WAIT:
            return out.m_WakeMs;
        case PlayerOutput::EVENT:
            m_Log.Event(out.m_Event);
            m_Player.Commit(nowMs);
            continue;
        case PlayerOutput::PACKET:
            if (!out.m_Packet.empty()) {
                if (m_Segments.m_DeviceCount == 0 || !WriteWhole(out.m_Packet))
                    return nowMs + IDLE_POLL_MS;  // the tool is behind: try again shortly
            }
            if (!out.m_Event.empty())
                m_Log.Event(out.m_Event);
            m_Player.Commit(nowMs);
            continue;
        }
    }
}

std::string CSimulator::Status() const
{
    const tagrectinfo& r = m_Controller.m_RectInfo;
    const bool checksumOk =
        SimEepromChecksum(m_Controller.m_Eeprom) == m_Controller.m_Eeprom[SIM_EEPROM_CHECKSUM_ADDRESS];
    char text[640];
    std::snprintf(text, sizeof text,
                  "report format %s; area mode %d rect %d,%d,%d,%d; screen %u; corners %d,%d %d,%d %d,%d %d,%d; "
                  "EEPROM checksum %s; syncs %d; faults %s; touches %s",
                  Hex32(m_Controller.m_ReportFormat).c_str(), r.m_Mode, r.m_Left, r.m_Right, r.m_Top, r.m_Bottom,
                  m_Controller.m_ScreenNo, m_Controller.m_CalInfo.m_LowerLeftX, m_Controller.m_CalInfo.m_LowerLeftY,
                  m_Controller.m_CalInfo.m_LowerRightX, m_Controller.m_CalInfo.m_LowerRightY,
                  m_Controller.m_CalInfo.m_UpperLeftX, m_Controller.m_CalInfo.m_UpperLeftY,
                  m_Controller.m_CalInfo.m_UpperRightX, m_Controller.m_CalInfo.m_UpperRightY,
                  checksumOk ? "good" : "wrong", m_Controller.m_SyncCount,
                  m_Faults.m_Faults.Describe().c_str(), m_Player.Describe().c_str());
    return text;
}

void CSimulator::Execute(const std::string& line)
{
    ControlCommand command;
    std::string error;
    if (!ParseControlLine(line, command, error)) {
        BadCommand(error);
        return;
    }
    switch (command.m_Kind) {
    case ControlCommand::NOTHING:
        break;
    case ControlCommand::ACTION:
        m_Player.Enqueue(command.m_Action);
        break;
    case ControlCommand::FAULT:
        if (!ApplyFaultCommand(command.m_Words, FAULT_COMMAND, m_Faults.m_Faults, error))
            BadCommand(error);
        else
            m_Log.Event("faults: " + m_Faults.m_Faults.Describe());
        break;
    case ControlCommand::CANCEL:
        m_Player.Cancel();
        m_Log.Event("touches cancelled");
        break;
    case ControlCommand::STATUS: {
        const std::string status = Status();
        std::printf("status: %s\n", status.c_str());
        std::fflush(stdout);
        m_Log.Event("status: " + status);
        break;
    }
    case ControlCommand::QUIT:
        m_Quit = true;
        break;
    }
}

void CSimulator::BadCommand(const std::string& error)
{
    std::fprintf(stderr, "tessiva-sim: %s\n", error.c_str());
    m_Log.Event("bad command: " + error);
}

void CSimulator::LineTooLong(const std::string& start, size_t bytes)
{
    BadCommand("a command line longer than " + std::to_string(COMMAND_LINE_MAX) + " bytes is ignored: " +
               Quoted(start, bytes));
}

void CSimulator::RunLine(std::string line)
{
    if (line.size() > COMMAND_LINE_MAX) {
        LineTooLong(line, line.size());
        return;
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    Execute(line);
}

void CSimulator::TakeLines(CommandInput& input, bool end)
{
    while (!m_Quit) {
        const size_t newline = input.m_Pending.find('\n');
        if (input.m_Skipping) {
            // In a line already too long: only its length is kept, for the message.
            if (newline == std::string::npos) {
                input.m_SkippedBytes += input.m_Pending.size();
                input.m_Pending.clear();
                break;
            }
            input.m_SkippedBytes += newline;
            input.m_Pending.erase(0, newline + 1);
            input.m_Skipping = false;
            LineTooLong(input.m_SkippedStart, input.m_SkippedBytes);
            continue;
        }
        if (newline == std::string::npos) {
            if (input.m_Pending.size() > COMMAND_LINE_MAX) {
                input.m_Skipping = true;
                input.m_SkippedStart = input.m_Pending.substr(0, QUOTED_TEXT_MAX_BYTES);
                input.m_SkippedBytes = input.m_Pending.size();
                input.m_Pending.clear();
            }
            break;
        }
        std::string line = input.m_Pending.substr(0, newline);
        input.m_Pending.erase(0, newline + 1);
        RunLine(line);
    }
    if (!end || m_Quit)
        return;
    // The end of the input ends its last line too.
    if (input.m_Skipping) {
        input.m_Skipping = false;
        LineTooLong(input.m_SkippedStart, input.m_SkippedBytes);
    } else if (!input.m_Pending.empty()) {
        std::string line;
        line.swap(input.m_Pending);
        RunLine(line);
    }
    input = CommandInput();
}

void CSimulator::ReadCommands(int fd, CommandInput& input, int maxReads, bool& eof)
{
    // Poll said there is something, so the first read does not block;
    // standard input, which may be the user's terminal shared with the shell,
    // is read once per readiness and left in blocking mode. The control FIFO
    // is not blocking and is read until it is empty (maxReads at most, the
    // rest the next turn), so that its last writer's going is seen as soon as
    // the last bytes are in.
    char chunk[4096];
    for (int i = 0; i < maxReads; ++i) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n > 0) {
            input.m_Pending.append(chunk, static_cast<size_t>(n));
            continue;
        }
        if (n == 0 || (errno != EINTR && errno != EAGAIN))
            eof = true;
        break;
    }
    TakeLines(input, eof);
}

void CSimulator::ReopenControl()
{
    // Every writer has closed the pipe. Its reader would be told of the
    // hang-up again at every poll; a reader opened afresh is not, until the
    // next writer has come and gone. The new reader is opened before the old
    // one is closed, so the pipe always has one and nothing written
    // meanwhile is lost.
    const int fd = open(m_Options.m_ControlFifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) {
        const std::string why = fd < 0 ? std::strerror(errno) : "it is no longer a named pipe";
        if (fd >= 0)
            close(fd);
        const std::string text = "control FIFO " + m_Options.m_ControlFifo + " cannot be read any more: " + why;
        std::fprintf(stderr, "tessiva-sim: %s\n", text.c_str());
        m_Log.Event(text);
        close(m_ControlFd);
        m_ControlFd = -1;
        return;
    }
    close(m_ControlFd);
    m_ControlFd = fd;
}

int CSimulator::Run(int stopFd)
{
    bool stdinOpen = m_Options.m_ReadStdin;
    bool ending = false;  // standard input has ended with --exit-on-eof: play what is queued, then end
    while (!m_Quit) {
        PumpRequests();
        const double now = MonotonicMs();  // after the requests, so that prompt answers are due at once
        SendAnswers(now);
        double wake = PlayTouches(now);
        if (ending && !m_Player.Busy()) {
            m_Log.Event("every queued touch played: ending");
            break;
        }
        if (!m_Answers.empty())
            wake = wake == 0 ? m_Answers.front().m_DueMs : std::min(wake, m_Answers.front().m_DueMs);

        int timeoutMs = IDLE_POLL_MS;
        if (wake > now)
            timeoutMs = std::min<int>(IDLE_POLL_MS, static_cast<int>(wake - now) + 1);
        pollfd fds[3];
        int n = 0;
        fds[n++] = {stopFd, POLLIN, 0};
        const int stdinSlot = stdinOpen ? n : -1;
        if (stdinOpen)
            fds[n++] = {STDIN_FILENO, POLLIN, 0};
        const int controlSlot = m_ControlFd >= 0 ? n : -1;
        if (m_ControlFd >= 0)
            fds[n++] = {m_ControlFd, POLLIN, 0};
        if (poll(fds, n, timeoutMs) < 0 && errno != EINTR)
            break;
        if (stopFd >= 0 && (fds[0].revents & (POLLIN | POLLHUP))) {
            m_Log.Event("stopped by a signal");
            break;
        }
        if (stdinSlot >= 0 && (fds[stdinSlot].revents & (POLLIN | POLLHUP | POLLERR))) {
            bool eof = false;
            ReadCommands(STDIN_FILENO, m_Stdin, 1, eof);
            if (eof) {
                stdinOpen = false;
                m_Log.Event("end of standard input");
                ending = m_Options.m_ExitOnEof;
            }
        }
        if (controlSlot >= 0 && !m_Quit && (fds[controlSlot].revents & (POLLIN | POLLHUP | POLLERR))) {
            bool eof = false;
            ReadCommands(m_ControlFd, m_Control, CONTROL_READS_PER_TURN, eof);
            if (eof && !m_Quit)
                ReopenControl();
        }
    }
    // Answers still held (a late fault) go out if there is room: the tool may
    // be waiting for one of them.
    SendAnswers(1e300);
    return 0;
}
