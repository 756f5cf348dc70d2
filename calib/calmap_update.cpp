// CalMap: the update of the controller after a completed calibration, the
// one sequence the four-point and the linearisation screens share. Its rules
// (calc/eeprom_update.h) run over the screen's port.
#include "calib/calmap.h"

#include "calc/eeprom_update.h"
#include "port/debug.h"

namespace {

// The update's requests on the screen's port. The tool is told to end
// through the screen's cancel (RequestCancel, from the signal watcher).
class PortUpdateLink : public CEepromUpdateLink {
public:
    PortUpdateLink(CPort* port, const std::atomic<int>& cancelRequested)
        : m_Port(port), m_CancelRequested(cancelRequested)
    {
    }
    int SetCalInfo(tagCalInfo* corners) override { return m_Port->SetCalInfo(corners); }
    int SetLinzInfo(tagLinzInfo* linz) override { return m_Port->SetLinzInfo(linz); }
    int ReadWord(uint8_t address, uint16_t* value) override { return Result(m_Port->GetEEPROM(address, value)); }
    int WriteWord(uint8_t address, uint16_t value) override { return Result(m_Port->SetEEPROM(address, value)); }
    int TakeOver() override { return m_Port->SyncModuleData(); }
    int DaemonGone() override { return m_Port->DaemonGone(); }
    int StopAsked() override { return m_CancelRequested.load(std::memory_order_acquire); }

private:
    int Result(int answered) const
    {
        if (answered)
            return 1;
        return m_Port->LastRequestSent() ? 0 : -1;
    }

    CPort* m_Port;
    const std::atomic<int>& m_CancelRequested;
};

}  // namespace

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
    PortUpdateLink link(m_pPort, m_CancelRequested);
    m_UpdateOutcome = RunEepromUpdate(link, corners, linz);
    DBG_PRINTF(DBG_SETUP, "CalMap: update outcome %d\n", m_UpdateOutcome);
    return m_UpdateOutcome == CAL_UPDATE_STORED ? 1 : 0;
}
