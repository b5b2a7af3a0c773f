// The screens of software rendering: the primary, back and Z memory images, with the back
// image laid over the locked back surface when the display's format is the image's own, and
// the ways they reach the display (system-memory surfaces, or the window directly).
#pragma once

#include "QvLib.h"

namespace screen {

// Made inside the output surfaces of software rendering; 0, or -1 when they cannot be.
int CreateSoftwareScreens();
void ReleaseSoftwareScreens();
// The software present of the back image; the caller counts the frame.
int PresentSoftwareBack(const Rect& dst);
// The front buffer: a rectangle of the primary image shown, and the shown image read back.
int PresentPrimaryMemImgRect(const Rect* rect);
int ReadFrontIntoMemImg();

}  // namespace screen
