// SPDX-License-Identifier: MIT
// The option table, the parser over it and the help text.
#include "tool/cli/options.h"

#include <errno.h>
#include <getopt.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tool/colour/quantise.h"
#include "tool/platform/system.h"

// The library folder of an installed tree, from the program's folder: where
// the module is looked for after the program's own (the build sets it).
#ifndef RASFLT_LIB_FROM_BIN
#define RASFLT_LIB_FROM_BIN "../lib"
#endif

namespace rastool {
namespace {

// Turns argv into an Options and prints the usage and help texts. The kOptions table drives all of
// it: getopt_long's tables are built from it, each parsed option is looked up in it, checked
// against the command's bit and handed to its apply function, and the help is printed from it.
// Parsing goes first word, then options, then operands, and stops early at a usage error or at
// --help or --version. Throughout, -1 means go on, while 2 means a usage message is already on
// standard error. getopt_long keeps its place in globals, so two parses must not overlap.
const char kUsage[] =
    "Usage: rastool info [--json] [--map] FILE...\n"
    "  or:  rastool check [--json] FILE...\n"
    "  or:  rastool decode [-f FORMAT] [--pad=PLACE] [--partial] IN.ras OUT\n"
    "  or:  rastool decode -o DIR [-f FORMAT] [-j N] FILE...\n"
    "  or:  rastool encode [-d DEPTH] [--rle] [-v] IN OUT.ras\n"
    "  or:  rastool encode -o DIR [-d DEPTH] [--rle] [-j N] FILE...\n"
    "  or:  rastool --help | --version\n";

// One bit per command, shifted by its enumerator: kInfo is 1, so its bit is 2, and kEncode is 4,
// so its bit is 16. parseCommandOptions makes the same shift from the command it read, so the two
// must stay alike.
constexpr unsigned kForInfo = 1u << static_cast<int>(Command::kInfo);
constexpr unsigned kForCheck = 1u << static_cast<int>(Command::kCheck);
constexpr unsigned kForDecode = 1u << static_cast<int>(Command::kDecode);
constexpr unsigned kForEncode = 1u << static_cast<int>(Command::kEncode);
// A new command needs its bit added here too, or it would refuse even --help and --quiet after its
// name.
constexpr unsigned kForAll = kForInfo | kForCheck | kForDecode | kForEncode;

// What an option does with its value: false with the words of a usage
// message in *problem.
using Apply = bool (*)(const std::string& value, Options* options, std::string* problem);

// A false result with the words of the problem.
bool refuse(std::string* problem, const std::string& words) {
  *problem = words;
  // The constant result lets an apply function report and fail in a single return statement.
  return false;
}

// A whole decimal number from `low` to `high`, nothing else.
bool wholeNumber(const std::string& text, uint64_t low, uint64_t high, uint64_t* value) {
  // strtoull by itself skips leading blanks and takes a sign, turning "-1" into
  // 18446744073709551615. Asking for a digit first shuts out both, and the empty text as well.
  if (text.empty() || text[0] < '0' || text[0] > '9') return false;
  char* end = nullptr;
  // strtoull sets errno on overflow but does not clear it on success, so an older error would
  // otherwise look like one of this number.
  errno = 0;
  const unsigned long long v = strtoull(text.c_str(), &end, 10);
  static_assert(sizeof v == sizeof(uint64_t), "strtoull gives 64 bits");
  // The end test refuses trailing text such as "12x", and errno catches numbers beyond 64 bits.
  // *value is written only after every test has passed, which applyMaxPixels relies on.
  if (errno != 0 || *end != '\0' || v < low || v > high) return false;
  *value = v;
  return true;
}

bool applyFormat(const std::string& value, Options* options, std::string* problem) {
  // The field is set before the test, so an unknown word leaves kUnknown there; the false result
  // then ends the parse with a usage message.
  options->format = formatFromWord(value);
  return options->format != OutputFormat::kUnknown ||
         refuse(problem, "unknown format " + value + " (png, pbm, pgm, ppm, pnm or pam)");
}

bool applyDepth(const std::string& value, Options* options, std::string* problem) {
  // The words are compared as text, so "08" and "+8" are refused, and strtol below only ever sees
  // one of these five numbers.
  if (value != "1" && value != "4" && value != "8" && value != "24" && value != "32") {
    return refuse(problem, "unsupported --depth " + value + " (1, 4, 8, 24 or 32)");
  }
  options->depth = static_cast<int32_t>(strtol(value.c_str(), nullptr, 10));
  return true;
}

bool applyOutputDir(const std::string& value, Options* options, std::string* problem) {
  // An empty outputDir is how checkOperands recognises a run without a batch, so an empty value
  // has to be refused here rather than silently turn the batch off.
  if (value.empty()) return refuse(problem, "--output-dir needs a folder");
  options->outputDir = value;
  return true;
}

bool applyJobs(const std::string& value, Options* options, std::string* problem) {
  uint64_t n = 0;
  // Zero is kept out because Options uses jobs == 0 for the default of one a core. The upper limit
  // also makes the cast to int below lossless.
  if (!wholeNumber(value, 1, 1024, &n)) {
    return refuse(problem, "--jobs takes a number from 1 to 1024, not " + value);
  }
  options->jobs = static_cast<int>(n);
  return true;
}

bool applyPngLevel(const std::string& value, Options* options, std::string* problem) {
  uint64_t n = 0;
  // Here 0 is a real level, which is why the unset value of pngLevel is -1 and not 0.
  if (!wholeNumber(value, 0, 9, &n)) {
    return refuse(problem, "--png-level takes a number from 0 to 9, not " + value);
  }
  options->pngLevel = static_cast<int>(n);
  return true;
}

bool applyMaxPixels(const std::string& value, Options* options, std::string* problem) {
  // The number goes straight into the field. The default survives a refusal because wholeNumber
  // leaves its target alone when it fails.
  if (!wholeNumber(value, 1, UINT64_MAX, &options->maxPixels)) {
    return refuse(problem, "--max-pixels takes a number of pixels from 1 up, not " + value);
  }
  return true;
}

bool applyPad(const std::string& value, Options* options, std::string* problem) {
  // The pixels tell where a pad byte of zeros is, not where one of alpha is.
  options->padAlpha = value == "alpha" || value == "alpha-last";
  // Each --pad sets both the place and padAlpha afresh, so the last one given wins whole:
  // --pad=alpha followed by --pad=last ends as kLast with padAlpha false.
  if (value == "auto") {
    options->pad = refhost::PadPlace::kAuto;
  } else if (value == "first" || value == "alpha") {
    options->pad = refhost::PadPlace::kFirst;
  } else if (value == "last" || value == "alpha-last") {
    options->pad = refhost::PadPlace::kLast;
  } else {
    return refuse(problem, "--pad takes first, last, auto, alpha or alpha-last, not " + value);
  }
  return true;
}

// The switches: each sets its field.
template <bool Options::*field>
bool applySwitch(const std::string&, Options* options, std::string*) {
  // The field is a template argument, so each switch gets a function of its own with the plain
  // Apply signature and needs no code in the table. The value is ignored, and repeating a switch
  // changes nothing.
  options->*field = true;
  return true;
}

// One option: its names, its value's name in the help (null for a switch),
// the commands that take it, its help (lines joined by '\n', indented to
// the help's column; {quantiser} and {max-pixels} filled in when printed)
// and what it does.
struct OptionEntry {
  // This doubles as getopt_long's return code, so it must be unique and can be neither '?' nor
  // ':', which getopt_long returns for errors.
  char shortName;  // 0 for none
  const char* longName;
  // Besides the help, this decides the parsing: a non-null name makes getopt_long demand a value.
  const char* valueName;
  // A mask of the kFor bits. An option outside the current command's bit is recognised but refused
  // by parseCommandOptions.
  unsigned commands;
  const char* help;
  // Called once for each time the option appears, in command-line order, so a later value replaces
  // an earlier one.
  Apply apply;
};

// The options, in the order of the help.
const OptionEntry kOptions[] = {
    {'f', "format", "FORMAT", kForDecode,
     "decode: png, pbm, pgm, ppm, pnm or pam; with -o\n"
     "the default is png. A grey or colour image made\n"
     "1-bit (pbm) is cut at 50 %: black where a pixel's\n"
     "luminance (0.299 R + 0.587 G + 0.114 B, rounded)\n"
     "is below 128 of 255, white otherwise, undithered",
     applyFormat},
    {'d', "depth", "DEPTH", kForEncode,
     "encode: 1, 4, 8, 24 or 32 bits per pixel. Without\n"
     "it: 1 for an image that is only black and white,\n"
     "8 for up to 256 colours, else 24, the depths that\n"
     "every common reader opens. At 4 and 8 bits, with\n"
     "fewer colours than the image has, it quantises\n"
     "({quantiser}). At 1 bit, black and white stay as\n"
     "they are, one or two other colours go into a\n"
     "colour map of their own, and more are dithered to\n"
     "black and white (Floyd-Steinberg error diffusion\n"
     "over the luminance that pbm cuts at 128, each row\n"
     "left to right)",
     applyDepth},
    {0, "rle", nullptr, kForEncode, "encode: a byte-encoded (type 2) file",
     applySwitch<&Options::rle>},
    {'o', "output-dir", "DIR", kForDecode | kForEncode,
     "decode, encode: convert each FILE into DIR, keeping\n"
     "its stem (.ras for encode, the format's extension\n"
     "for decode); one line a failure; nothing at all\n"
     "where two FILEs would make one output",
     applyOutputDir},
    {'j', "jobs", "N", kForDecode | kForEncode,
     "with -o: N conversions at once (default: one a\n"
     "core)",
     applyJobs},
    {0, "png-level", "N", kForDecode,
     "decode: zlib level 0 to 9 of a PNG (default: 6 for\n"
     "rows of whole bytes a pixel, 9 below; 9 is the\n"
     "smallest file)",
     applyPngLevel},
    {0, "max-pixels", "N", kForDecode | kForEncode,
     "decode, encode: refuse images of more pixels\n"
     "(default {max-pixels}); encode also those whose\n"
     "conversion would need more memory than the\n"
     "machine has",
     applyMaxPixels},
    {0, "pad", "PLACE", kForDecode,
     "decode: where the pad byte of a 32-bit pixel is:\n"
     "first (as the format has it), last (colour bytes\n"
     "first, as some writers store them) or auto (the\n"
     "default: last when every pixel ends in a zero\n"
     "byte and the first bytes differ). alpha and\n"
     "alpha-last: first or last, written as alpha into\n"
     "PNG (RGBA) or PAM (RGB_ALPHA) only; ImageMagick\n"
     "and GraphicsMagick write alpha first",
     applyPad},
    {0, "partial", nullptr, kForDecode,
     "decode: write what a damaged file holds, the rows\n"
     "up to where its data end and zeros from there,\n"
     "with a warning naming that row",
     applySwitch<&Options::partial>},
    {'q', "quiet", nullptr, kForAll, "no progress line", applySwitch<&Options::quiet>},
    {'v', "verbose", nullptr, kForAll, "encode: say the depth, colours and quantiser chosen",
     applySwitch<&Options::verbose>},
    {0, "json", nullptr, kForInfo | kForCheck, "info, check: a JSON array, one object a file",
     applySwitch<&Options::json>},
    {0, "map", nullptr, kForInfo, "info: print the colour map", applySwitch<&Options::map>},
    {'h', "help", nullptr, kForAll, "this text", applySwitch<&Options::help>},
    {0, "version", nullptr, kForAll, "the version and what this build supports",
     applySwitch<&Options::version>},
};
constexpr int kOptionCount = static_cast<int>(sizeof kOptions / sizeof kOptions[0]);

// getopt_long's code for an option: its short name, else 1000 + its place.
int codeOf(int index) {
  // Character codes stay below 1000, so the two ranges cannot meet. For example --format returns
  // 'f', while --rle, third in the table at index 2, returns 1002.
  return kOptions[index].shortName != 0 ? kOptions[index].shortName : 1000 + index;
}

// The inverse of codeOf. It gives null for '?' and ':', since no entry uses those characters as a
// short name.
const OptionEntry* optionOfCode(int code) {
  for (int i = 0; i < kOptionCount; ++i) {
    if (codeOf(i) == code) return &kOptions[i];
  }
  return nullptr;
}

// getopt_long's tables, made from kOptions.
struct GetoptTables {
  std::string shortOptions = ":";  // ':' first: a missing value is told apart
  std::vector<option> longOptions;
};

GetoptTables getoptTables() {
  GetoptTables tables;
  for (int i = 0; i < kOptionCount; ++i) {
    const OptionEntry& entry = kOptions[i];
    const int hasValue = entry.valueName != nullptr ? required_argument : no_argument;
    if (entry.shortName != 0) {
      tables.shortOptions += entry.shortName;
      // A colon after a letter marks a required value. With the present table the finished string
      // is ":f:d:o:j:qvh".
      if (hasValue == required_argument) tables.shortOptions += ':';
    }
    // The null flag pointer makes getopt_long return the code itself instead of storing it
    // somewhere. The name is borrowed from kOptions, whose literals outlive the tables.
    tables.longOptions.push_back(option{entry.longName, hasValue, nullptr, codeOf(i)});
  }
  // getopt_long takes no count; it stops at this all-zero entry.
  tables.longOptions.push_back(option{nullptr, 0, nullptr, 0});
  return tables;
}

// An empty problem prints the usage alone, as for a bare "rastool". The result is the exit status
// that callers pass straight up.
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

// Gives back the words that commandNamed accepts, for use in messages; a new command belongs in
// both.
const char* commandName(Command command) {
  switch (command) {
    case Command::kInfo: return "info";
    case Command::kCheck: return "check";
    case Command::kDecode: return "decode";
    case Command::kEncode: return "encode";
    default: return "rastool";
  }
}

// Whether the command line is read far enough: --help and --version end it.
bool readEnough(const Options& options) { return options.help || options.version; }

// The first word alone: help, the version, or the command. -1 or the usage
// status.
int parseFirstWord(const std::string& first, Options* options) {
  // These words count here only as the first argument. "help" without dashes after a command is
  // taken as an operand.
  if (first == "--help" || first == "-h" || first == "help") {
    options->help = true;
    return -1;
  }
  if (first == "--version") {
    options->version = true;
    return -1;
  }
  options->command = commandNamed(first);
  if (options->command != Command::kNone) return -1;
  // For an empty first word, first[0] is the terminating null character, so it falls to the
  // "unknown command" branch.
  return usage(first[0] == '-' ? "a command comes first (info, check, decode or encode)"
                               : "unknown command " + first);
}

// The words of a getopt_long result that is not an option: an unknown one
// ('?') or one without its value (':'). `given` is the word on the line.
std::string getoptProblem(int code, const std::string& given) {
  if (code == ':') {
    // When a value is missing, optopt holds the code of the option concerned. Looking it up names
    // the option in its long form even if the short one was typed: a bare -f at the end gives
    // "--format needs a value".
    const OptionEntry* entry = optionOfCode(optopt);
    return (entry != nullptr ? "--" + std::string(entry->longName) : given) + " needs a value";
  }
  if (optopt != 0) return std::string("unknown option -") + static_cast<char>(optopt);
  // An unknown long name leaves optopt at 0, so the typed word is quoted, cut before any '=':
  // --foo=3 is reported as --foo. Without '=' find returns npos and the whole word stays.
  return "unknown option " + given.substr(0, given.find('='));
}

// Parses the options after the command word; -1 or the usage status.
int parseCommandOptions(int count, char** args, Options* options) {
  const GetoptTables tables = getoptTables();
  const unsigned mine = 1u << static_cast<int>(options->command);
  // getopt_long sees the command as its program name, so options may come
  // before or after the file names, and "--" ends them.
  opterr = 0;
  // Scanning starts after args[0], the command word. The index is a global of getopt, so it is set
  // here rather than assumed.
  optind = 1;
  int code;
  while ((code = getopt_long(count, args, tables.shortOptions.c_str(), tables.longOptions.data(),
                             nullptr)) != -1) {
    const std::string given = args[optind - 1];
    const OptionEntry* entry = optionOfCode(code);
    // This test comes before any use of entry, which is null for both error codes.
    if (code == '?' || code == ':' || entry == nullptr) return usage(getoptProblem(code, given));
    // For info the mask is 2 and --rle carries only encode's 16, so the two share no bit and "info
    // --rle" is refused.
    if ((entry->commands & mine) == 0) {
      return usage("unknown option --" + std::string(entry->longName) + " for " +
                   commandName(options->command));
    }
    std::string problem;
    // optarg is null for a switch, and a std::string must not be built from a null pointer, so an
    // empty value stands in.
    if (!entry->apply(optarg != nullptr ? optarg : "", options, &problem)) return usage(problem);
    // Stops at the first --help or --version, so mistakes after it go unreported and operands are
    // not collected. A mistake before it still ends in a usage error.
    if (readEnough(*options)) return -1;
  }
  // getopt_long moves the file names behind the options as it scans, so by now everything from
  // optind on is an operand, in its original order.
  for (int i = optind; i < count; ++i) options->operands.push_back(args[i]);
  return -1;
}

// Without an output format, decode takes one from the output's name, or PNG
// for a batch. -1 or the usage status.
int chooseDecodeFormat(Options* options) {
  // A format given with --format is kept, whatever the output's name says. Other commands leave
  // here with the format untouched.
  if (options->command != Command::kDecode || options->format != OutputFormat::kUnknown) return -1;
  if (!options->outputDir.empty()) {
    options->format = OutputFormat::kPng;
    return -1;
  }
  // Relies on checkOperands having already made sure that, without an output folder, there are
  // exactly two operands.
  const std::string& out = options->operands[1];
  options->format = formatFromName(out);
  if (options->format != OutputFormat::kUnknown) return -1;
  return usage(out == "-" ? "decode to standard output needs --format"
                          : "cannot tell the output format from " + out + "; use --format");
}

// Checks the operands against the command. -1 or the usage status.
int checkOperands(Options* options) {
  const std::vector<std::string>& operands = options->operands;
  const std::string command = commandName(options->command);
  // These two take any number of files from one up, "-" included, and need none of the output
  // checks below.
  if (options->command == Command::kInfo || options->command == Command::kCheck) {
    return operands.empty() ? usage(command + " needs at least one file") : -1;
  }
  if (!options->outputDir.empty()) {
    if (operands.empty()) return usage(command + " -o DIR needs at least one file");
    for (const std::string& operand : operands) {
      // A batch names each output after its input's stem, and standard input has no name to take
      // one from.
      if (operand == "-") return usage(command + " -o DIR converts files, not standard input");
    }
  } else if (operands.size() != 2) {
    return usage(command + " needs an input and an output (or -o DIR and files)");
  }
  // The format must be settled before the alpha test below: with --pad=alpha in.ras out.png it is
  // known only from the output's name.
  const int status = chooseDecodeFormat(options);
  if (status >= 0 || !options->padAlpha || options->format == OutputFormat::kPng ||
      options->format == OutputFormat::kPam)
    return status;
  // Both alpha words set padAlpha, so the pad place tells which was typed. Encode cannot get here,
  // as --pad is refused for it.
  return usage(
      "--pad=" + std::string(options->pad == refhost::PadPlace::kLast ? "alpha-last" : "alpha") +
      " writes alpha into PNG or PAM only (PBM, PGM and PPM have no place for it)");
}

// `text` with every `token` replaced by `with`.
std::string filledIn(std::string text, const std::string& token, const std::string& with) {
  // The search resumes after the inserted text, not inside it. printOptionHelp replaces a line
  // break by a line break and 24 spaces, which would otherwise be found again without end.
  for (size_t at = 0; (at = text.find(token, at)) != std::string::npos; at += with.size()) {
    text.replace(at, token.size(), with);
  }
  return text;
}

// One option's entry in the help: its names in a column of 24, the help
// beside them, and its further lines under the first.
void printOptionHelp(const OptionEntry& entry) {
  // Both forms are eight characters wide before the name, so long names line up whether or not
  // there is a short one.
  std::string names = entry.shortName != 0 ? std::string("  -") + entry.shortName + ", --"
                                           : std::string("      --");
  names += entry.longName;
  if (entry.valueName != nullptr) names += std::string("=") + entry.valueName;
  // Works on a copy, so the table keeps its placeholders. Line breaks are expanded last, which
  // indents any that a filled-in text might bring along.
  std::string help = filledIn(entry.help, "{quantiser}", quantiserName());
  help = filledIn(help, "{max-pixels}", "2^" + std::to_string(kDefaultMaxPixelsPower));
  help = filledIn(help, "\n", "\n" + std::string(24, ' '));
  // 22 characters of names and two spaces make the column of 24 that further lines are indented
  // to. "  -o, --output-dir=DIR" fills all 22; a longer entry would push its first help line out
  // of line.
  printf("%-22s  %s\n", names.c_str(), help.c_str());
}

}  // namespace

int parseOptions(int argc, char** argv, Options* options) {
  if (argc < 2) return usage("");
  int status = parseFirstWord(argv[1], options);
  // Passing argv + 1 puts the command word at index 0, with the count reduced to match. Each stage
  // runs only while no status is set and neither help nor version was asked for.
  if (status < 0 && !readEnough(*options))
    status = parseCommandOptions(argc - 1, argv + 1, options);
  // The operands come last because their rules depend on options that may stand after them, such
  // as -o or --format.
  if (status < 0 && !readEnough(*options)) status = checkOperands(options);
  return status;
}

void printHelp() {
  fputs(kUsage, stdout);
  // This block is a printf format without arguments, so a percent sign added to it must be
  // doubled. The blocks printed with fputs, and the table's help passed through %s, take one as it
  // is.
  printf(
      "Converts and inspects Sun raster files through the rasflt filter module\n"
      "(the path in RASFLT_MODULE alone when that is set; else beside this\n"
      "program, then in " RASFLT_LIB_FROM_BIN
      " from this program's folder).\n"
      "\n"
      "Commands:\n"
      "  info     one line per file: size, depth, compression and the header's\n"
      "           fields as stored, with warnings for fields the module reads\n"
      "           only in part; for 32 bits, where the pad byte is read\n"
      "  check    reports every way each file departs from the format, one line\n"
      "           a problem; exit status 1 when any file has one\n"
      "  decode   writes a raster file as PNG, PBM, PGM, PPM, PNM or PAM, by the\n"
      "           output's extension or --format\n"
      "  encode   reads a PNG, PNM or PAM image and writes a raster file\n"
      "\n"
      "Options:\n");
  // Table order is print order, so moving an entry in kOptions moves it in the help as well.
  for (const OptionEntry& entry : kOptions) printOptionHelp(entry);
  fputs(
      "\n"
      "A FILE of '-' is standard input for info, check, decode and encode, and an\n"
      "OUT of '-' standard output. Inputs that are not regular files (pipes,\n"
      "devices) are read once into a private temporary file; encode reads a\n"
      "stream only as far as its header declares, and of one that is neither PNG\n"
      "nor PNM no more than its first 4096 bytes. An input that changes while it\n"
      "is read fails, nothing written. A progress line appears on standard error\n"
      "for work that takes over a second, when it is a terminal.\n"
      "\n"
      "Output: never one of the inputs. A new file, or a regular file with one\n"
      "link, is written beside the target and renamed over it only when the\n"
      "conversion succeeded, keeping the old file's mode; a symbolic link is\n"
      "followed. A file with several links, or in a read-only folder, gets its\n"
      "new contents whole or keeps its old ones. Devices and pipes are written in\n"
      "place. An interrupted conversion leaves no temporary file behind.\n"
      "\n"
      "Other readers: netpbm, ImageMagick and GIMP 2.10 cannot open 4-bit files\n"
      "(--depth 4). ImageMagick reads the pad byte of 32-bit pixels as alpha, and\n"
      "the colours of 24- and 32-bit byte-encoded (--rle) files in the wrong\n"
      "order. Pillow 9.4 misreads every 32-bit file, and byte-encoded files whose\n"
      "rows take an odd number of bytes.\n"
      "\n"
      "Exit status: 0 success, 1 a file could not be converted (or, for check,\n"
      "has a problem), 2 usage.\n",
      stdout);
  if (isWindowsBuild()) {
    fputs("This Windows build reads PNG with stb_image and quantises with its own median cut.\n",
          stdout);
  }
}

}  // namespace rastool
