// The inactive-screen image: shown while the window is inactive, freed at shut-down.
#pragma once

#include "QvLib.h"

int SetInactiveScreenImageFile_NoLock(const char* fileName);
int SetInactiveScreenImageMem_NoLock(const void* data, int size);
// The kept picture, or null when none is loaded.
const GraphImage* GetInactiveScreenImage_NoLock();
int DrawInactiveScreenImage();
void FreeInactiveScreenImage_NoLock();
// Start-up's part, with the clearing: a picture set earlier no longer counts as loaded.
void ResetInactiveScreenState();
