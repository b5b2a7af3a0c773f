// The two blocking waits. They take no lock themselves: between their steps they call the
// locking entries one at a time, so the pump thread and other threads run meanwhile.
#pragma once

int WaitMilliseconds_NoLock(int milliseconds);
int WaitAnyKey_NoLock();
// Where WaitAnyKey asks for the first key, pad button or mouse button held down; null gives
// back the input system's answer. Tests put their own keyboard here.
using PressedKeyQuery = int (*)();
void SetPressedKeyQuery(PressedKeyQuery query);
