// The update of the controller's EEPROM (calc/eeprom_update.h) over a
// screen's port: its requests are the port's, and what the port saw of each
// EEPROM request's tries tells the update which answers may still come.
#ifndef CALIB_PORT_UPDATE_LINK_H
#define CALIB_PORT_UPDATE_LINK_H

#include <atomic>

#include "calc/eeprom_update.h"
#include "port/port.h"

class CPortUpdateLink : public CEepromUpdateLink {
public:
    // The tool is told to end through cancelRequested (the screen's cancel,
    // which the signal watcher sets).
    CPortUpdateLink(CPort* port, const std::atomic<int>& cancelRequested);

    int SetCalInfo(tagCalInfo* corners) override;
    int SetLinzInfo(tagLinzInfo* linz) override;
    int ReadWord(uint8_t address, uint16_t* value) override;
    int WriteWord(uint8_t address, uint16_t value) override;
    int TakeOver() override;
    int DaemonGone() override;
    int StopAsked() override;

private:
    // The EepromRequestResult of the request just made.
    int Result(int answered) const;

    CPort* m_Port;
    const std::atomic<int>& m_CancelRequested;
};

#endif
