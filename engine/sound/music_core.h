// Music: the handles holding MIDI images and their two players (the sequencer device and the
// performance's segments), and the current music, which falls back to a stream sound for a
// source that is not MIDI.
#pragma once

// ---------------------------------------------------------------- music handles

// Everything back to zero (with the sound state's clear).
void ResetMusicState();
int AddMusicData_NoLock();
int DeleteMusicData_NoLock(int h);
int DeleteAllMusicData_NoLock();
// The sound shut-down's part: every handle deleted, the temporary file gone, the
// performance stopped.
void EndMusicPlayback();
int CreateMusicDataFromMemory_NoLock(const void* image, int size);
int LoadMusicMem_NoLock(const char* path);
int CreateMusicDataFromResource_NoLock(const char* name, const char* type);
int PlayMusicData_NoLock(int h, int type);
int StopMusicData_NoLock(int h);
int GetMusicDataPlayState_NoLock(int h);
int GetMusicDataPosition_NoLock(int h);
int PollMusicPlayState_NoLock();
int SetMusicDevice_NoLock(int mode);
// The window's notification that the sequencer device stopped (its end, or a close).
int OnMusicNotify(int device);
// Milliseconds played: of a segment since its start (-1 when it does not play), and of the
// sequencer device (-1 when none is open).
int GetMusicSegmentPosition(int h);
int GetMusicSequencerPosition();

// ---------------------------------------------------------------- the current music

// No current music (with the sound state's clear).
void ForgetCurrentMusic();

int PlayMusicFile_NoLock(const char* path, int type);
int PlayMusicFromMemory_NoLock(const void* image, int size, int type);
int PlayMusicFromResource_NoLock(const char* name, const char* resourceType, int type);
int SetCurrentMusicVolume_NoLock(int volume);
int StopCurrentMusic_NoLock();
int GetCurrentMusicPlayState_NoLock();
int GetCurrentMusicPosition_NoLock();
