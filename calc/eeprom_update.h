// The update of the controller after a completed calibration, as a sequence
// of requests over a small link: the live calibration data, the 64-word
// EEPROM image read, rewritten word by word and sealed by its checksum, and
// the request that has the controller take the data over. The screens give
// it their port (calib/calmap_update.cpp); tests give it a scripted
// controller.
//
// The stored image is all or nothing wherever the controller can be heard:
// after the update the EEPROM holds exactly the image it held before or
// exactly the new one, each under its good checksum, or else the box says
// that it may be damaged, and then its checksum was never rewritten.
//
// An answer says little. It is recognised by its command byte and the word's
// address alone, so an answer that comes late for an earlier request of the
// same word answers a later one just as well. A request goes out up to three
// times, and the daemon answers every try it takes: one answered while more
// than one of its tries had reached the daemon still owes the others'
// answers, and so does one that went unanswered after reaching it. What a
// word holds is therefore known from an answer only while no earlier request
// of that kind for that word (the reads of the image included) is still owed
// an answer; otherwise only reading the word back tells, and a read-back is
// believed on the same terms.
#ifndef CALC_EEPROM_UPDATE_H
#define CALC_EEPROM_UPDATE_H

#include <cstdint>

#include "calc/eeprom_image.h"
#include "port/records.h"

// What an EEPROM request says of the answers still to come for it.
enum EepromRequestResult {
    EEPROM_REQUEST_NOT_SENT = -1,      // unanswered, and no try reached the daemon (no room in
                                       // the ring, the daemon gone): no answer can come later
    EEPROM_REQUEST_UNANSWERED = 0,     // unanswered after reaching the daemon: its answer may come
    EEPROM_REQUEST_ANSWERED = 1,       // answered, and only one try reached the daemon
    EEPROM_REQUEST_ANSWERED_OWING = 2  // answered while more than one try had reached the
                                       // daemon: the others' answers may still come
};

// The requests of an update, and what it asks between them. SetCalInfo,
// SetLinzInfo and TakeOver return 1 when answered and 0 otherwise; the two
// EEPROM requests return an EepromRequestResult.
class CEepromUpdateLink {
public:
    virtual ~CEepromUpdateLink() = default;
    virtual int SetCalInfo(tagCalInfo* corners) = 0;
    virtual int SetLinzInfo(tagLinzInfo* linz) = 0;
    // *value is filled only when the read was answered.
    virtual int ReadWord(uint8_t address, uint16_t* value) = 0;
    virtual int WriteWord(uint8_t address, uint16_t value) = 0;
    // SyncModuleData: the controller takes the stored data over.
    virtual int TakeOver() = 0;
    // Non-zero once the daemon is known to be gone: nothing is sent after that.
    virtual int DaemonGone() = 0;
    // Non-zero once the tool has been told to end (a signal).
    virtual int StopAsked() = 0;
};

// How an update ended.
enum EepromUpdateOutcome {
    EEPROM_UPDATE_NOT_RUN = 0,        // no update
    EEPROM_UPDATE_STORED = 1,         // the new image is stored and taken over
    EEPROM_UPDATE_FAILED = 2,         // not stored; the stored image is exactly as it was
    EEPROM_UPDATE_IMAGE_DAMAGED = 3,  // a four-point update found a bad checksum: no word written
    EEPROM_UPDATE_IMAGE_LEFT_MIXED = 4,  // the stored image may be part old, part new (or hold a
                                         // word that is in doubt); its checksum was not rewritten
    EEPROM_UPDATE_NOT_SYNCED = 5,     // the new image is stored; the take-over went unanswered
    EEPROM_UPDATE_STOPPED = 6         // told to end before the first EEPROM word: nothing written
};

// The whole update: SetCalInfo with *corners, SetLinzInfo with *linz (a
// linearisation; null for the four-point calibration), the 64 reads, the
// writes of words 0-7 (0-40 with *linz) and then of the checksum word, and
// the take-over. Up to the first EEPROM write it ends at the first request
// that goes unanswered, and it stops when told to end; from the first write
// on it is taken to its end. A four-point update over an image whose
// checksum is bad writes nothing (it would seal words nobody can vouch for);
// a linearisation rewrites every word the tool owns and seals the image.
// The take-over is asked only for the new image. Returns an
// EepromUpdateOutcome.
int RunEepromUpdate(CEepromUpdateLink& link, tagCalInfo* corners, tagLinzInfo* linz);

#endif
