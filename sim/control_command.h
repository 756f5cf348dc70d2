// The line commands that drive the simulator, from standard input or the
// control FIFO. One command per line; blank lines and lines starting with '#'
// are ignored.
//
//   touch X Y [N] [RATE]                 press contact 0 at (X, Y)
//   contact ID X Y [N] [RATE]            press contact ID (0-31)
//   stroke ID X1 Y1 X2 Y2 [N] [RATE]     move contact ID from one point to another
//   report ID X Y down|up                one single report
//   calibrate 4|9|25 [N] [RATE] [GAP]    a whole calibration
//   wait-format WORD                     wait until the tool's screen has set WORD
//   sleep MS                             pause the touches
//   fault silent|late MS|second-try|wrong-sub|short-get|eeprom-fail ADDR|none
//   cancel                               drop the touches not yet played (a pen
//                                        that is down stays down)
//   status                               print the controller's state on standard output
//   quit                                 remove everything and exit
#ifndef SIM_CONTROL_COMMAND_H
#define SIM_CONTROL_COMMAND_H

#include <string>
#include <vector>

#include "sim/touch_player.h"

struct ControlCommand {
    enum Kind { NOTHING, ACTION, FAULT, CANCEL, STATUS, QUIT } m_Kind = NOTHING;
    TouchAction m_Action;             // ACTION
    std::vector<std::string> m_Words; // FAULT: the words after "fault"
};

// 1 when the line is a good command (or blank or a comment); 0 with a message.
int ParseControlLine(const std::string& line, ControlCommand& command, std::string& error);

#endif
