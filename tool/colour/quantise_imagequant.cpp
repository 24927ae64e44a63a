// SPDX-License-Identifier: MIT
// Quantising with libimagequant (the build where it is allowed and found).
#include <fcntl.h>
#include <libimagequant.h>
#include <sys/resource.h>
#include <unistd.h>

#include <memory>
#include <new>
#include <vector>

#include "tool/colour/quantise.h"
#include "tool/platform/failure.h"
#include "tool/platform/threads.h"

// libgomp's, which libimagequant brings in: weak, so that a libimagequant
// built without OpenMP leaves it null.
extern "C" void omp_set_num_threads(int) __attribute__((weak));

namespace rastool {
namespace {

using refhost::Rgb;

// Whether an allocation can fail here, rather than the kernel's OOM killer
// ending the process: under an address-space or data limit (ulimit -v, -d)
// or with strict overcommit. There libimagequant is not used: version 2.17
// writes through a null pointer when the first array of a histogram bucket
// cannot be had (no check on that one allocation; a SIGSEGV in
// liq_histogram_add_image under ulimit -v of 11 to 27 MB for a 640 x 480
// photo), and libgomp ends the process ("Thread creation failed") when it
// cannot start a thread. Elsewhere Linux refuses only a block larger than
// memory and swap together, and libimagequant's largest block measured
// (random pixels, 1 x 1 to 8192 x 8192) was 55 bytes a pixel of a small
// image, 120 MB at most.
bool memoryLimited() {
  struct rlimit limit;
  for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    if (getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) return true;
  }
  char mode = '0';
  const int fd = open("/proc/sys/vm/overcommit_memory", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    if (read(fd, &mode, 1) != 1) mode = '0';
    (void)close(fd);  // read only: nothing to lose
  }
  return mode == '2';
}

bool limitedHere() {
  static const bool limited = memoryLimited();
  return limited;
}

template <typename T, void (*destroy)(T*)>
struct Destroy {
  void operator()(T* object) const { destroy(object); }
};
using Attr = std::unique_ptr<liq_attr, Destroy<liq_attr, liq_attr_destroy>>;
using Input = std::unique_ptr<liq_image, Destroy<liq_image, liq_image_destroy>>;
using Result = std::unique_ptr<liq_result, Destroy<liq_result, liq_result_destroy>>;

bool liqFailed(liq_error error, std::string* why) {
  return failWith(why, error == LIQ_OUT_OF_MEMORY
                           ? "not enough memory to quantise"
                           : "libimagequant could not quantise the image (error " +
                                 std::to_string(static_cast<int>(error)) + ")");
}

bool quantiseWithLiq(const Image& image, int colours, IndexedImage* out, std::string* why) {
  std::vector<unsigned char> rgba(image.pixels.size() * 4);
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    rgba[4 * i] = image.pixels[i].r;
    rgba[4 * i + 1] = image.pixels[i].g;
    rgba[4 * i + 2] = image.pixels[i].b;
    rgba[4 * i + 3] = 255;
  }
  // With valid arguments (the image has more colours than `colours`, so at
  // least 3 pixels) creating fails only for want of memory.
  const Attr attr(liq_attr_create());
  if (attr == nullptr) return liqFailed(LIQ_OUT_OF_MEMORY, why);
  liq_error error = liq_set_max_colors(attr.get(), colours);
  if (error != LIQ_OK) return liqFailed(error, why);
  const Input input(liq_image_create_rgba(attr.get(), rgba.data(), image.width, image.height, 0));
  if (input == nullptr) return liqFailed(LIQ_OUT_OF_MEMORY, why);
  liq_result* quantised = nullptr;
  error = liq_image_quantize(input.get(), attr.get(), &quantised);
  const Result result(quantised);
  if (error != LIQ_OK) return liqFailed(error, why);
  (void)liq_set_dithering_level(result.get(), 1.0f);  // 1.0 is in range: it cannot fail
  out->indices.assign(image.pixels.size(), 0);
  error =
      liq_write_remapped_image(result.get(), input.get(), out->indices.data(), out->indices.size());
  if (error != LIQ_OK) return liqFailed(error, why);
  const liq_palette* palette = liq_get_palette(result.get());
  out->palette.clear();
  for (unsigned i = 0; i < palette->count; ++i) {
    out->palette.push_back(
        Rgb{palette->entries[i].r, palette->entries[i].g, palette->entries[i].b});
  }
  return true;
}

}  // namespace

bool quantise(const Image& image, int colours, IndexedImage* out, std::string* why) {
  if (limitedHere()) return medianCut(image, colours, out, why);
  // libimagequant's OpenMP threads: this one and up to 3 more of the CPUs no
  // thread of ours holds (none in a batch that holds them all). Left to
  // itself libgomp starts one a CPU, in a batch for every worker at once; a
  // 2048 x 1536 photo (encode -d 8, 15 CPUs, a busy machine) took 1.67 s on
  // 1 thread, 1.2 s on 4, 1.15 s on 8 and 1.1 to 2.4 s on 15 at 3 to 10
  // times the CPU time of 4.
  struct Taken {
    int threads;
    ~Taken() { returnThreads(threads); }
  } const taken{takeSpareThreads(3)};
  if (omp_set_num_threads != nullptr) omp_set_num_threads(1 + taken.threads);
  try {
    return quantiseWithLiq(image, colours, out, why);
  } catch (const std::bad_alloc&) {
    return failWith(why, "not enough memory to quantise");
  }
}

const char* quantiserName() {
  return limitedHere() ? "built-in median cut, as memory is limited" : "libimagequant";
}

}  // namespace rastool
