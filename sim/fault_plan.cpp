/*
 * Turns a fault, typed as a command or given as an option, into flags on SimFaults, and decides
 * for each request whether the daemon drops, delays or distorts its answer. ApplyFaultCommand
 * checks the kind, its word count and its number before it touches faults, so a refused fault
 * leaves the set as it was; every kind but none adds to what is already set. CFaultPlan::Decide
 * reads m_Faults on each call and keeps the last request ignored under second-try from one call to
 * the next.
 */
#include "sim/fault_plan.h"
#include "sim/number_text.h"
#include "sim/quoted_text.h"

#include <cstdio>

#include "port/protocol.h"

bool SimFaults::Any() const
{
    // Only a negative address means no eeprom-fail, so address 0 counts as a fault.
    return m_Silent || m_LateMs > 0 || m_SecondTry || m_WrongSub || m_ShortGet || m_EepromFailAddress >= 0;
}

std::string SimFaults::Describe() const
{
    if (!Any())
        return "none";
    std::string text;
    // Joins the parts with commas: silent plus late 200 gives "silent, late 200 ms".
    auto add = [&text](const std::string& part) {
        if (!text.empty())
            text += ", ";
        text += part;
    };
    if (m_Silent)
        add("silent");
    if (m_LateMs > 0)
        add("late " + std::to_string(m_LateMs) + " ms");
    if (m_SecondTry)
        add("second-try");
    if (m_WrongSub)
        add("wrong-sub");
    if (m_ShortGet)
        add("short-get");
    if (m_EepromFailAddress >= 0)
        add("eeprom-fail " + std::to_string(m_EepromFailAddress));
    return text;
}

int ApplyFaultCommand(const std::vector<std::string>& words, FaultSyntax syntax, SimFaults& faults,
                      std::string& error)
{
    const bool option = syntax == FAULT_OPTION;
    const std::string what = option ? "--fault" : "fault";
    const std::string kinds = option ? "silent, late:MS, second-try, wrong-sub, short-get, eeprom-fail:ADDR or none"
                                     : "silent, late MS, second-try, wrong-sub, short-get, eeprom-fail ADDR or none";
    if (words.empty()) {
        error = what + ": which one? " + kinds;
        return 0;
    }
    const std::string& kind = words[0];
    const bool known = kind == "none" || kind == "silent" || kind == "late" || kind == "second-try" ||
                       kind == "wrong-sub" || kind == "short-get" || kind == "eeprom-fail";
    if (!known) {
        error = what + ": unknown kind " + Quoted(kind) + "; the kinds are " + kinds;
        return 0;
    }
    // The kind's own word counts, so "late 200" is two words; a bare "late" is refused as taking
    // one number.
    const size_t wordsWanted = (kind == "late" || kind == "eeprom-fail") ? 2 : 1;
    if (words.size() != wordsWanted) {
        error = what + " " + kind + (wordsWanted == 2 ? ": takes one number" : ": takes no argument");
        return 0;
    }
    long long value = 0;
    // Resets every field to its default, eeprom-fail back to -1.
    if (kind == "none") {
        faults = SimFaults();
    } else if (kind == "silent") {
        faults.m_Silent = true;
    } else if (kind == "late") {
        if (!ParseWholeNumber(words[1], 0, 60000, value)) {
            error = what + " late: MS must be a number of milliseconds, 0 to 60000";
            return 0;
        }
        // A late of 0 is accepted and stored, and Any then counts it as no fault.
        faults.m_LateMs = static_cast<int>(value);
    } else if (kind == "second-try") {
        faults.m_SecondTry = true;
    } else if (kind == "wrong-sub") {
        faults.m_WrongSub = true;
    } else if (kind == "short-get") {
        faults.m_ShortGet = true;
    } else if (kind == "eeprom-fail") {
        // 0..255 is the range of one SUB byte, which Decide compares with this address.
        if (!ParseWholeNumber(words[1], 0, 255, value)) {
            error = what + " eeprom-fail: ADDR must be an EEPROM address, 0 to 255";
            return 0;
        }
        faults.m_EepromFailAddress = static_cast<int>(value);
    }
    return 1;
}

FaultDecision CFaultPlan::Decide(const std::vector<uint8_t>& request)
{
    FaultDecision d;
    // Silent wins over every other fault and leaves the second-try memory untouched.
    if (m_Faults.m_Silent) {
        d.m_Answer = false;
        d.m_Reason = "silent";
        return d;
    }
    // A request shorter than two bytes has no SUB, finds no row and so is never dropped by
    // eeprom-fail.
    const ProtocolRow* row = request.size() >= 2 ? FindProtocolRequest(request[0], request[1]) : nullptr;
    // Checked before second-try, so a request dropped here is not remembered as a first try.
    if (m_Faults.m_EepromFailAddress >= 0 && row != nullptr && row->m_SubIsAddress &&
        request[1] == m_Faults.m_EepromFailAddress) {
        d.m_Answer = false;
        d.m_Reason = "eeprom-fail " + std::to_string(m_Faults.m_EepromFailAddress);
        return d;
    }
    if (m_Faults.m_SecondTry) {
        // A request unlike the one remembered is dropped and remembered; the same bytes on the
        // next call pass and clear the memory, so A, A, A is dropped, answered, dropped.
        if (!(m_HaveFirstTry && m_FirstTry == request)) {
            m_FirstTry = request;
            m_HaveFirstTry = true;
            d.m_Answer = false;
            d.m_Reason = "second-try: first try ignored";
            return d;
        }
        m_HaveFirstTry = false;
        m_FirstTry.clear();
    }
    // Delay, wrong SUB and short Get are only handed on: the caller carries them out.
    d.m_DelayMs = m_Faults.m_LateMs;
    d.m_WrongSub = m_Faults.m_WrongSub;
    d.m_ShortGet = m_Faults.m_ShortGet;
    return d;
}
