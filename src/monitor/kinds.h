#pragma once
// The kinds of alert the monitor names: its built-in ones, used while a board has listed none, its
// own three, and a board's list as the monitor keeps it.
#include <vector>

#include "protocol/protocol.h"

namespace monitor {

// The built-in kinds of alert, used while the board has listed none, and the monitor's own three.
const std::vector<protocol::AlertType>& defaultTypes();
const std::vector<protocol::AlertType>& monitorTypes();
// The board's list as the monitor keeps it: the first entry of each type, none without one, none
// that would stand in for the monitor's own three, and bounded in number and length.
std::vector<protocol::AlertType> boardTypes(std::vector<protocol::AlertType> listed);

}  // namespace monitor
