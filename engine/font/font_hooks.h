// Fonts in start-up: the graphics start, end and restore and the screen-mode change reach the
// font system through the operation tables filled here.
#pragma once

void RegisterFontSubsystem();
