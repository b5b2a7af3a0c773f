// The engine state block: start-up clears it except for its kept values, and a program may
// clear it before its first call. Each module owns its part and a reset for it.
#pragma once

int ClearLibraryState_NoLock();
