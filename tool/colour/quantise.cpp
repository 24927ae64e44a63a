/*
 * Turns an image into a palette and one index per pixel for a file of 8 bits or fewer, and settles
 * the depth when none was asked for. reduceForDepth first tries to number the image's own colours;
 * if they fit the depth they are kept and put in order, otherwise 1 bit is dithered and other
 * depths go to quantise. planOwnColours makes the same arrangement from a colour list alone,
 * without touching pixels. A build switch selects libimagequant or the median cut here, which
 * works from a histogram and then maps each pixel to its nearest palette entry.
 */
#include "tool/colour/quantise.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "refhost/colour.h"

#if defined(RASFLT_HAVE_IMAGEQUANT)
#include <libimagequant.h>
#endif

namespace rastool {
namespace {

using refhost::Rgb;

#if !defined(RASFLT_HAVE_IMAGEQUANT)
struct Entry {
  Rgb colour;
  uint32_t count;
};

// Median cut over the histogram: split the box with the widest channel
// range at its pixel-weighted median until there are enough boxes.
std::vector<Rgb> medianCut(std::vector<Entry> entries, int colours) {
  // A half-open range of entries. The boxes together cover every entry once, and sorting inside
  // one leaves the others intact.
  struct Box {
    size_t begin, end;
  };
  std::vector<Box> boxes{{0, entries.size()}};
  const auto channel = [](const Rgb& c, int k) { return k == 0 ? c.r : k == 1 ? c.g : c.b; };
  while (static_cast<int>(boxes.size()) < colours) {
    // The range starts at 0 and only a wider one replaces it, so a box whose colours are all equal
    // is never picked, and the earliest box and channel win a tie.
    int bestBox = -1, bestChannel = 0, bestRange = 0;
    for (size_t b = 0; b < boxes.size(); ++b) {
      if (boxes[b].end - boxes[b].begin < 2) continue;
      for (int k = 0; k < 3; ++k) {
        int lo = 255, hi = 0;
        for (size_t i = boxes[b].begin; i < boxes[b].end; ++i) {
          lo = std::min<int>(lo, channel(entries[i].colour, k));
          hi = std::max<int>(hi, channel(entries[i].colour, k));
        }
        if (hi - lo > bestRange) {
          bestRange = hi - lo;
          bestBox = static_cast<int>(b);
          bestChannel = k;
        }
      }
    }
    // No box holds two different colours any more, so the palette ends up smaller than asked for.
    if (bestBox < 0) break;
    Box box = boxes[bestBox];
    std::sort(entries.begin() + box.begin, entries.begin() + box.end,
              [&](const Entry& a, const Entry& b) {
                return channel(a.colour, bestChannel) < channel(b.colour, bestChannel);
              });
    uint64_t total = 0;
    for (size_t i = box.begin; i < box.end; ++i) total += entries[i].count;
    uint64_t running = 0;
    size_t split = box.begin + 1;
    // Stopping before the last entry keeps both halves non-empty. With counts 5, 1, 1, 1 the total
    // is 8 and the first entry already reaches half, so it gets a box alone; with 1, 1, 6 half is
    // never reached in the loop and the split falls before the last entry.
    for (size_t i = box.begin; i < box.end - 1; ++i) {
      running += entries[i].count;
      split = i + 1;
      if (2 * running >= total) break;
    }
    boxes[bestBox] = Box{box.begin, split};
    boxes.push_back(Box{split, box.end});
  }
  std::vector<Rgb> palette;
  for (const Box& box : boxes) {
    uint64_t r = 0, g = 0, b = 0, n = 0;
    for (size_t i = box.begin; i < box.end; ++i) {
      r += static_cast<uint64_t>(entries[i].colour.r) * entries[i].count;
      g += static_cast<uint64_t>(entries[i].colour.g) * entries[i].count;
      b += static_cast<uint64_t>(entries[i].colour.b) * entries[i].count;
      n += entries[i].count;
    }
    // Only an empty histogram gets here with no pixels; skipping its box avoids a division by
    // zero.
    if (n == 0) continue;
    // The mean weighted by pixels, rounded to nearest by adding n / 2: one pixel of 10 and one of
    // 13 give (23 + 1) / 2 = 12.
    palette.push_back(Rgb{static_cast<uint8_t>((r + n / 2) / n),
                          static_cast<uint8_t>((g + n / 2) / n),
                          static_cast<uint8_t>((b + n / 2) / n)});
  }
  return palette;
}
#endif

// True when every colour of `image` is pure black or pure white.
bool isBlackAndWhite(const IndexedImage& image) {
  // An empty palette passes as well, so an image without pixels counts as black and white.
  for (const Rgb& c : image.palette) {
    if (c != Rgb{0, 0, 0} && c != Rgb{255, 255, 255}) return false;
  }
  return true;
}

// Puts a black-and-white image in the layout of a 1-bit file without a
// colour map: palette white then black, so index 1 is black.
void makeBilevel(IndexedImage* image) {
  // Map each old index to its new one: white 0, black 1.
  uint8_t to[256] = {};
  for (size_t i = 0; i < image->palette.size(); ++i)
    to[i] = image->palette[i] == Rgb{0, 0, 0} ? 1 : 0;
  // The indices are translated while `to` still describes the old palette. An all-black image goes
  // from index 0 to 1, and the palette has two entries even then.
  for (uint8_t& i : image->indices) i = to[i];
  image->palette = {Rgb{255, 255, 255}, Rgb{0, 0, 0}};
}

// Arranges an image's own colours (at most 2 to the *depth, or black and
// white) for a file of `depth` <= 8 bits: black and white as a 1-bit file
// without a colour map has them; two colours at 1 bit the lighter first, as
// index 0 is white in such a file.
void arrangeOwnColours(int32_t depth, bool blackAndWhite, IndexedImage* image) {
  if (depth == 1 && blackAndWhite) {
    makeBilevel(image);
  } else if (depth == 1 && image->palette.size() == 2 &&
             refhost::luminanceMilli(image->palette[0]) <
                 refhost::luminanceMilli(image->palette[1])) {
    // Palette and indices must be swapped together, or the two colours would trade places in the
    // picture.
    std::swap(image->palette[0], image->palette[1]);
    for (uint8_t& i : image->indices) i = static_cast<uint8_t>(1 - i);
  }
}

// The depth every common reader opens (see reduceForDepth).
int32_t defaultDepth(bool fewColours, bool blackAndWhite) {
  // Tested first, because a black-and-white image has few colours too and would otherwise get 8
  // bits.
  if (blackAndWhite) return 1;
  return fewColours ? 8 : 24;
}

}  // namespace

ColourNumbers::ColourNumbers() {
  for (uint32_t& k : keys_) k = kEmpty;
}

// Numbers the image's colours in order of first appearance, giving up at the first one beyond
// `limit`. The cap of 256 keeps every number within a byte.
bool exactPalette(const Image& image, size_t limit, IndexedImage* out) {
  ColourNumbers numbers;
  const size_t cap = limit < 256 ? limit : 256;
  out->indices.assign(image.pixels.size(), 0);
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    const int32_t n = numbers.numberOf(refhost::colourKey(image.pixels[i]), cap);
    // The palette is emptied but the indices stay partly filled, so a caller that goes on must
    // rebuild both.
    if (n < 0) return out->palette.clear(), false;
    out->indices[i] = static_cast<uint8_t>(n);
  }
  out->palette = numbers.colours();
  return true;
}

void ditherBilevel(const Image& image, IndexedImage* out) {
  const size_t w = static_cast<size_t>(image.width);
  out->palette = {Rgb{255, 255, 255}, Rgb{0, 0, 0}};
  out->indices.assign(image.pixels.size(), 0);
  // Errors in sixteenths, for this row and the next.
  std::vector<int32_t> current(w + 2, 0), next(w + 2, 0);
  for (int32_t y = 0; y < image.height; ++y) {
    std::fill(next.begin(), next.end(), 0);
    for (size_t x = 0; x < w; ++x) {
      const Rgb c = image.pixels[static_cast<size_t>(y) * w + x];
      const int32_t grey = refhost::luminance(c);
      // Grey 200 turns white with error -55, which passes -385 / 16 = -24 to the right; a grey of
      // 140 there becomes 116 and turns black.
      const int32_t want = grey + current[x + 1] / 16;
      const int32_t got = want < 128 ? 0 : 255;
      out->indices[static_cast<size_t>(y) * w + x] = got == 0 ? 1 : 0;
      const int32_t error = want - got;
      current[x + 2] += error * 7;
      next[x] += error * 3;
      next[x + 1] += error * 5;
      next[x + 2] += error * 1;
    }
    // The errors gathered for the row below become the current ones; the old row is cleared at the
    // top of the loop.
    current.swap(next);
  }
}

bool quantise(const Image& image, int colours, IndexedImage* out, std::string* why) {
  if (exactPalette(image, static_cast<size_t>(colours), out)) return true;
#if defined(RASFLT_HAVE_IMAGEQUANT)
  // libimagequant reads this buffer in place, so it has to outlive the liq_image made from it.
  std::vector<unsigned char> rgba;
  rgba.reserve(image.pixels.size() * 4);
  for (const Rgb& c : image.pixels) {
    rgba.push_back(c.r);
    rgba.push_back(c.g);
    rgba.push_back(c.b);
    rgba.push_back(255);
  }
  liq_attr* attr = liq_attr_create();
  if (attr == nullptr) return *why = "not enough memory to quantise", false;
  bool ok = false;
  if (liq_set_max_colors(attr, colours) == LIQ_OK) {
    liq_image* input = liq_image_create_rgba(attr, rgba.data(), image.width, image.height, 0);
    liq_result* result = nullptr;
    if (input != nullptr && liq_image_quantize(input, attr, &result) == LIQ_OK) {
      (void)liq_set_dithering_level(result, 1.0f);  // 1.0 is in range: it cannot fail
      out->indices.assign(image.pixels.size(), 0);
      if (liq_write_remapped_image(result, input, out->indices.data(), out->indices.size()) ==
          LIQ_OK) {
        // Read after the remapping, which can still refine the palette; taken earlier, it might
        // not match the indices.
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
#else
  (void)why;
  // Pixels per distinct colour. The key packs red, green and blue from the high byte down, as the
  // shifts below undo.
  std::unordered_map<uint32_t, uint32_t> histogram;
  for (const Rgb& c : image.pixels) ++histogram[refhost::colourKey(c)];
  std::vector<Entry> entries;
  entries.reserve(histogram.size());
  for (const auto& h : histogram) {
    entries.push_back(Entry{Rgb{static_cast<uint8_t>(h.first >> 16),
                                static_cast<uint8_t>(h.first >> 8), static_cast<uint8_t>(h.first)},
                            h.second});
  }
  out->palette = medianCut(entries, colours);
  // Remembers the answer for each distinct colour, so the palette is searched once per colour and
  // not once per pixel.
  std::unordered_map<uint32_t, uint8_t> nearest;
  out->indices.assign(image.pixels.size(), 0);
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    const Rgb c = image.pixels[i];
    auto found = nearest.find(refhost::colourKey(c));
    if (found == nearest.end()) {
      const uint32_t best = refhost::nearestIndex(out->palette.data(), out->palette.size(), c);
      found = nearest.emplace(refhost::colourKey(c), static_cast<uint8_t>(best)).first;
    }
    out->indices[i] = found->second;
  }
  return true;
#endif
}

// Needs at most 256 colours, as `to` and the byte indices hold no more. It returns false, with
// *palette and `to` untouched, when the colours do not fit the depth: five colours at 1 bit, for
// example.
bool planOwnColours(const std::vector<Rgb>& colours, int32_t* depth, std::vector<Rgb>* palette,
                    uint8_t to[256]) {
  IndexedImage own;
  own.palette = colours;
  own.indices.resize(colours.size());
  for (size_t i = 0; i < colours.size(); ++i) own.indices[i] = static_cast<uint8_t>(i);
  const bool blackAndWhite = isBlackAndWhite(own);
  if (*depth == 0) *depth = defaultDepth(true, blackAndWhite);
  if (*depth <= 8 && !(*depth == 1 && blackAndWhite) && colours.size() > (size_t{1} << *depth))
    return false;
  if (*depth <= 8) arrangeOwnColours(*depth, blackAndWhite, &own);
  *palette = own.palette;
  for (size_t i = 0; i < colours.size(); ++i) to[i] = own.indices[i];
  return true;
}

bool reduceForDepth(const Image& image, int32_t* depth, IndexedImage* out, std::string* why) {
  // Run before the depth is known, since the default depends on the count of colours.
  const bool fewColours = exactPalette(image, 256, out);
  const bool blackAndWhite = fewColours && isBlackAndWhite(*out);
  if (*depth == 0) *depth = defaultDepth(fewColours, blackAndWhite);
  // Above 8 bits nothing is reduced; the palette is empty if the image has more than 256 colours.
  if (*depth > 8) return true;
  // 4 bits allow 16 colours, 8 bits 256.
  const size_t cap = size_t{1} << *depth;
  if (!(*depth == 1 && blackAndWhite) && (!fewColours || out->palette.size() > cap)) {
    if (*depth == 1) {
      ditherBilevel(image, out);
    } else if (!quantise(image, static_cast<int>(cap), out, why)) {
      return false;
    }
    return true;
  }
  arrangeOwnColours(*depth, blackAndWhite, out);
  return true;
}

// Follows the same build switch as quantise, so the name matches the code that runs.
const char* quantiserName() {
#if defined(RASFLT_HAVE_IMAGEQUANT)
  return "libimagequant";
#else
  return "built-in median cut";
#endif
}

}  // namespace rastool
