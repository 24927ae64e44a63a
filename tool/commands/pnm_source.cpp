#include "tool/commands/pnm_source.h"

#include <string.h>

#include <string>

#include "tool/colour/quantise.h"
#include "tool/images/image_formats.h"

namespace rastool {

using refhost::Rgb;
namespace {

// Moves the `height` rows of `rowBytes` bytes that lie packed at
// data[offset ..) to `pitch` bytes apart (pitch >= rowBytes) in *out, a
// bitmap of width x height at bitsPerPixel: in place, when the rows lie
// there already, else into new rows. `fix` is applied to each row where it
// ends up. False when there is no memory for new rows.
template <class Fix>
bool placeRows(std::vector<unsigned char>* data, size_t offset, uint32_t width, uint32_t height,
               size_t rowBytes, int32_t bitsPerPixel, refhost::Bitmap* out, Fix fix) {
  const int32_t w = static_cast<int32_t>(width), h = static_cast<int32_t>(height);
  if (static_cast<size_t>(refhost::Bitmap::pitchFor(bitsPerPixel, w)) == rowBytes) {
    for (uint32_t y = 0; y < height; ++y) fix(data->data() + offset + y * rowBytes);
    return out->adopt(w, h, bitsPerPixel, data, offset);
  }
  if (!out->create(w, h, bitsPerPixel)) return false;
  for (int32_t y = 0; y < h; ++y) {
    unsigned char* row = out->row(y);
    memcpy(row, data->data() + offset + static_cast<size_t>(y) * rowBytes, rowBytes);
    fix(row);
  }
  std::vector<unsigned char>().swap(*data);
  return true;
}

}  // namespace

SourceRead readPnmSource(std::vector<unsigned char>* data, uint64_t maxPixels, int32_t* depth,
                         refhost::Bitmap* out, size_t* colours) {
  RawHeader h;
  std::string why;
  if (!rawPnmHeader(data->data(), data->size(), &h) || (h.kind != '4' && h.maxval != 255) ||
      !sizeOk(h.width, h.height, maxPixels, &why) || data->size() - h.headerBytes < h.bodyBytes)
    return SourceRead::kOther;  // the general reader says what is wrong, if anything
  const size_t offset = static_cast<size_t>(h.headerBytes);
  const unsigned char* body = data->data() + offset;
  const size_t pixels = static_cast<size_t>(h.width) * h.height;
  const uint8_t asked = static_cast<uint8_t>(*depth);
  const auto planned = [&](const std::vector<Rgb>& own, std::vector<Rgb>* palette,
                           uint8_t to[256]) {
    int32_t d = asked;
    if (!planOwnColours(own, &d, palette, to)) return false;
    *depth = d;
    return true;
  };
  std::vector<Rgb> palette;
  uint8_t to[256] = {};
  if (h.kind == '4') {
    // A set bit is black, as index 1 of a file without a colour map: at
    // 1 bit (and above 8) the rows go as they are, the bits behind the last
    // pixel of a row cleared. At 4 and 8 bits the palette is the image's
    // colours in order of first appearance, so a page whose first pixel is
    // black has its bits inverted.
    const size_t stride = (h.width + 7) / 8;
    const unsigned char last = static_cast<unsigned char>(0xFF00u >> (h.width - (stride - 1) * 8));
    const bool firstBlack = (body[0] & 0x80) != 0;
    bool both = false;
    for (uint32_t y = 0; y < h.height && !both; ++y) {
      const unsigned char* row = body + y * stride;
      const unsigned char all = firstBlack ? 0xFF : 0x00;
      for (size_t i = 0; i + 1 < stride && !both; ++i) both = row[i] != all;
      both = both || ((row[stride - 1] ^ all) & last) != 0;
    }
    const Rgb white{255, 255, 255}, black{0, 0, 0};
    std::vector<Rgb> own{firstBlack ? black : white};
    if (both) own.push_back(firstBlack ? white : black);
    if (!planned(own, &palette, to)) return SourceRead::kOther;
    if (*depth > 8) palette = {white, black};
    const bool invert = palette[0] == black;
    if (!placeRows(data, offset, h.width, h.height, stride, 1, out, [&](unsigned char* row) {
          if (invert)
            for (size_t i = 0; i < stride; ++i) row[i] = static_cast<unsigned char>(~row[i]);
          row[stride - 1] &= last;
        }))
      return SourceRead::kNoMemory;
  } else if (h.kind == '5') {
    // Grey levels: 8-bit indices into the image's own grey levels.
    int16_t number[256];
    for (int16_t& n : number) n = -1;
    std::vector<Rgb> own;
    for (size_t i = 0; i < pixels; ++i) {
      const uint8_t v = body[i];
      if (number[v] < 0) {
        number[v] = static_cast<int16_t>(own.size());
        own.push_back(Rgb{v, v, v});
      }
    }
    if (!planned(own, &palette, to)) return SourceRead::kOther;
    uint8_t map[256] = {};
    for (int v = 0; v < 256; ++v)
      if (number[v] >= 0) map[v] = *depth > 8 ? static_cast<uint8_t>(number[v]) : to[number[v]];
    if (*depth > 8) palette = own;
    if (!placeRows(data, offset, h.width, h.height, h.width, 8, out, [&](unsigned char* row) {
          for (uint32_t x = 0; x < h.width; ++x) row[x] = map[row[x]];
        }))
      return SourceRead::kNoMemory;
  } else {
    // Colour: above 8 bits the rows as blue, green, red; else 8-bit indices
    // into the image's own colours where there are at most 256.
    const size_t rowBytes = static_cast<size_t>(h.width) * 3;
    ColourNumbers numbers;
    bool few = asked == 0 || asked <= 8;
    for (size_t i = 0; few && i < pixels; ++i) {
      const unsigned char* p = body + 3 * i;
      few = numbers.numberOf(static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2], 256) >= 0;
    }
    if (asked > 8 || (asked == 0 && !few)) {
      *depth = asked == 0 ? 24 : asked;
      if (!placeRows(data, offset, h.width, h.height, rowBytes, 24, out, [&](unsigned char* row) {
            for (size_t i = 0; i < rowBytes; i += 3) {
              const unsigned char r = row[i];
              row[i] = row[i + 2];
              row[i + 2] = r;
            }
          }))
        return SourceRead::kNoMemory;
      *colours = 0;
      return SourceRead::kRead;
    }
    if (!few || !planned(numbers.colours(), &palette, to)) return SourceRead::kOther;
    // Each row's indices written over the start of its own bytes.
    unsigned char* const rgb = data->data() + offset;
    for (size_t i = 0; i < pixels; ++i) {
      const unsigned char* p = rgb + 3 * i;
      rgb[i] = to[numbers.numberOf(static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2], 256)];
    }
    if (!placeRows(data, offset, h.width, h.height, h.width, 8, out, [](unsigned char*) {}))
      return SourceRead::kNoMemory;
  }
  out->setPalette(palette.data(), static_cast<int32_t>(palette.size()));
  *colours = *depth > 8 ? 0 : palette.size();
  return SourceRead::kRead;
}

}  // namespace rastool
