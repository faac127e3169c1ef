// Written by tools/gen_art.py with the pictures beside it; `make art-check` checks it
// against them. The help picture as drawn for each display scale: its DPI, file and size,
// and the SHA-256 of its pixels as rows of red, green and blue bytes, top row first,
// with nothing between the rows.
#pragma once

struct DrawnPictureDigest {
  unsigned dpi;
  const char* file;
  int width, height;
  const char* sha256;
};

constexpr DrawnPictureDigest DRAWN_PICTURE_DIGESTS[] = {
    {96, "layout.bmp", 400, 240, "8304bd88417231ca7ff9fba3f95bd21c51cc18785d58c70dc42cf271f81f33fe"},
    {120, "layout-125.png", 500, 300, "b11afad259b5ad5a085618612b2c8fab4bb333ed915900324cac50acbc9220c1"},
    {144, "layout-150.png", 600, 360, "95ba4c8f4694c18fa91f413948f0403a99260a75f492258edc08fc55240da341"},
    {168, "layout-175.png", 700, 420, "822d3d6f9899d294f60d3ae98708887ed272f3af6f8f3bbbb0207c1aae059e8a"},
    {192, "layout-200.png", 800, 480, "a3cf990ce44ef4518a542802a5721586049e42a891bea5589b409c87858a7cce"},
    {216, "layout-225.png", 900, 540, "391e5cfdcf0f01a64433b7fa64056ebd50c1a6373826b09412690dc83c29c2ac"},
    {240, "layout-250.png", 1000, 600, "debc888d6ba4c0c0224e0167ca9070e2d804b65109fd5f83d8f38f62c4382d41"},
    {288, "layout-300.png", 1200, 720, "ee3ab3f304be73c007680893926a6c245945e4f20d0f844fb4be01627a7a7fe0"},
};
