/*
 * Turns the command line into a filled Options or an exit status, and prints the help text.
 * parseOptions takes argv[1] as the command, walks the rest once from left to right, and only then
 * checks the number of operands and the output format, since these need the whole line. Each
 * refusal goes through usage(), whose result becomes the exit status, so the first problem met is
 * the one reported. Help and version requests also return -1, so a caller has to look at those
 * flags before it runs a command.
 */
#include "tool/options.h"

#include <stdio.h>
#include <stdlib.h>

#include "tool/quantise.h"

namespace rastool {
namespace {

// Shared by printHelp on stdout and usage() on stderr. Both write it with fputs, so a percent sign
// here would come out as it stands.
const char kUsage[] =
    "usage: rastool info [--json] FILE...\n"
    "       rastool decode [--format FORMAT] IN.ras OUT\n"
    "       rastool encode [--depth 1|4|8|24|32] [--rle] IN OUT.ras\n"
    "       rastool --help | --version\n";

}  // namespace

void printHelp() {
  fputs(kUsage, stdout);
  // The three %s take, in order, the PNG word of decode's formats, the PNG word of encode's inputs
  // and the quantiser's name, so the arguments must move along with the text. A literal percent
  // sign has to be doubled here.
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
      havePng() ? "PNG," : "(PNG is not in this build)", havePng() ? "PNG, " : "", quantiserName());
#if defined(_WIN32)
  printf("This Windows build has no PNG support and quantises with its own median cut.\n");
#endif
}

namespace {

// A null problem prints the usage text alone. The result is always 2, so a caller can report and
// return in one statement.
int usage(const char* problem) {
  if (problem != nullptr) fprintf(stderr, "rastool: %s\n", problem);
  fputs(kUsage, stderr);
  return 2;
}

}  // namespace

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
  options->command = command == "info"     ? Command::kInfo
                     : command == "decode" ? Command::kDecode
                                           : Command::kEncode;
  // Stays empty without --format, which later means that the output's name decides. A repeated
  // --format overwrites it, so the last one counts.
  std::string formatWord;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      options->help = true;
      return -1;
    }
    // Options are tied to their command: --json with decode matches none of these branches and
    // ends at the unknown option message.
    if (a == "--json" && command == "info") {
      options->json = true;
    } else if (a == "--rle" && command == "encode") {
      options->rle = true;
    } else if ((a == "--depth" && command == "encode") ||
               (a == "--format" && command == "decode")) {
      if (i + 1 >= argc) return usage((a + " needs a value").c_str());
      // Takes the next argument whatever it looks like: --depth --help is refused as an
      // unsupported depth, not read as a request for help.
      const std::string value = argv[++i];
      if (a == "--format") {
        formatWord = value;
        if (formatFromWord(value) == OutputFormat::kUnknown) {
          return usage(("unknown format " + value + " (png, pbm, pgm, ppm, pnm or pam)").c_str());
        }
      } else {
        if (value != "1" && value != "4" && value != "8" && value != "24" && value != "32") {
          return usage(("unsupported --depth " + value + " (1, 4, 8, 24 or 32)").c_str());
        }
        // Only the five accepted spellings get here, so strtol cannot fail or overflow.
        options->depth = static_cast<int32_t>(strtol(value.c_str(), nullptr, 10));
      }
    } else if (a.size() > 1 && a[0] == '-') {
      // A lone - has size 1 and becomes an operand. A file name with a leading dash has to be
      // given as ./-name, since -- is refused here too.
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
    options->format =
        !formatWord.empty() ? formatFromWord(formatWord) : formatFromName(operands[1]);
    if (options->format == OutputFormat::kUnknown) {
      return usage(
          operands[1] == "-"
              ? "decode to standard output needs --format"
              : ("cannot tell the output format from " + operands[1] + "; use --format").c_str());
    }
    if (operands[0] == "-") return usage("decode reads a file, not standard input");
  } else if (operands[1] == "-") {
    // Only the output is refused; - as encode's input passes.
    return usage("encode writes a file, not standard output");
  }
  return -1;
}

}  // namespace rastool
