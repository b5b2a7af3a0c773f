// Platform layer, audio conversion: compressed WAV data (MS-ADPCM and IMA-ADPCM) and MPEG
// audio (Layers I to III) turned into 16-bit PCM through suggest, open, convert and size calls. Conversion
// runs in whole blocks; a stream keeps the part of a block it was given until the rest arrives, and the
// output of a block that does not fit the destination until the next call.
#pragma once

#include <cstdint>

#include "platform/sound/acm_records.h"

namespace plat {

// The PCM format a source format (a WAV fmt block, little-endian, with its extra bytes)
// converts to; kAcmNotPossible for a tag or field this layer does not decode.
int AcmFormatSuggest(const uint8_t* sourceFormat, int formatBytes, AcmPcmFormat* out);

struct AcmStream;
int AcmStreamOpen(AcmStream** out, const uint8_t* sourceFormat, int formatBytes);
int AcmStreamClose(AcmStream* stream);

int AcmStreamPrepareHeader(AcmStream* stream, AcmStreamHeader* header);
int AcmStreamUnprepareHeader(AcmStream* stream, AcmStreamHeader* header);
// Converts whole blocks; final also converts the part of a block left at the data's end.
int AcmStreamConvert(AcmStream* stream, AcmStreamHeader* header, bool final);
// The PCM bytes sourceBytes of compressed data convert to.
int AcmStreamSize(AcmStream* stream, int sourceBytes, int* pcmBytes);

}  // namespace plat
