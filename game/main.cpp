// The railway game's program entry: makes the one game, starts it, runs it, shuts it down.
#include <new>

#include "game.h"

namespace {
// The game lives until the process ends.
Game* theGame = nullptr;
}  // namespace

int main() {
    // Without memory for the game there is nothing to run: end as a failed start does.
    theGame = new (std::nothrow) Game();
    if (theGame == nullptr) return 0;
    if (theGame->Init()) {
        theGame->Run();
        theGame->Term();
    }
    return 0;
}
