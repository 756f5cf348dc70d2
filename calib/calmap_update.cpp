// CalMap: the update of the controller after a completed calibration, the
// one sequence the four-point and the linearisation screens share. Its rules
// (calc/eeprom_update.h) run over the screen's port (calib/port_update_link.h).
#include "calib/calmap.h"

#include "calc/eeprom_update.h"
#include "calib/port_update_link.h"
#include "port/debug.h"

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
    CPortUpdateLink link(m_pPort, m_CancelRequested);
    m_UpdateOutcome = RunEepromUpdate(link, corners, linz);
    DBG_PRINTF(DBG_SETUP, "CalMap: update outcome %d\n", m_UpdateOutcome);
    return m_UpdateOutcome == CAL_UPDATE_STORED ? 1 : 0;
}
