// SPDX-License-Identifier: MIT
// The source bitmap of an encode, made from the image's pixels at the depth
// and with the colours its plan gives: straight from the bytes of a binary
// PNM image (pnm*), or from an image read into memory (image*). The rows go
// where the saver takes them unconverted: the file's own row layout at the
// file's depth (24-bit blue, green, red below a 32-bit type-2 file), unless
// the pixels themselves can serve as the rows of a plain (type 1) file, or
// of either type where they are in the file's layout already; then the
// bitmap borrows them, and they must outlive it.
#ifndef RASFLT_TOOL_COMMANDS_PNM_SOURCE_H
#define RASFLT_TOOL_COMMANDS_PNM_SOURCE_H

#include <stdint.h>

#include <vector>

#include "refhost/bitmap.h"
#include "tool/colour/plan.h"
#include "tool/images/image_io.h"

namespace rastool {

// Whether the source can be made straight from `input`'s bytes: a binary
// PBM, or a binary PGM or PPM of maxval 255.
bool pnmDirect(const ImageInput& input);

// The image's distinct colours in order of first appearance into *own, read
// from such an input's bytes; false when there are more than 256, and then
// *own is incomplete. The bytes read are given back to the system as the
// scan goes (ImageInput::doneBefore). Above 8 bits (`depth` asked for) the colours are not
// needed, and none are looked for.
bool pnmOwnColours(ImageInput* input, int32_t depth, std::vector<refhost::Rgb>* own);

// Sets *source up from such an input's bytes, for a plan that is kDirect,
// kTwoLevel or kOwn, made from the colours `own` that pnmOwnColours gave.
// *borrowed tells whether the bitmap borrows the input's bytes. False when
// there is no memory for the rows.
bool pnmSource(ImageInput* input, const std::vector<refhost::Rgb>& own, const ColourPlan& plan,
               bool rle, refhost::Bitmap* source, bool* borrowed);

// As pnmSource, from an image read into memory, for every plan; a kQuantised
// plan gets its palette here. The image may be changed (a type-2 file's rows
// made blue, green, red where they lie), and the bitmap may borrow its
// pixels; where it does not, the pixels are freed once the rows are made.
// False with words in *why.
bool imageSource(Image* image, ColourPlan* plan, bool rle, refhost::Bitmap* source,
                 std::string* why);

}  // namespace rastool

#endif  // RASFLT_TOOL_COMMANDS_PNM_SOURCE_H
