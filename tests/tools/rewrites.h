// Files of the extended mode against their rewrites: a file the baseline
// decoder refuses, shown in the extended mode, must equal a file of the same
// coefficients that it has always shown, under every option set.
#pragma once
#include <string>
#include <vector>

#include "tests/support/jpeg_builder.h"

// Both files under every option set (full, half, auto, each in colour and
// grey): `extended` in the extended mode, `baseline` in the default one.
void expect_same_pictures(const std::string& extended, const std::string& baseline);

// A picture with smooth parts, edges and noise, different in each channel,
// as a binary PGM (grey) or PPM.
Bytes source_picture(int width, int height, bool colour);

// cjpeg's sampling options for each layout the decoder has.
struct CjpegLayout {
    const char* name;
    std::vector<std::string> sampling;
};
extern const std::vector<CjpegLayout> kCjpegLayouts;
