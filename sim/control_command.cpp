/*
 * Turns one control line into a ControlCommand. The line is split at whitespace, the first word
 * picks the kind, and a Reader takes the words after it in order. Each number goes through ToInt,
 * which checks its range with ParseWholeNumber. The first failure leaves its message in the
 * caller's error. The result is 1 for a good, blank or comment line, and 0 otherwise.
 */
#include "sim/control_command.h"
#include "sim/number_text.h"
#include "sim/quoted_text.h"

#include <sstream>

namespace {

// The range is checked on the long long before the narrowing cast, and value is left untouched on
// failure.
int ToInt(const std::string& text, long low, long high, int& value)
{
    long long v = 0;
    if (!ParseWholeNumber(text, low, high, v))
        return 0;
    value = static_cast<int>(v);
    return 1;
}

// Holds the index of the next word, starting past the verb. Every caller chains its calls with ||,
// so the first failure's message is the one that stays in error.
struct Reader {
    const std::vector<std::string>& m_Words;
    std::string& m_Error;
    size_t m_Next = 1;

    // A required number.
    bool Need(const char* what, long low, long high, int& value)
    {
        // Example: "touch 10" fills X, then stops with "touch: Y is missing".
        if (m_Next >= m_Words.size()) {
            m_Error = m_Words[0] + ": " + what + " is missing";
            return false;
        }
        if (!ToInt(m_Words[m_Next], low, high, value)) {
            m_Error = m_Words[0] + ": " + what + " must be a number from " + std::to_string(low) + " to " +
                      std::to_string(high) + ", not " + Quoted(m_Words[m_Next]);
            return false;
        }
        ++m_Next;
        return true;
    }
    // An optional number: keeps value when absent.
    bool May(const char* what, long low, long high, int& value)
    {
        // Absence means only that the words ran out. A word that is present but is no number in
        // range is an error, not a skip, so "touch 1 2 fast" fails on N. RATE can be given only
        // after N.
        return m_Next >= m_Words.size() || Need(what, low, high, value);
    }
    bool End()
    {
        if (m_Next < m_Words.size()) {
            m_Error = m_Words[0] + ": unexpected " + Quoted(m_Words[m_Next]);
            return false;
        }
        return true;
    }
};

enum { MAX_REPORTS = 100000, MAX_RATE = 10000, MAX_MS = 3600000 };

}  // namespace

int ParseControlLine(const std::string& line, ControlCommand& command, std::string& error)
{
    // Reset first, so fields that a line leaves out keep their defaults, and a blank or comment
    // line returns 1 with kind NOTHING.
    command = ControlCommand();
    std::vector<std::string> words;
    std::istringstream in(line);
    std::string w;
    while (in >> w)
        words.push_back(w);
    // Only the first word's first character marks a comment. A word read by >> is never empty, so
    // [0] is in range.
    if (words.empty() || words[0][0] == '#')
        return 1;

    const std::string& verb = words[0];
    Reader r{words, error};
    TouchAction& a = command.m_Action;
    // ACTION is set before the verb is known. A known verb that then fails returns 0 with ACTION
    // still set and the action half filled, so callers must go by the result.
    command.m_Kind = ControlCommand::ACTION;

    if (verb == "touch") {
        a.m_Kind = TouchAction::PRESS;
        if (!r.Need("X", 0, POSITION_MAX, a.m_X) || !r.Need("Y", 0, POSITION_MAX, a.m_Y) ||
            !r.May("N", 0, MAX_REPORTS, a.m_Reports) || !r.May("RATE", 1, MAX_RATE, a.m_Rate) || !r.End())
            return 0;
    } else if (verb == "contact") {
        a.m_Kind = TouchAction::PRESS;
        if (!r.Need("ID", 0, CONTACT_MAX, a.m_Contact) || !r.Need("X", 0, POSITION_MAX, a.m_X) ||
            !r.Need("Y", 0, POSITION_MAX, a.m_Y) || !r.May("N", 0, MAX_REPORTS, a.m_Reports) ||
            !r.May("RATE", 1, MAX_RATE, a.m_Rate) || !r.End())
            return 0;
    } else if (verb == "stroke") {
        a.m_Kind = TouchAction::STROKE;
        if (!r.Need("ID", 0, CONTACT_MAX, a.m_Contact) || !r.Need("X1", 0, POSITION_MAX, a.m_X) ||
            !r.Need("Y1", 0, POSITION_MAX, a.m_Y) || !r.Need("X2", 0, POSITION_MAX, a.m_X2) ||
            !r.Need("Y2", 0, POSITION_MAX, a.m_Y2) || !r.May("N", 0, MAX_REPORTS, a.m_Reports) ||
            !r.May("RATE", 1, MAX_RATE, a.m_Rate) || !r.End())
            return 0;
    } else if (verb == "report") {
        a.m_Kind = TouchAction::REPORT;
        if (!r.Need("ID", 0, CONTACT_MAX, a.m_Contact) || !r.Need("X", 0, POSITION_MAX, a.m_X) ||
            !r.Need("Y", 0, POSITION_MAX, a.m_Y))
            return 0;
        // Need has moved the index to 4, so the fifth word is checked here directly. Setting the
        // index to 5 then lets End reject a sixth word, as in "report 3 100 200 down up".
        if (words.size() < 5 || (words[4] != "down" && words[4] != "up")) {
            error = "report: the last word must be down or up";
            return 0;
        }
        a.m_Down = words[4] == "down";
        r.m_Next = 5;
        if (!r.End())
            return 0;
    } else if (verb == "calibrate") {
        a.m_Kind = TouchAction::CALIBRATE;
        if (!r.Need("the number of points", 4, 25, a.m_Points))
            return 0;
        // "calibrate 30" fails the range 4 to 25 with its message. "calibrate 16" passes that
        // range and fails here.
        if (a.m_Points != 4 && a.m_Points != 9 && a.m_Points != 25) {
            error = "calibrate: the number of points must be 4, 9 or 25";
            return 0;
        }
        if (!r.May("N", 0, MAX_REPORTS, a.m_Reports) || !r.May("RATE", 1, MAX_RATE, a.m_Rate) ||
            !r.May("GAP", 0, MAX_MS, a.m_GapMs) || !r.End())
            return 0;
    } else if (verb == "wait-format") {
        a.m_Kind = TouchAction::WAIT_FORMAT;
        // Reader is not used: exactly one word must follow. It is read as a whole number up to
        // 0xFFFFFFFF before the cast.
        if (words.size() != 2) {
            error = "wait-format: takes one report-format word, e.g. 0x80000003";
            return 0;
        }
        long long v = 0;
        if (!ParseWholeNumber(words[1], 0, 0xFFFFFFFFll, v)) {
            error = "wait-format: " + Quoted(words[1]) + " is not a 32-bit word";
            return 0;
        }
        a.m_Format = static_cast<uint32_t>(v);
    } else if (verb == "sleep") {
        a.m_Kind = TouchAction::SLEEP;
        if (!r.Need("MS", 0, MAX_MS, a.m_Ms) || !r.End())
            return 0;
    } else if (verb == "fault") {
        command.m_Kind = ControlCommand::FAULT;
        // The fault words are stored as given and are not checked here.
        command.m_Words.assign(words.begin() + 1, words.end());
    } else if (verb == "cancel" || verb == "status" || verb == "quit") {
        command.m_Kind = verb == "cancel" ? ControlCommand::CANCEL
                         : verb == "status" ? ControlCommand::STATUS
                                            : ControlCommand::QUIT;
        if (!r.End())
            return 0;
    } else {
        error = "unknown command " + Quoted(verb) + " (touch, contact, stroke, report, calibrate, wait-format, sleep, "
                "fault, cancel, status, quit)";
        command.m_Kind = ControlCommand::NOTHING;
        return 0;
    }
    return 1;
}
