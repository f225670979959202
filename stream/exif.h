// The orientation of an Exif APP1 segment (stream/exif.cpp).
#pragma once
#include <cstdint>

// What an APP1 segment's contents (after its length word) say of the
// picture's orientation: -1, not an Exif segment at all; 0, Exif without a
// usable orientation (none, or a malformed segment, which is never an
// error); or the orientation tag's value, 1 to 8 as TIFF and Exif define
// them (1: as stored; 2-4: mirrored or half turned; 5-8: rows and columns
// exchanged).
constexpr int kNotExif = -1;
int exif_orientation(const uint8_t* segment, uint32_t size);
