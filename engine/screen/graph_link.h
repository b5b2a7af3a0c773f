// The screen's links with graph management: the table of screen operations graphs call, and
// the graph slots of the screen's table of neighbours.
#pragma once

namespace screen {

void LinkGraphs();

}  // namespace screen
