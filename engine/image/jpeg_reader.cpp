// JPEG reader: the glue between a StreamData and libjpeg. Colour pictures come out as R8G8B8
// rows (the library writes blue, green, red itself), greyscale ones as Grey8; CMYK and other
// component counts are refused. Library errors, and the warnings that mean the data is cut
// short or damaged, return to one recovery point that frees everything and logs the refusal.
#include <cstdio>
#include <cstring>
#include <csetjmp>

#include <jerror.h>
#include <jpeglib.h>

#include "base/memory.h"
#include "image/color_format.h"
#include "image/graph_image.h"
#include "image/image_reader_support.h"

namespace {

constexpr char kJpegKind[] = "ＪＰＥＧ";
constexpr int kInputBufferBytes = 4096;
constexpr uint8_t kStartOfImage = 0xD8;

// The library's source manager followed by what the callbacks need.
struct JpegStreamSource {
    jpeg_source_mgr pub;
    JOCTET* buffer;
    int startOfFile;
    StreamData* stream;
    int64_t size;      // bytes from the start of the decode to the end of the stream
    int64_t consumed;  // bytes read from the stream so far
};

// The library's error manager followed by the recovery point and what it frees.
struct JpegErrorContext {
    jpeg_error_mgr mgr;
    jmp_buf recovery;
    uint8_t* pixels;
    char message[JMSG_LENGTH_MAX];
};

struct JpegDecodeContext {
    jpeg_decompress_struct cinfo;
    JpegErrorContext error;
};

[[noreturn]] void JpegErrorExit(j_common_ptr cinfo) {
    JpegErrorContext* error = reinterpret_cast<JpegErrorContext*>(cinfo->err);
    error->mgr.format_message(cinfo, error->message);
    longjmp(error->recovery, 1);
}

// A premature end, a marker inside the entropy data or an undecodable code means the picture
// is cut short or damaged: those warnings refuse the file. Other warnings are let pass quietly.
void JpegEmitMessage(j_common_ptr cinfo, int level) {
    if (level >= 0) return;
    const int code = cinfo->err->msg_code;
    if (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER || code == JWRN_HUFF_BAD_CODE) JpegErrorExit(cinfo);
    cinfo->err->num_warnings++;
}

void JpegOutputMessage(j_common_ptr) {}

void JpegSourceInit(j_decompress_ptr cinfo) {
    reinterpret_cast<JpegStreamSource*>(cinfo->src)->startOfFile = 1;
}

boolean JpegSourceFill(j_decompress_ptr cinfo) {
    JpegStreamSource* src = reinterpret_cast<JpegStreamSource*>(cinfo->src);
    const int64_t left = src->size - src->consumed;
    const int64_t n = left > kInputBufferBytes - 1 ? kInputBufferBytes : left;
    if (n > 0) {
        if (!StreamReadBytes(src->stream, src->buffer, n)) ERREXIT(cinfo, JERR_FILE_READ);
        src->consumed += n;
        src->pub.next_input_byte = src->buffer;
        src->pub.bytes_in_buffer = size_t(n);
    } else {
        if (src->startOfFile) ERREXIT(cinfo, JERR_INPUT_EMPTY);
        WARNMS(cinfo, JWRN_JPEG_EOF);
        src->buffer[0] = 0xFF;
        src->buffer[1] = JPEG_EOI;
        src->pub.next_input_byte = src->buffer;
        src->pub.bytes_in_buffer = 2;
    }
    src->startOfFile = 0;
    return TRUE;
}

void JpegSourceSkip(j_decompress_ptr cinfo, long count) {
    if (count <= 0) return;
    JpegStreamSource* src = reinterpret_cast<JpegStreamSource*>(cinfo->src);
    while (count > long(src->pub.bytes_in_buffer)) {
        count -= long(src->pub.bytes_in_buffer);
        JpegSourceFill(cinfo);
    }
    src->pub.next_input_byte += count;
    src->pub.bytes_in_buffer -= size_t(count);
}

void JpegSourceTerm(j_decompress_ptr) {}

void SetJpegStreamSource(j_decompress_ptr cinfo, StreamData* stream, int64_t size) {
    if (!cinfo->src) {
        JpegStreamSource* src = static_cast<JpegStreamSource*>((*cinfo->mem->alloc_small)(
            reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(JpegStreamSource)));
        src->buffer = static_cast<JOCTET*>((*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo),
                                                                      JPOOL_PERMANENT, kInputBufferBytes));
        cinfo->src = &src->pub;
    }
    JpegStreamSource* src = reinterpret_cast<JpegStreamSource*>(cinfo->src);
    src->pub.init_source = JpegSourceInit;
    src->pub.fill_input_buffer = JpegSourceFill;
    src->pub.skip_input_data = JpegSourceSkip;
    src->pub.resync_to_restart = jpeg_resync_to_restart;
    src->pub.term_source = JpegSourceTerm;
    src->stream = stream;
    src->size = size;
    src->consumed = 0;
    src->pub.bytes_in_buffer = 0;
    src->pub.next_input_byte = nullptr;
}

// The decode proper; library errors leave it through the recovery point of RunJpegDecode.
// Returns 0, or a reason for a refusal the library itself does not raise.
const char* DecodeJpegRows(JpegDecodeContext* ctx, StreamData* stream, int64_t size, GraphImage* image) {
    j_decompress_ptr cinfo = &ctx->cinfo;
    jpeg_create_decompress(cinfo);
    // Progressive pictures keep all their coefficients in memory: bound what the library may take.
    cinfo->mem->max_memory_to_use = long(kMaxImageBytes * 4);
    SetJpegStreamSource(cinfo, stream, size);
    jpeg_read_header(cinfo, TRUE);
    if (cinfo->out_color_space == JCS_RGB)
        cinfo->out_color_space = JCS_EXT_BGR;
    else if (cinfo->out_color_space != JCS_GRAYSCALE)
        return kReasonUnsupported;
    jpeg_calc_output_dimensions(cinfo);
    const int64_t components = cinfo->out_color_components;
    const int64_t stride = components * cinfo->output_width;
    if (!ImageSizeAllowed(cinfo->output_width, cinfo->output_height, stride)) return kReasonBadSize;

    jpeg_start_decompress(cinfo);
    uint8_t* pixels = static_cast<uint8_t*>(QvAlloc(size_t(stride * cinfo->output_height)));
    if (!pixels) return kReasonNoMemory;
    ctx->error.pixels = pixels;
    JSAMPROW rows[16];
    while (cinfo->output_scanline < cinfo->output_height) {
        JDIMENSION n = cinfo->output_height - cinfo->output_scanline;
        if (n > 16) n = 16;
        for (JDIMENSION k = 0; k < n; ++k) rows[k] = pixels + (cinfo->output_scanline + k) * stride;
        if (jpeg_read_scanlines(cinfo, rows, n) == 0) ERREXIT(cinfo, JERR_INPUT_EOF);
    }
    jpeg_finish_decompress(cinfo);

    if (components == 1)
        MakeColorFormatGrey8_NoLock(&image->format);
    else
        MakeColorFormatRGB24_NoLock(&image->format);
    image->width = int32_t(cinfo->output_width);
    image->height = int32_t(cinfo->output_height);
    image->pitch = uint32_t(stride);
    image->pixels = pixels;
    ctx->error.pixels = nullptr;
    return nullptr;
}

// Holds the recovery point; its only local is the context pointer, which never changes.
int RunJpegDecode(JpegDecodeContext* ctx, StreamData* stream, int64_t size, GraphImage* image) {
    if (setjmp(ctx->error.recovery)) {
        QvFree(ctx->error.pixels);
        jpeg_destroy_decompress(&ctx->cinfo);
        return RefuseImage(kJpegKind, ctx->error.message);
    }
    const char* refusal = DecodeJpegRows(ctx, stream, size, image);
    jpeg_destroy_decompress(&ctx->cinfo);
    if (refusal) {
        QvFree(ctx->error.pixels);
        return RefuseImage(kJpegKind, refusal);
    }
    return 0;
}

}  // namespace

int DecodeJpegImage(StreamData* stream, GraphImage* image) {
    // Files of other kinds pass through here on their way down the loader table: anything
    // that does not open with a start-of-image marker is told apart quietly.
    uint8_t marker[2];
    const int64_t size = StreamLength(stream);
    if (size < 2 || !StreamReadBytes(stream, marker, 2) || marker[0] != 0xFF || marker[1] != kStartOfImage ||
        !StreamSeekTo(stream, 0))
        return -1;

    JpegDecodeContext ctx;
    memset(&ctx, 0, sizeof ctx);
    ctx.cinfo.err = jpeg_std_error(&ctx.error.mgr);
    ctx.error.mgr.error_exit = JpegErrorExit;
    ctx.error.mgr.emit_message = JpegEmitMessage;
    ctx.error.mgr.output_message = JpegOutputMessage;
    return RunJpegDecode(&ctx, stream, size, image);
}
