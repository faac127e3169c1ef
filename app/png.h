// Reads the help picture's larger scales, which the executable holds as PNG
// data: 8-bit RGB, not interlaced, rows filtered with none, left or above,
// the only kind the artwork generator writes.
// Korvane decodes them itself, so that it needs no library beyond those it
// already imports.
#pragma once

// Win32's types on Windows, the stand-in's elsewhere: the decoder needs no
// other, so the host builds test and fuzz it too.
#include "platform.h"

#include <cstddef>

// The picture's size from its header; FALSE for data that is no PNG of that
// kind.
BOOL PngSize(const BYTE* data, size_t size, int* width, int* height);
// Decodes into rows of blue, green, red bytes, top row first, `stride` bytes
// apart; FALSE, with the rows in any state, for data that is damaged or of
// another kind.
BOOL DecodePng(const BYTE* data, size_t size, BYTE* rows, size_t stride);
