// CalMap: the update of the controller after a completed calibration, the
// one sequence the four-point and the linearisation screens share: live
// calibration data, the EEPROM image read, rewritten word by word and sealed
// by its checksum, and the sync.
//
// The stored image is all or nothing wherever the controller answers: after
// the update the EEPROM holds exactly the image it held before or exactly the
// new one, each under its good checksum. A data word is known to hold its new
// value when its write was answered, or when reading it back shows the value;
// the checksum goes out only once every data word is known. When one cannot
// be made to hold its value the words already changed get their values as
// read back, so that the old checksum holds again. Only a controller that
// stops answering altogether can leave a mixed image, and then its checksum
// is never written: a mixed image is never sealed.
#include "calib/calmap.h"

#include "calc/corners.h"
#include "calc/eeprom_image.h"
#include "port/debug.h"

namespace {

// What is known of one EEPROM word after trying to make it hold a value.
struct WordResult {
    int m_Holds = 0;       // known to hold the value
    int m_Known = 0;       // its content was read back (m_Held)
    unsigned short m_Held = 0;
};

// Makes the word hold value: a write, and when its answer does not come, a
// read back. A word found holding something else, or whose read back was not
// answered either, is written once more (at most `writes` writes in all): the
// answer to that write settles it. Nothing is sent once the daemon is gone.
WordResult StoreWord(CPort* port, unsigned char address, unsigned short value, int writes)
{
    WordResult r;
    for (int w = 0; w < writes; ++w) {
        // The answer is the controller's report that the word was written.
        if (port->SetEEPROM(address, value)) {
            r.m_Holds = 1;
            return r;
        }
        if (port->DaemonGone())
            return r;
        DBG_PRINTF(DBG_SETUP, "CalMap: EEPROM write %d unanswered, read back\n", address);
        // The write may have been carried out and only its answer lost, or
        // it never reached the controller (no room in the ring), or the
        // controller refused it: the word itself tells.
        unsigned short held = 0;
        r.m_Known = port->GetEEPROM(address, &held);
        r.m_Held = held;
        if (r.m_Known && held == value) {
            r.m_Holds = 1;
            return r;
        }
    }
    return r;
}

}  // namespace

int CalMap::ReadEEPROMImage(unsigned short image[EEPROM_WORDS])
{
    if (!m_pPort)
        return 0;
    for (int addr = 0; addr < EEPROM_WORDS; ++addr) {
        if (!m_pPort->GetEEPROM(static_cast<unsigned char>(addr), &image[addr])) {
            DBG_PRINTF(DBG_SETUP, "CalMap: EEPROM word %d unanswered, image not read\n", addr);
            return 0;
        }
    }
    return 1;
}

int CalMap::WriteEEPROMImage(const unsigned short read[EEPROM_WORDS], const unsigned short image[EEPROM_WORDS],
                             int linearisation)
{
    if (!m_pPort)
        return EEPROM_WRITE_UNCHANGED;
    uint8_t order[EEPROM_WORDS];
    const int count = EepromWriteOrder(linearisation, order);

    // Forward: each word in order, the checksum last, each known to hold its
    // new value before the next goes out.
    int failed = -1;
    WordResult failure;
    for (int i = 0; i < count; ++i) {
        const WordResult r = StoreWord(m_pPort, order[i], image[order[i]], 2);
        if (!r.m_Holds) {
            failed = i;
            failure = r;
            break;
        }
    }
    if (failed < 0)
        return EEPROM_WRITE_STORED;
    DBG_PRINTF(DBG_SETUP, "CalMap: EEPROM word %d not stored, the words changed go back\n", order[failed]);

    // Back: the words that now hold their new value, last first, get their
    // values as read. The one that failed is left for the end when what it
    // holds is not known: a controller that did not answer for it is the
    // likeliest not to answer again, and should not cost the others.
    int restored = 1;
    const bool failedChanged = failure.m_Known && failure.m_Held != read[order[failed]];
    if (failedChanged) {
        if (!StoreWord(m_pPort, order[failed], read[order[failed]], 2).m_Holds)
            restored = 0;
    }
    for (int i = failed - 1; i >= 0 && restored; --i) {
        const uint8_t a = order[i];
        if (image[a] == read[a])
            continue;  // written with the value it had: nothing changed
        if (!StoreWord(m_pPort, a, read[a], 2).m_Holds) {
            // The controller has stopped answering for good, most likely:
            // each further word would wait out its tries for nothing. The
            // image stays mixed, and its checksum is never written.
            restored = 0;
        }
    }
    if (!failure.m_Known && restored) {
        // What it holds is not known: its write may have been carried out
        // with the answer lost, and the read back lost with it. The old value
        // once more; only its answer shows the image whole again.
        if (!m_pPort->SetEEPROM(order[failed], read[order[failed]]))
            restored = 0;
    }
    return restored ? EEPROM_WRITE_RESTORED : EEPROM_WRITE_MIXED;
}

int CalMap::StoreCalibration(tagCalInfo* corners, tagLinzInfo* linz)
{
    m_UpdateOutcome = CAL_UPDATE_FAILED;
    if (!m_pPort)
        return 0;
    if (!m_MappingDefined) {
        // Points that map nothing would replace a working calibration.
        DBG_PRINTF(DBG_SETUP, "CalMap: the measured points define no mapping, nothing stored\n");
        return 0;
    }
    // Until the first EEPROM word is written each step needs the one before
    // it answered: against a controller that has stopped answering the
    // update ends at once, with the stored image untouched.
    if (!m_pPort->SetCalInfo(corners))
        return 0;
    if (linz && !m_pPort->SetLinzInfo(linz))
        return 0;
    unsigned short read[EEPROM_WORDS] = {};
    if (!ReadEEPROMImage(read))
        return 0;  // never a checksum over words that were not read
    if (!linz && EepromChecksum(read) != read[EEPROM_CHECKSUM_WORD]) {
        // The stored image is damaged already (the controller ignores it and
        // keeps its defaults). The four-point image keeps words 8-62 as read:
        // sealing them would make the controller trust a residual table and
        // words that nobody can vouch for. A linearisation rewrites every
        // word this tool owns (0-40), so it may seal the image.
        DBG_PRINTF(DBG_SETUP, "CalMap: stored EEPROM image has a bad checksum, not rewritten\n");
        m_UpdateOutcome = CAL_UPDATE_IMAGE_DAMAGED;
        return 0;
    }
    unsigned short image[EEPROM_WORDS] = {};
    const int built = linz ? BuildLinzImage(read, nullptr, corners, linz, image)
                           : BuildCal4PImage(read, nullptr, corners, image);
    if (!built)
        return 0;
    const int written = WriteEEPROMImage(read, image, linz ? 1 : 0);
    if (written != EEPROM_WRITE_STORED) {
        // No sync after a failed update: nothing new is stored for the
        // controller to take over, and an image left mixed must not be
        // taken either. The live data sent above stays in the controller
        // until its next start, which loads the stored image.
        if (written == EEPROM_WRITE_MIXED)
            m_UpdateOutcome = CAL_UPDATE_IMAGE_LEFT_MIXED;
        return 0;
    }
    if (!CalMap::UpdateDriverCalInfo()) {
        m_UpdateOutcome = CAL_UPDATE_NOT_SYNCED;
        return 0;
    }
    m_UpdateOutcome = CAL_UPDATE_STORED;
    return 1;
}
