// SPDX-License-Identifier: MIT
// The one translation unit that holds stb_image's code: PNG only, from
// memory.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#include <stb/stb_image.h>
