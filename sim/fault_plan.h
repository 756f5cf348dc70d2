// Faults that the substitute daemon plays on demand, so that the tool's
// handling of a misbehaving controller can be tried: no answer at all, late
// answers, answers only to a repeated request, answers with a wrong SUB byte,
// Get answers too short for their record, and one EEPROM address that fails.
#ifndef SIM_FAULT_PLAN_H
#define SIM_FAULT_PLAN_H

#include <cstdint>
#include <string>
#include <vector>

struct SimFaults {
    bool m_Silent = false;       // answer nothing
    int m_LateMs = 0;            // hold every answer this long
    bool m_SecondTry = false;    // ignore a request until it comes a second time
    bool m_WrongSub = false;     // answer with a SUB byte that matches nothing awaited
    bool m_ShortGet = false;     // Get answers one payload byte short of their record
    int m_EepromFailAddress = -1;  // EEPROM reads and writes of this address are not answered

    bool Any() const;
    std::string Describe() const;
};

// How a fault was given: the command "fault late 200" or the option
// "--fault late:200". A message names what the user typed and lists the
// kinds as they are written there.
enum FaultSyntax { FAULT_COMMAND, FAULT_OPTION };

// Applies one fault ("silent", "late MS", "second-try", "wrong-sub",
// "short-get", "eeprom-fail ADDR", "none"): the words after "fault", or the
// option's argument split at its colon. 1 when understood; 0 with a message
// otherwise, which carries its own prefix ("fault: ...", "--fault: ...").
int ApplyFaultCommand(const std::vector<std::string>& words, FaultSyntax syntax, SimFaults& faults,
                      std::string& error);

// What happens to one request under the faults in force.
struct FaultDecision {
    bool m_Answer = true;        // false: the request is dropped (not carried out, not answered)
    std::string m_Reason;        // why it was dropped
    int m_DelayMs = 0;
    bool m_WrongSub = false;
    bool m_ShortGet = false;
};

class CFaultPlan {
public:
    SimFaults m_Faults;

    // request: the packet from CMD on (CMD, SUB, payload).
    FaultDecision Decide(const std::vector<uint8_t>& request);

private:
    std::vector<uint8_t> m_FirstTry;  // the request last ignored under second-try
    bool m_HaveFirstTry = false;
};

#endif
