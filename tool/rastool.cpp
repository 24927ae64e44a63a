// rastool: converts and inspects Sun raster files through the filter module,
// exactly as an imaging host does.
#include <stdio.h>
#include <string.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include "refhost/bitmap.h"
#include "refhost/diagnose.h"
#include "refhost/load.h"
#include "refhost/module.h"
#include "refhost/save.h"
#include "tool/atomic_file.h"
#include "tool/image_io.h"
#include "tool/quantise.h"

namespace {

using refhost::Rgb;

const char kUsage[] =
    "usage: rastool info [--json] FILE...\n"
    "       rastool decode [--format FORMAT] IN.ras OUT\n"
    "       rastool encode [--depth 1|4|8|24|32] [--rle] IN OUT.ras\n"
    "       rastool --help | --version\n";

void printHelp() {
  fputs(kUsage, stdout);
  printf(
      "\n"
      "Converts Sun raster files through the rasflt filter module (found in\n"
      "RASFLT_MODULE, or beside this program).\n"
      "\n"
      "  info     one line per file: size, depth, compression (--json: a JSON array)\n"
      "  decode   writes IN.ras as %s PBM, PGM, PPM, PNM or PAM, by OUT's extension\n"
      "           or --format; OUT '-' writes to standard output (needs --format)\n"
      "  encode   reads a %sPNM or PAM image (IN '-' reads standard input) and\n"
      "           writes a raster file. Without --depth: 1 bit for an image that\n"
      "           is only black and white, 8 bits for up to 256 colours, else 24,\n"
      "           the depths that every common reader opens. With fewer colours\n"
      "           than the image has, it quantises (%s), and for 1 bit it\n"
      "           dithers to black and white. --rle writes a byte-encoded (type 2)\n"
      "           file.\n"
      "\n"
      "Other readers: netpbm and ImageMagick cannot open 4-bit files (--depth 4);\n"
      "ImageMagick reads the pad byte of 32-bit pixels as alpha, and the colours\n"
      "of 24- and 32-bit byte-encoded (--rle) files in the wrong order.\n"
      "\n"
      "The output appears only when the conversion succeeded; an existing file\n"
      "is replaced whole or left alone.\n"
      "Exit status: 0 success, 1 a file could not be converted, 2 usage.\n",
      rastool::havePng() ? "PNG," : "(PNG is not in this build)", rastool::havePng() ? "PNG, " : "",
      rastool::quantiserName());
#if defined(_WIN32)
  printf("This Windows build has no PNG support and quantises with its own median cut.\n");
#endif
}

int usage(const char* problem) {
  if (problem != nullptr) fprintf(stderr, "rastool: %s\n", problem);
  fputs(kUsage, stderr);
  return 2;
}

void fail(const std::string& name, const std::string& what) {
  fprintf(stderr, "rastool: %s: %s\n", name.c_str(), what.c_str());
}

std::string jsonString(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escape[8];
      snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// ---- info ---------------------------------------------------------------

int info(const refhost::Module& module, const std::vector<std::string>& files, bool json) {
  int failures = 0;
  if (json) printf("[");
  for (size_t i = 0; i < files.size(); ++i) {
    const char* name = files[i].c_str();
    const refhost::FileFacts facts = refhost::readFileFacts(name);
    FltFormatInfo format;
    memset(&format, 0, sizeof format);
    const int32_t status = facts.opened ? refhost::probeFile(module, name, &format) : FLT_ERR_OPEN;
    if (json) printf("%s\n  {\"file\": %s", i == 0 ? "" : ",", jsonString(files[i]).c_str());
    if (status != FLT_SUCCESS) {
      const std::string why = refhost::describeFailure(status, facts, nullptr);
      fail(files[i], why);
      if (json) printf(", \"error\": %s}", jsonString(why).c_str());
      ++failures;
      continue;
    }
    if (json) {
      printf(
          ", \"width\": %d, \"height\": %d, \"bitsPerPixel\": %d, \"imageSize\": %u, "
          "\"compression\": %s, \"type\": %u, \"mapType\": %u, \"mapLength\": %u}",
          format.width, format.height, format.bitsPerPixel, format.imageSize,
          jsonString(format.compressionName).c_str(), facts.type, facts.mapType, facts.mapLength);
    } else {
      printf("%s: %d x %d, %d bits per pixel, image size %u bytes, compression %s\n", name,
             format.width, format.height, format.bitsPerPixel, format.imageSize,
             format.compressionName);
    }
  }
  if (json) printf("%s]\n", files.empty() ? "" : "\n");
  return failures == 0 ? 0 : 1;
}

// ---- decode -------------------------------------------------------------

int decode(const refhost::Module& module, const std::string& in, const std::string& out,
           rastool::OutputFormat format) {
  const refhost::FileFacts facts = refhost::readFileFacts(in.c_str());
  if (!facts.opened) return fail(in, "cannot open the file"), 1;
  FltFormatInfo probed;
  memset(&probed, 0, sizeof probed);
  int32_t status = refhost::probeFile(module, in.c_str(), &probed);
  if (status != FLT_SUCCESS) return fail(in, refhost::describeFailure(status, facts, nullptr)), 1;
  // The loader trusts the pixel data: a file that ends early would give rows
  // of whatever no read supplied. Say so before anything is written.
  const std::string missing = refhost::checkPixelData(in.c_str(), facts, probed);
  if (!missing.empty()) return fail(in, missing), 1;
  const bool toStdout = out == "-";
  rastool::AtomicOutput atomic;
  FILE* file = stdout;
  std::string why;
  if (toStdout) {
#if defined(_WIN32)
    _setmode(_fileno(stdout), _O_BINARY);
#endif
  } else {
    if (!atomic.begin(out, &why)) return fail(out, why), 1;
    file = fopen(atomic.temporaryPath().c_str(), "wb");
    if (file == nullptr) return fail(out, "cannot create the file"), 1;
  }
  std::unique_ptr<rastool::ImageWriter> writer = rastool::makeWriter(format, file);
  bool ok = false;
  if (writer == nullptr) {
    fail(out, "PNG is not supported in this build (PNM and PAM only)");
  } else {
    status = refhost::loadFile(module, in.c_str(), probed, writer.get());
    if (status == refhost::kStoppedByHost) {
      fail(writer->error().empty() ? in : out,
           writer->error().empty() ? "conversion stopped" : writer->error());
    } else if (status != FLT_SUCCESS) {
      fail(in, refhost::describeFailure(status, facts, &probed));
    } else if (!writer->finish()) {
      fail(out, writer->error().empty() ? std::string("cannot write the output") : writer->error());
    } else {
      ok = true;
    }
  }
  writer.reset();
  if (!toStdout) {
    if (fclose(file) != 0 && ok) {
      fail(out, "cannot write the output");
      ok = false;
    }
    if (ok && !atomic.commit(&why)) {
      fail(out, why);
      ok = false;
    }
  }
  return ok ? 0 : 1;
}

// ---- encode -------------------------------------------------------------

bool readInput(const std::string& in, std::vector<unsigned char>* data) {
  FILE* f = stdin;
  if (in != "-") {
    f = fopen(in.c_str(), "rb");
    if (f == nullptr) return false;
  } else {
#if defined(_WIN32)
    _setmode(_fileno(stdin), _O_BINARY);
#endif
  }
  unsigned char buffer[65536];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, f)) > 0)
    data->insert(data->end(), buffer, buffer + got);
  const bool ok = !ferror(f);
  if (f != stdin) fclose(f);
  return ok;
}

int encode(const refhost::Module& module, const std::string& in, const std::string& out,
           int32_t depth, bool rle) {
  std::vector<unsigned char> data;
  const std::string inName = in == "-" ? "standard input" : in;
  if (!readInput(in, &data)) return fail(inName, "cannot read the file"), 1;
  rastool::Image image;
  std::string why;
  if (!rastool::readImage(data, &image, &why)) return fail(inName, why), 1;
  data.clear();

  rastool::IndexedImage indexed;
  if (!rastool::reduceForDepth(image, &depth, &indexed, &why)) return fail(inName, why), 1;
  refhost::Bitmap source;
  if (depth <= 8) {
    if (!source.create(image.width, image.height, 8)) return fail(inName, "image too large"), 1;
    source.setPalette(indexed.palette.data(), static_cast<int32_t>(indexed.palette.size()));
    for (int32_t y = 0; y < image.height; ++y) {
      memcpy(source.row(y), indexed.indices.data() + static_cast<size_t>(y) * image.width,
             static_cast<size_t>(image.width));
    }
  } else {
    if (!source.create(image.width, image.height, 24)) return fail(inName, "image too large"), 1;
    for (int32_t y = 0; y < image.height; ++y) {
      unsigned char* row = source.row(y);
      for (int32_t x = 0; x < image.width; ++x) {
        refhost::setDirectAt(row, 24, x, image.pixels[static_cast<size_t>(y) * image.width + x]);
      }
    }
  }
  image.pixels.clear();

  rastool::AtomicOutput atomic;
  if (!atomic.begin(out, &why)) return fail(out, why), 1;
  const int32_t status =
      refhost::saveBitmap(module, atomic.temporaryPath().c_str(), &source, depth, rle);
  if (status != FLT_SUCCESS) return fail(out, refhost::describeSaveFailure(status, depth)), 1;
  if (!atomic.commit(&why)) return fail(out, why), 1;
  return 0;
}

// ---- command line -------------------------------------------------------

// The command line, parsed.
struct Options {
  std::string command;  // info, decode or encode
  bool help = false;
  bool version = false;
  bool json = false;  // info --json
  bool rle = false;   // encode --rle
  int32_t depth = 0;  // encode --depth; 0: the default choice
  rastool::OutputFormat format = rastool::OutputFormat::kUnknown;  // decode
  std::vector<std::string> operands;
};

// Parses argv into *options. Returns -1 when the command can run, else the
// exit status (2 after a usage message).
int parseOptions(int argc, char** argv, Options* options) {
  if (argc < 2) return usage(nullptr);
  const std::string command = argv[1];
  if (command == "--help" || command == "-h" || command == "help") {
    options->help = true;
    return -1;
  }
  if (command == "--version") {
    options->version = true;
    return -1;
  }
  if (command != "info" && command != "decode" && command != "encode") {
    return usage(("unknown command " + command).c_str());
  }
  options->command = command;
  std::string formatWord;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      options->help = true;
      return -1;
    }
    if (a == "--json" && command == "info") {
      options->json = true;
    } else if (a == "--rle" && command == "encode") {
      options->rle = true;
    } else if ((a == "--depth" && command == "encode") ||
               (a == "--format" && command == "decode")) {
      if (i + 1 >= argc) return usage((a + " needs a value").c_str());
      const std::string value = argv[++i];
      if (a == "--format") {
        formatWord = value;
        if (rastool::formatFromWord(value) == rastool::OutputFormat::kUnknown) {
          return usage(("unknown format " + value + " (png, pbm, pgm, ppm, pnm or pam)").c_str());
        }
      } else {
        if (value != "1" && value != "4" && value != "8" && value != "24" && value != "32") {
          return usage(("unsupported --depth " + value + " (1, 4, 8, 24 or 32)").c_str());
        }
        options->depth = static_cast<int32_t>(strtol(value.c_str(), nullptr, 10));
      }
    } else if (a.size() > 1 && a[0] == '-') {
      return usage(("unknown option " + a + " for " + command).c_str());
    } else {
      options->operands.push_back(a);
    }
  }
  const std::vector<std::string>& operands = options->operands;
  if (command == "info") {
    if (operands.empty()) return usage("info needs at least one file");
    return -1;
  }
  if (operands.size() != 2) return usage((command + " needs an input and an output").c_str());
  if (command == "decode") {
    options->format = !formatWord.empty() ? rastool::formatFromWord(formatWord)
                                          : rastool::formatFromName(operands[1]);
    if (options->format == rastool::OutputFormat::kUnknown) {
      return usage(
          operands[1] == "-"
              ? "decode to standard output needs --format"
              : ("cannot tell the output format from " + operands[1] + "; use --format").c_str());
    }
    if (operands[0] == "-") return usage("decode reads a file, not standard input");
  } else if (operands[1] == "-") {
    return usage("encode writes a file, not standard output");
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  const int parsed = parseOptions(argc, argv, &options);
  if (parsed >= 0) return parsed;
  if (options.help) {
    printHelp();
    return 0;
  }
  if (options.version) {
    printf("rastool %s (%s%s)\n", RASFLT_VERSION, rastool::havePng() ? "PNG, " : "no PNG, ",
           rastool::quantiserName());
    return 0;
  }
  refhost::Module module;
  std::string error;
  if (!refhost::openModule(&module, &error)) {
    fprintf(stderr, "rastool: %s\n", error.c_str());
    return 1;
  }
  const std::vector<std::string>& operands = options.operands;
  int status = 1;
  try {
    if (options.command == "info") {
      status = info(module, operands, options.json);
    } else if (options.command == "decode") {
      status = decode(module, operands[0], operands[1], options.format);
    } else {
      status = encode(module, operands[0], operands[1], options.depth, options.rle);
    }
  } catch (const std::bad_alloc&) {
    fail(operands[0], "not enough memory for the image");
  }
  refhost::closeModule(&module);
  return status;
}
