// SPDX-License-Identifier: MIT
// Quantising with libimagequant (the build where it is allowed and found).
#include <libimagequant.h>

#include <vector>

#include "tool/colour/quantise.h"
#include "tool/platform/failure.h"

namespace rastool {

using refhost::Rgb;

bool quantise(const Image& image, int colours, IndexedImage* out, std::string* why) {
  std::vector<unsigned char> rgba;
  rgba.reserve(image.pixels.size() * 4);
  for (const Rgb& c : image.pixels) {
    rgba.push_back(c.r);
    rgba.push_back(c.g);
    rgba.push_back(c.b);
    rgba.push_back(255);
  }
  liq_attr* attr = liq_attr_create();
  if (attr == nullptr) return failWith(why, "not enough memory to quantise");
  bool ok = false;
  if (liq_set_max_colors(attr, colours) == LIQ_OK) {
    liq_image* input = liq_image_create_rgba(attr, rgba.data(), image.width, image.height, 0);
    liq_result* result = nullptr;
    if (input != nullptr && liq_image_quantize(input, attr, &result) == LIQ_OK) {
      (void)liq_set_dithering_level(result, 1.0f);  // 1.0 is in range: it cannot fail
      out->indices.assign(image.pixels.size(), 0);
      if (liq_write_remapped_image(result, input, out->indices.data(), out->indices.size()) ==
          LIQ_OK) {
        const liq_palette* palette = liq_get_palette(result);
        out->palette.clear();
        for (unsigned i = 0; i < palette->count; ++i) {
          out->palette.push_back(
              Rgb{palette->entries[i].r, palette->entries[i].g, palette->entries[i].b});
        }
        ok = true;
      }
      liq_result_destroy(result);
    }
    if (input != nullptr) liq_image_destroy(input);
  }
  liq_attr_destroy(attr);
  if (!ok) *why = "libimagequant could not quantise the image";
  return ok;
}

const char* quantiserName() { return "libimagequant"; }

}  // namespace rastool
