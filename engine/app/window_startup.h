// Window creation, the second half of the window system's start-up.
#pragma once

// Creates (or adopts) the main window and starts the pump thread; 0 or -1.
int CreateMainWindow_NoLock();
