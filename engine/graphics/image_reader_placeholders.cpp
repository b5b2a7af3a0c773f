// Stand-ins for the built-in image readers until they land: each recognises nothing.
#include "graphics/graph_image.h"

int DecodeBmpImage(StreamData*, GraphImage*) { return -1; }
int DecodeJpegImage(StreamData*, GraphImage*) { return -1; }
int DecodePngImage(StreamData*, GraphImage*) { return -1; }
int DecodeBgraImage(StreamData*, GraphImage*) { return -1; }
int DecodeTgaImage(StreamData*, GraphImage*) { return -1; }
int DecodeDdsImage(StreamData*, GraphImage*) { return -1; }
