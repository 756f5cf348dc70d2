// The update of the controller after a completed calibration; see
// eeprom_update.h.
#include "calc/eeprom_update.h"

namespace {

// How the writing step ended.
enum WriteResult {
    EEPROM_WRITE_STORED,    // the new image, checksum included
    EEPROM_WRITE_RESTORED,  // not stored; every word is known to be back as read
    EEPROM_WRITE_MIXED      // not stored; not known to be back as read; checksum not written
};

// What one request tells of its word.
enum Heard {
    HEARD_NOTHING = 0,  // unanswered: it may or may not have been carried out
    HEARD_IN_DOUBT,     // answered, but perhaps by a late answer to an earlier request of the word
    HEARD_ANSWER        // answered, and nothing else of the word was awaited
};

// The EEPROM requests of an update, and which words have an answer still
// out. A write's answer names only the word's address, and a read's carries
// the word with that address alone, so once a request of a kind for a word
// is owed an answer (it went unanswered after reaching the daemon, or was
// answered while another of its tries had reached it too), that answer may
// still come and answer any later request of that kind for that word in its
// place: a late write answer for the write-back of the word's old value, a
// late read answer showing what the word held before the writes that
// followed (the image reads' own answers among them). Such answers stay in
// doubt for the rest of the update. A request none of whose tries reached
// the daemon leaves no answer out.
class WordLedger {
public:
    explicit WordLedger(CEepromUpdateLink& link) : m_Link(link) {}

    Heard Write(uint8_t address, uint16_t value)
    {
        return Note(m_Link.WriteWord(address, value), m_WriteOut[address]);
    }
    Heard Read(uint8_t address, uint16_t* value)
    {
        return Note(m_Link.ReadWord(address, value), m_ReadOut[address]);
    }
    bool Gone() { return m_Link.DaemonGone() != 0; }

private:
    static Heard Note(int result, bool& out)
    {
        const bool answered = result == EEPROM_REQUEST_ANSWERED || result == EEPROM_REQUEST_ANSWERED_OWING;
        const Heard heard = !answered ? HEARD_NOTHING : out ? HEARD_IN_DOUBT : HEARD_ANSWER;
        // Whatever answered this request, the answers of the tries that
        // reached the daemon and were not taken may still come; a request
        // that never reached it owes nothing.
        if (result == EEPROM_REQUEST_UNANSWERED || result == EEPROM_REQUEST_ANSWERED_OWING)
            out = true;
        return heard;
    }

    CEepromUpdateLink& m_Link;
    bool m_WriteOut[EEPROM_WORDS] = {};
    bool m_ReadOut[EEPROM_WORDS] = {};
};

// What is known of one word after trying to make it hold a value.
struct WordState {
    bool m_Holds = false;  // known to hold the value
    bool m_Known = false;  // known to hold m_Held (read back since its last write)
    uint16_t m_Held = 0;
};

// True when the word is known to hold value now: read back, and the answer
// not in doubt.
bool ReadBackShows(WordLedger& ledger, uint8_t address, uint16_t value, WordState& state)
{
    uint16_t held = 0;
    if (ledger.Read(address, &held) != HEARD_ANSWER)
        return false;
    state.m_Known = true;
    state.m_Held = held;
    return held == value;
}

// Makes the word hold value: a write; when its answer does not come, or may
// be another write's, a read-back. A word found holding something else, or
// whose read-back tells nothing, is written once more (at most `writes`
// writes in all). Nothing more is sent once the daemon is gone.
WordState StoreWord(WordLedger& ledger, uint8_t address, uint16_t value, int writes)
{
    WordState state;
    for (int w = 0; w < writes; ++w) {
        if (w > 0 && ledger.Gone())
            break;
        const Heard written = ledger.Write(address, value);
        if (written == HEARD_ANSWER) {
            state.m_Holds = true;
            return state;
        }
        // The write may have been carried out with its answer lost, or never
        // have reached the controller, or been refused: whatever was read
        // back before it no longer says what the word holds.
        state.m_Known = false;
        if (ledger.Gone())
            break;
        if (ReadBackShows(ledger, address, value, state)) {
            state.m_Holds = true;
            return state;
        }
    }
    return state;
}

int WriteImage(WordLedger& ledger, const uint16_t read[EEPROM_WORDS], const uint16_t image[EEPROM_WORDS],
               int linearisation)
{
    uint8_t order[EEPROM_WORDS];
    const int count = EepromWriteOrder(linearisation, order);

    // Forward: each word in order, the checksum last, each known to hold its
    // new value before the next goes out.
    int failed = -1;
    WordState failure;
    for (int i = 0; i < count; ++i) {
        const WordState state = StoreWord(ledger, order[i], image[order[i]], 2);
        if (!state.m_Holds) {
            failed = i;
            failure = state;
            break;
        }
    }
    if (failed < 0)
        return EEPROM_WRITE_STORED;

    // Back: the words that now hold their new value, last first, get their
    // values as read, so that the old checksum holds again; the rollback
    // stops at the first word it cannot restore. The word that failed goes
    // first when it is known to hold something else than it held, and is
    // left for the end when what it holds is not known: a controller that
    // did not answer for it is the likeliest not to answer again, and should
    // not cost the others.
    const uint8_t failedAddress = order[failed];
    bool restored = true;
    if (failure.m_Known && failure.m_Held != read[failedAddress])
        restored = StoreWord(ledger, failedAddress, read[failedAddress], 2).m_Holds;
    for (int i = failed - 1; i >= 0 && restored; --i) {
        const uint8_t address = order[i];
        if (image[address] == read[address])
            continue;  // written with the value it had: nothing changed
        // A controller that cannot restore a word has most likely stopped
        // answering for good: each further word would wait out its tries for
        // nothing. The image stays mixed, and its checksum is never written.
        restored = StoreWord(ledger, address, read[address], 2).m_Holds;
    }
    if (!failure.m_Known && restored) {
        // Its write may have been carried out with the answer lost, and the
        // read-back lost with it: the old value once more, which holds only
        // when its answer is not in doubt, or the word read back shows it.
        WordState state;
        const Heard written = ledger.Write(failedAddress, read[failedAddress]);
        restored = written == HEARD_ANSWER ||
                   (written == HEARD_IN_DOUBT && !ledger.Gone() &&
                    ReadBackShows(ledger, failedAddress, read[failedAddress], state));
    }
    return restored ? EEPROM_WRITE_RESTORED : EEPROM_WRITE_MIXED;
}

}  // namespace

int RunEepromUpdate(CEepromUpdateLink& link, tagCalInfo* corners, tagLinzInfo* linz)
{
    // Until the first EEPROM word is written nothing is lost by stopping:
    // a tool told to end stops here, and against a controller that has
    // stopped answering each step needs the one before it answered, so that
    // the update ends at once with the stored image untouched.
    if (link.StopAsked())
        return EEPROM_UPDATE_STOPPED;
    if (!link.SetCalInfo(corners))
        return EEPROM_UPDATE_FAILED;
    if (linz) {
        if (link.StopAsked())
            return EEPROM_UPDATE_STOPPED;
        if (!link.SetLinzInfo(linz))
            return EEPROM_UPDATE_FAILED;
    }
    WordLedger ledger(link);
    uint16_t read[EEPROM_WORDS] = {};
    for (int address = 0; address < EEPROM_WORDS; ++address) {
        if (link.StopAsked())
            return EEPROM_UPDATE_STOPPED;
        // Never a checksum over words that were not read. The first read of
        // a word has no earlier one whose answer it could take for its own.
        if (ledger.Read(static_cast<uint8_t>(address), &read[address]) == HEARD_NOTHING)
            return EEPROM_UPDATE_FAILED;
    }
    if (!linz && EepromChecksum(read) != read[EEPROM_CHECKSUM_WORD]) {
        // The stored image is damaged already (the controller ignores it and
        // keeps its defaults). The four-point image keeps words 8-62 as read:
        // sealing them would make the controller trust a residual table and
        // words that nobody can vouch for. A linearisation rewrites every
        // word this tool owns (0-40), so it may seal the image.
        return EEPROM_UPDATE_IMAGE_DAMAGED;
    }
    uint16_t image[EEPROM_WORDS] = {};
    const int built = linz ? BuildLinzImage(read, nullptr, corners, linz, image)
                           : BuildCal4PImage(read, nullptr, corners, image);
    if (!built)
        return EEPROM_UPDATE_FAILED;
    if (link.StopAsked())
        return EEPROM_UPDATE_STOPPED;
    // From here on the update is taken to its end, whatever it is told: an
    // image left half written would be worse than a tool that ends a little
    // later.
    switch (WriteImage(ledger, read, image, linz ? 1 : 0)) {
    case EEPROM_WRITE_STORED:
        break;
    case EEPROM_WRITE_RESTORED:
        // No take-over: nothing new is stored. The live data sent above stays
        // in the controller until its next start, which loads the stored image.
        return EEPROM_UPDATE_FAILED;
    default:
        // An image that may be mixed must never be taken over.
        return EEPROM_UPDATE_IMAGE_LEFT_MIXED;
    }
    if (!link.TakeOver())
        return EEPROM_UPDATE_NOT_SYNCED;
    return EEPROM_UPDATE_STORED;
}
