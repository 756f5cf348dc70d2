#include "calib/linz_update.h"

#include <cstdint>

#include "calc/corners.h"
#include "calc/eeprom_image.h"
#include "port/debug.h"

int LinzUpdateDriver(CalMap* s, tagLinzInfo* linz)
{
    CPort* port = s->m_pPort;
    if (!port)
        return 0;
    if (!s->m_MappingDefined) {
        // Points that map nothing would replace a working calibration.
        DBG_PRINTF(DBG_SETUP, "Linz: the measured points define no mapping, nothing stored\n");
        return 0;
    }
    // Until the first EEPROM word is written each step needs the one before
    // it answered: against a controller that has stopped answering, the
    // update ends at once, with the stored image untouched, instead of
    // waiting out a hundred more requests with the screen grabbed; the
    // four-point screen behaves the same way.
    tagCalInfo identity;
    MakeIdentityCalInfo(&identity);
    if (!port->SetCalInfo(&identity))
        return 0;
    if (!port->SetLinzInfo(linz))
        return 0;
    unsigned short read[EEPROM_WORDS] = {};
    if (!s->ReadEEPROMImage(read)) {
        // Never a checksum over words that were not read.
        DBG_PRINTF(DBG_SETUP, "Linz: EEPROM image not read, not rewritten\n");
        return 0;
    }
    unsigned short image[EEPROM_WORDS] = {};
    if (!BuildLinzImage(read, nullptr, &identity, linz, image))
        return 0;
    // Words 0-40 in ascending order, the checksum word last, then the sync:
    // from the first write on all of them go out whatever the answers.
    const int written = s->WriteEEPROMImage(image, 1);
    const int synced = s->CalMap::UpdateDriverCalInfo();
    return written && synced;
}
