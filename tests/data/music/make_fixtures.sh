#!/usr/bin/env bash
# Remakes the music fixtures: short 1 kHz tones encoded by lame and sox, and a MIDI file.
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
sox -n -r 44100 -c 1 -b 16 "$tmp/mono44.wav" synth 0.5 sine 1000
sox -n -r 22050 -c 1 -b 16 "$tmp/mono22.wav" synth 0.5 sine 1000
# MPEG-1 Layer III, 128 kbit/s, with an ID3v2 tag in front and a TAG block behind.
lame --quiet -b 128 --add-id3v2 --tt Tone "$tmp/mono44.wav" tone_mpeg1_l3.mp3
# MPEG-2 Layer III, 64 kbit/s at 22050 Hz, no tags.
lame --quiet -b 64 "$tmp/mono22.wav" tone_mpeg2_l3.mp3
# Ogg Vorbis, stereo 44100 Hz.
sox -n -r 44100 -c 2 -C 10 tone_stereo.ogg synth 1 sine 1000  # several audio pages
