// The Exif orientation applied to the finished picture (output/orientation.cpp).
#pragma once
#include <cstdint>

// Turns or mirrors output_image as the orientation (1-8, as TIFF and Exif
// give it) says, so that it shows upright; the output size follows. 0, or -1
// after "out of memory..." with the picture as it was.
int orient_output_image(uint8_t orientation);
