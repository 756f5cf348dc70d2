// The EEPROM update's requests on a screen's port; see port_update_link.h.
#include "calib/port_update_link.h"

CPortUpdateLink::CPortUpdateLink(CPort* port, const std::atomic<int>& cancelRequested)
    : m_Port(port), m_CancelRequested(cancelRequested)
{
}

int CPortUpdateLink::SetCalInfo(tagCalInfo* corners)
{
    return m_Port->SetCalInfo(corners);
}

int CPortUpdateLink::SetLinzInfo(tagLinzInfo* linz)
{
    return m_Port->SetLinzInfo(linz);
}

int CPortUpdateLink::ReadWord(uint8_t address, uint16_t* value)
{
    return Result(m_Port->GetEEPROM(address, value));
}

int CPortUpdateLink::WriteWord(uint8_t address, uint16_t value)
{
    return Result(m_Port->SetEEPROM(address, value));
}

int CPortUpdateLink::TakeOver()
{
    return m_Port->SyncModuleData();
}

int CPortUpdateLink::DaemonGone()
{
    return m_Port->DaemonGone();
}

int CPortUpdateLink::StopAsked()
{
    return m_CancelRequested.load(std::memory_order_acquire);
}

int CPortUpdateLink::Result(int answered) const
{
    // The daemon answers every try it takes: whichever answer ended the
    // request, the other tries that went into the ring still owe theirs.
    const int tries = m_Port->LastRequestTriesSent();
    if (answered)
        return tries > 1 ? EEPROM_REQUEST_ANSWERED_OWING : EEPROM_REQUEST_ANSWERED;
    return tries > 0 ? EEPROM_REQUEST_UNANSWERED : EEPROM_REQUEST_NOT_SENT;
}
