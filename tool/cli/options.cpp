#include "tool/cli/options.h"

#include <errno.h>
#include <getopt.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tool/colour/quantise.h"

namespace rastool {
namespace {

const char kUsage[] =
    "Usage: rastool info [--json] [--map] FILE...\n"
    "  or:  rastool check [--json] FILE...\n"
    "  or:  rastool decode [-f FORMAT] [--pad=PLACE] [--partial] IN.ras OUT\n"
    "  or:  rastool decode -o DIR [-f FORMAT] [-j N] FILE...\n"
    "  or:  rastool encode [-d DEPTH] [--rle] [-v] IN OUT.ras\n"
    "  or:  rastool encode -o DIR [-d DEPTH] [--rle] [-j N] FILE...\n"
    "  or:  rastool --help | --version\n";

// Each option, and the commands it belongs to.
enum : int { kJson = 1000, kMap, kRle, kHelp, kVersion, kPngLevel, kMaxPixels, kPad, kPartial };
constexpr unsigned kForInfo = 1u << static_cast<int>(Command::kInfo);
constexpr unsigned kForCheck = 1u << static_cast<int>(Command::kCheck);
constexpr unsigned kForDecode = 1u << static_cast<int>(Command::kDecode);
constexpr unsigned kForEncode = 1u << static_cast<int>(Command::kEncode);
constexpr unsigned kForAll = kForInfo | kForCheck | kForDecode | kForEncode;

struct OptionUse {
  int code;
  const char* name;
  unsigned commands;
};

constexpr OptionUse kUses[] = {
    {'f', "--format", kForDecode},
    {'d', "--depth", kForEncode},
    {'o', "--output-dir", kForDecode | kForEncode},
    {'j', "--jobs", kForDecode | kForEncode},
    {'q', "--quiet", kForAll},
    {'v', "--verbose", kForAll},
    {kRle, "--rle", kForEncode},
    {kJson, "--json", kForInfo | kForCheck},
    {kMap, "--map", kForInfo},
    {kHelp, "--help", kForAll},
    {kVersion, "--version", kForAll},
    {kPngLevel, "--png-level", kForDecode},
    {kMaxPixels, "--max-pixels", kForEncode},
    {kPad, "--pad", kForDecode},
    {kPartial, "--partial", kForDecode},
};

const option kLongOptions[] = {
    {"format", required_argument, nullptr, 'f'},
    {"depth", required_argument, nullptr, 'd'},
    {"output-dir", required_argument, nullptr, 'o'},
    {"jobs", required_argument, nullptr, 'j'},
    {"quiet", no_argument, nullptr, 'q'},
    {"verbose", no_argument, nullptr, 'v'},
    {"rle", no_argument, nullptr, kRle},
    {"json", no_argument, nullptr, kJson},
    {"map", no_argument, nullptr, kMap},
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {"png-level", required_argument, nullptr, kPngLevel},
    {"max-pixels", required_argument, nullptr, kMaxPixels},
    {"pad", required_argument, nullptr, kPad},
    {"partial", no_argument, nullptr, kPartial},
    {nullptr, 0, nullptr, 0},
};

int usage(const std::string& problem) {
  if (!problem.empty()) fprintf(stderr, "rastool: %s\n", problem.c_str());
  fputs(kUsage, stderr);
  fputs("Try 'rastool --help' for more information.\n", stderr);
  return 2;
}

Command commandNamed(const std::string& word) {
  if (word == "info") return Command::kInfo;
  if (word == "check") return Command::kCheck;
  if (word == "decode") return Command::kDecode;
  if (word == "encode") return Command::kEncode;
  return Command::kNone;
}

const char* commandName(Command command) {
  switch (command) {
    case Command::kInfo: return "info";
    case Command::kCheck: return "check";
    case Command::kDecode: return "decode";
    case Command::kEncode: return "encode";
    default: return "rastool";
  }
}

// A whole decimal number from `low` to `high`, nothing else.
bool wholeNumber(const char* text, long low, long high, long* value) {
  if (text[0] < '0' || text[0] > '9') return false;
  char* end = nullptr;
  errno = 0;
  const long v = strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || v < low || v > high) return false;
  *value = v;
  return true;
}

const OptionUse* useOf(int code) {
  for (const OptionUse& use : kUses) {
    if (use.code == code) return &use;
  }
  return nullptr;
}

// Checks the operands against the command. -1 or the usage status.
int checkOperands(Options* options) {
  const std::vector<std::string>& operands = options->operands;
  const std::string command = commandName(options->command);
  if (options->command == Command::kInfo || options->command == Command::kCheck) {
    if (operands.empty()) return usage(command + " needs at least one file");
    return -1;
  }
  if (!options->outputDir.empty()) {
    if (operands.empty()) return usage(command + " -o DIR needs at least one file");
    for (const std::string& operand : operands) {
      if (operand == "-") return usage(command + " -o DIR converts files, not standard input");
    }
    if (options->command == Command::kDecode && options->format == OutputFormat::kUnknown) {
      options->format = OutputFormat::kPng;
    }
    return -1;
  }
  if (operands.size() != 2) {
    return usage(command + " needs an input and an output (or -o DIR and files)");
  }
  if (options->command == Command::kDecode && options->format == OutputFormat::kUnknown) {
    options->format = formatFromName(operands[1]);
    if (options->format == OutputFormat::kUnknown) {
      return usage(operands[1] == "-"
                       ? "decode to standard output needs --format"
                       : "cannot tell the output format from " + operands[1] + "; use --format");
    }
  }
  return -1;
}

}  // namespace

int parseOptions(int argc, char** argv, Options* options) {
  if (argc < 2) return usage("");
  const std::string first = argv[1];
  if (first == "--help" || first == "-h" || first == "help") {
    options->help = true;
    return -1;
  }
  if (first == "--version") {
    options->version = true;
    return -1;
  }
  options->command = commandNamed(first);
  if (options->command == Command::kNone) {
    return usage(first[0] == '-' ? "a command comes first (info, check, decode or encode)"
                                 : "unknown command " + first);
  }
  const std::string command = first;
  const unsigned mine = 1u << static_cast<int>(options->command);
  // getopt_long sees the command as its program name, so options may come
  // before or after the file names, and "--" ends them.
  char** args = argv + 1;
  const int count = argc - 1;
  opterr = 0;
  optind = 1;
  int code;
  while ((code = getopt_long(count, args, ":f:d:o:j:qvh", kLongOptions, nullptr)) != -1) {
    const std::string given = args[optind - 1];
    if (code == '?') {
      return usage(optopt != 0 ? std::string("unknown option -") + static_cast<char>(optopt)
                               : "unknown option " + given.substr(0, given.find('=')));
    }
    if (code == ':') {
      const OptionUse* use = useOf(optopt);
      return usage(std::string(use != nullptr ? use->name : given.c_str()) + " needs a value");
    }
    if (code == 'h') code = kHelp;
    const OptionUse* use = useOf(code);
    if (use == nullptr) return usage("unknown option " + given);
    if ((use->commands & mine) == 0) {
      return usage("unknown option " + std::string(use->name) + " for " + command);
    }
    const std::string value = optarg != nullptr ? optarg : "";
    long number = 0;
    switch (code) {
      case 'f':
        options->format = formatFromWord(value);
        if (options->format == OutputFormat::kUnknown) {
          return usage("unknown format " + value + " (png, pbm, pgm, ppm, pnm or pam)");
        }
        break;
      case 'd':
        if (value != "1" && value != "4" && value != "8" && value != "24" && value != "32") {
          return usage("unsupported --depth " + value + " (1, 4, 8, 24 or 32)");
        }
        options->depth = static_cast<int32_t>(strtol(value.c_str(), nullptr, 10));
        break;
      case 'o':
        if (value.empty()) return usage("--output-dir needs a folder");
        options->outputDir = value;
        break;
      case 'j':
        if (!wholeNumber(value.c_str(), 1, 1024, &number)) {
          return usage("--jobs takes a number from 1 to 1024, not " + value);
        }
        options->jobs = static_cast<int>(number);
        break;
      case kPngLevel:
        if (!wholeNumber(value.c_str(), 0, 9, &number)) {
          return usage("--png-level takes a number from 0 to 9, not " + value);
        }
        options->pngLevel = static_cast<int>(number);
        break;
      case kMaxPixels: {
        char* end = nullptr;
        errno = 0;
        const unsigned long long n = strtoull(value.c_str(), &end, 10);
        if (value.empty() || value[0] < '0' || value[0] > '9' || *end != '\0' || errno != 0 ||
            n < 1) {
          return usage("--max-pixels takes a number of pixels from 1 up, not " + value);
        }
        options->maxPixels = n;
        break;
      }
      case kPad:
        if (value == "auto") {
          options->pad = refhost::PadPlace::kAuto;
        } else if (value == "first") {
          options->pad = refhost::PadPlace::kFirst;
        } else if (value == "last") {
          options->pad = refhost::PadPlace::kLast;
        } else {
          return usage("--pad takes first, last or auto, not " + value);
        }
        break;
      case kPartial: options->partial = true; break;
      case 'q': options->quiet = true; break;
      case 'v': options->verbose = true; break;
      case kRle: options->rle = true; break;
      case kJson: options->json = true; break;
      case kMap: options->map = true; break;
      case kHelp: options->help = true; return -1;
      case kVersion: options->version = true; return -1;
      default: break;
    }
  }
  for (int i = optind; i < count; ++i) options->operands.push_back(args[i]);
  return checkOperands(options);
}

void printHelp() {
  fputs(kUsage, stdout);
  printf(
      "Converts and inspects Sun raster files through the rasflt filter module\n"
      "(found in RASFLT_MODULE, or beside this program).\n"
      "\n"
      "Commands:\n"
      "  info     one line per file: size, depth, compression and the header's\n"
      "           fields as stored, with warnings for fields the module reads\n"
      "           only in part; for 32 bits, where the pad byte is read\n"
      "  check    reports every way each file departs from the format, one line\n"
      "           a problem; exit status 1 when any file has one\n"
      "  decode   writes a raster file as %sPBM, PGM, PPM, PNM or PAM, by the\n"
      "           output's extension or --format\n"
      "  encode   reads a %sPNM or PAM image and writes a raster file\n"
      "\n"
      "Options:\n"
      "  -f, --format=FORMAT   decode: png, pbm, pgm, ppm, pnm or pam; with -o\n"
      "                        the default is png\n"
      "  -d, --depth=DEPTH     encode: 1, 4, 8, 24 or 32 bits per pixel. Without\n"
      "                        it: 1 for an image that is only black and white,\n"
      "                        8 for up to 256 colours, else 24, the depths that\n"
      "                        every common reader opens. With fewer colours than\n"
      "                        the image has, it quantises (%s), and for\n"
      "                        1 bit it dithers to black and white\n"
      "      --rle             encode: a byte-encoded (type 2) file\n"
      "  -o, --output-dir=DIR  decode, encode: convert each FILE into DIR, keeping\n"
      "                        its stem (.ras for encode, the format's extension\n"
      "                        for decode); one line a failure\n"
      "  -j, --jobs=N          with -o: N conversions at once (default: one a\n"
      "                        core)\n"
      "      --png-level=N     decode: zlib level 0 to 9 of a PNG (default: 6 for\n"
      "                        rows of whole bytes a pixel, 9 below; 9 is the\n"
      "                        smallest file)\n"
      "      --max-pixels=N    encode: refuse images of more pixels (default\n"
      "                        2^28), and those whose conversion would need more\n"
      "                        memory than the machine has\n"
      "      --pad=PLACE       decode: where the pad byte of a 32-bit pixel is:\n"
      "                        first (as the format has it), last (colour bytes\n"
      "                        first, as some writers store them) or auto (the\n"
      "                        default: last when every pixel ends in a zero\n"
      "                        byte and the first bytes differ)\n"
      "      --partial         decode: write what a damaged file holds, the rows\n"
      "                        up to where its data end and zeros from there,\n"
      "                        with a warning naming that row\n"
      "  -q, --quiet           no progress line\n"
      "  -v, --verbose         encode: say the depth, colours and quantiser chosen\n"
      "      --json            info, check: a JSON array, one object a file\n"
      "      --map             info: print the colour map\n"
      "  -h, --help            this text\n"
      "      --version         the version and what this build supports\n"
      "\n"
      "A FILE of '-' is standard input for info, check, decode and encode, and an\n"
      "OUT of '-' standard output. Inputs that are not regular files (pipes,\n"
      "devices) are read once into a private temporary file. A progress line\n"
      "appears on standard error for work that takes over a second, when it is a\n"
      "terminal.\n"
      "\n"
      "Output: never one of the inputs. A new file, or a regular file with one\n"
      "link, is written beside the target and renamed over it only when the\n"
      "conversion succeeded, keeping the old file's mode; a symbolic link is\n"
      "followed. A file with several links, or in a read-only folder, gets its\n"
      "new contents whole or keeps its old ones. Devices and pipes are written in\n"
      "place. An interrupted conversion leaves no temporary file behind.\n"
      "\n"
      "Other readers: netpbm and ImageMagick cannot open 4-bit files (--depth 4);\n"
      "ImageMagick reads the pad byte of 32-bit pixels as alpha, and the colours\n"
      "of 24- and 32-bit byte-encoded (--rle) files in the wrong order.\n"
      "\n"
      "Exit status: 0 success, 1 a file could not be converted (or, for check,\n"
      "has a problem), 2 usage.\n",
      havePng() ? "PNG, " : "", havePng() ? "PNG, " : "", quantiserName());
#if defined(_WIN32)
  printf("This Windows build reads PNG with stb_image and quantises with its own median cut.\n");
#endif
}

}  // namespace rastool
