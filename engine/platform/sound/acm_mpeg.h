// Platform layer, audio conversion of MPEG audio (tag 0x55) on libmpg123: the stream behind
// the conversion calls for that tag. Internal to the conversion module.
#pragma once

#include <cstdint>

#include "platform/sound/acm_records.h"

namespace plat {

struct MpegStream;

// The PCM (16-bit, the frame's channels and rate) an MPEG format block converts to.
bool SuggestMpegFormat(const uint8_t* format, int bytes, AcmPcmFormat* out);
MpegStream* OpenMpegStream(const uint8_t* format, int bytes);
void CloseMpegStream(MpegStream* stream);
// Takes all of the source and hands out as much PCM as fits; what does not fit waits.
void ConvertMpeg(MpegStream* stream, AcmStreamHeader* header);
int MpegPcmSize(MpegStream* stream, int sourceBytes);

}  // namespace plat
