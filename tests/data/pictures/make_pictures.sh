#!/usr/bin/env bash
# Makes the reader test pictures in this folder. Run once by hand (needs ImageMagick 6 and
# python3); the results are committed and the tests never call either tool.
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Sources. rgb: a 4x2 picture of eight distinct colours; rgba: the same with eight alphas;
# grey: eight levels that 4-bit grey holds exactly; greya: those levels with alphas; pal20: a
# 5x4 picture of twenty colours, colour i = (12i, 255-12i, 37i mod 256), row-major.
printf 'P3\n4 2\n255\n255 0 0  0 255 0  0 0 255  255 255 255\n0 0 0  255 255 0  0 255 255  128 64 32\n' >"$tmp/rgb.ppm"
printf 'P7\nWIDTH 4\nHEIGHT 2\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n' >"$tmp/rgba.pam"
printf '\xff\x00\x00\xff\x00\xff\x00\x80\x00\x00\xff\x0a\xff\xff\xff\x40\x00\x00\x00\xff\xff\xff\x00\x20\x00\xff\xff\xc8\x80\x40\x20\xff' >>"$tmp/rgba.pam"
printf 'P2\n4 2\n255\n0 85 170 255\n17 34 51 68\n' >"$tmp/grey.pgm"
printf 'P7\nWIDTH 4\nHEIGHT 2\nDEPTH 2\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n' >"$tmp/greya.pam"
printf '\x00\xff\x55\x80\xaa\x0a\xff\x40\x11\xff\x22\x20\x33\xc8\x44\xff' >>"$tmp/greya.pam"
python3 - "$tmp" <<'PY'
import sys
tmp = sys.argv[1]
s = 'P3\n5 4\n255\n' + ''.join('%d %d %d\n' % (i * 12, 255 - i * 12, (i * 37) % 256) for i in range(20))
open(tmp + '/pal20.ppm', 'w').write(s)
# gradient: 13x11 RGBA, pixel (x, y) = (19x, 23y, 7xy mod 256, 255 - x - 5y)
px = b''.join(bytes([19 * x, 23 * y, (7 * x * y) % 256, 255 - x - 5 * y]) for y in range(11) for x in range(13))
open(tmp + '/gradient.pam', 'wb').write(b'P7\nWIDTH 13\nHEIGHT 11\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n' + px)
PY
convert -size 16x16 xc:'rgb(200,30,40)' xc:'rgb(20,60,220)' +append -depth 8 "$tmp/blocks.ppm"
convert -size 16x16 xc:'gray(40)' xc:'gray(200)' +append -depth 8 "$tmp/greyblocks.pgm"

png="-strip -define png:exclude-chunks=date,time"
convert "$tmp/rgb.ppm" -type TrueColor BMP3:bmp_rgb24.bmp
convert "$tmp/rgb.ppm" -type Palette BMP3:bmp_pal4.bmp
convert "$tmp/rgb.ppm" -type Palette BMP:bmp_pal4_v5.bmp
convert "$tmp/pal20.ppm" -type Palette -compress none BMP3:bmp_pal8.bmp
convert "$tmp/pal20.ppm" -type Palette -compress none BMP:bmp_pal8_v5.bmp
convert "$tmp/pal20.ppm" -type Palette -compress RLE BMP3:bmp_rle8.bmp
convert "$tmp/rgb.ppm" -define bmp:subtype=RGB565 BMP:bmp_rgb565.bmp
convert "$tmp/rgb.ppm" -define bmp:subtype=RGB555 BMP:bmp_rgb555.bmp
convert "$tmp/rgba.pam" BMP:bmp_argb32_v5.bmp
convert "$tmp/rgb.ppm" -threshold 50% -type Bilevel BMP3:bmp_mono.bmp

convert "$tmp/rgb.ppm" $png PNG24:png_rgb8.png
convert "$tmp/rgba.pam" $png PNG32:png_rgba8.png
convert "$tmp/rgb.ppm" $png -depth 16 PNG48:png_rgb16.png
convert "$tmp/rgba.pam" $png -depth 16 PNG64:png_rgba16.png
convert "$tmp/rgb.ppm" $png PNG8:png_pal8.png
convert "$tmp/rgb.ppm" $png -define png:color-type=3 -define png:bit-depth=4 png_pal4.png
convert "$tmp/grey.pgm" $png -define png:color-type=0 -define png:bit-depth=8 png_grey8.png
convert "$tmp/grey.pgm" $png -define png:color-type=0 -define png:bit-depth=4 png_grey4.png
convert "$tmp/grey.pgm" $png -define png:color-type=0 -define png:bit-depth=16 png_grey16.png
convert "$tmp/greya.pam" $png -define png:color-type=4 -define png:bit-depth=8 png_greya8.png
convert "$tmp/grey.pgm" -transparent 'gray(85)' $png -define png:color-type=0 -define png:bit-depth=8 png_grey_trns.png
convert "$tmp/gradient.pam" $png PNG32:png_gradient.png
convert "$tmp/gradient.pam" $png -interlace PNG PNG32:png_gradient_interlaced.png
# ImageMagick drops multi-level palette alpha and does not write 2-bit palettes on request:
# these two are written directly (python3 + zlib).
python3 - <<'PY'
import struct, zlib
def chunk(t, d):
    return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
def write(name, w, h, depth, plte, trns, rows):
    data = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, depth, 3, 0, 0, 0))
    data += chunk(b'PLTE', b''.join(bytes(c) for c in plte))
    if trns:
        data += chunk(b'tRNS', bytes(trns))
    data += chunk(b'IDAT', zlib.compress(b''.join(b'\0' + r for r in rows))) + chunk(b'IEND', b'')
    open(name, 'wb').write(data)
rgb = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 255), (0, 0, 0), (255, 255, 0), (0, 255, 255), (128, 64, 32)]
alpha = [255, 128, 10, 64, 255, 32, 200, 255]
write('png_pal_trns.png', 4, 2, 8, rgb, alpha, [bytes([0, 1, 2, 3]), bytes([4, 5, 6, 7])])
# 2-bit palette of three colours; 4x2 indices 0 1 2 1 / 2 1 0 0, packed four to a byte.
write('png_pal2.png', 4, 2, 2, [(10, 20, 30), (200, 100, 50), (0, 128, 255)], None,
      [bytes([0b00011001]), bytes([0b10010000])])
PY

convert "$tmp/blocks.ppm" -strip -quality 95 JPEG:jpeg_rgb.jpg
convert "$tmp/blocks.ppm" -strip -quality 95 -interlace JPEG JPEG:jpeg_rgb_progressive.jpg
convert "$tmp/greyblocks.pgm" -strip -quality 95 -colorspace Gray JPEG:jpeg_grey.jpg
convert -size 5x3 xc:'rgb(200,30,40)' -strip -quality 95 -sampling-factor 1x1 JPEG:jpeg_rgb_w5.jpg
convert "$tmp/blocks.ppm" -strip -colorspace CMYK JPEG:jpeg_cmyk.jpg

# ImageMagick 6.9 writes TGA rows top row first whatever origin it records, so a file it marks
# bottom-up shows upside down in every other reader (and in its own -auto-orient). The pictures
# are flipped first, which makes them ordinary bottom-up files of the intended picture.
convert "$tmp/rgb.ppm" -flip TGA:tga_rgb24.tga
convert "$tmp/rgb.ppm" -orient TopLeft TGA:tga_rgb24_topdown.tga
convert "$tmp/rgb.ppm" -flip -compress RLE TGA:tga_rgb24_rle.tga
convert "$tmp/rgba.pam" -flip TGA:tga_argb32.tga
convert "$tmp/rgba.pam" -flip -compress RLE TGA:tga_argb32_rle.tga
convert "$tmp/pal20.ppm" -flip -type Palette TGA:tga_pal8.tga
convert "$tmp/pal20.ppm" -flip -type Palette -compress RLE TGA:tga_pal8_rle.tga
convert "$tmp/grey.pgm" TGA:tga_grey.tga

convert "$tmp/rgba.pam" -define dds:compression=none DDS:dds_argb32.dds
convert "$tmp/rgb.ppm" -define dds:compression=none -define dds:mipmaps=0 DDS:dds_rgb.dds
