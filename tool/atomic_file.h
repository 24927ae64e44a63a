// An output file that appears whole or not at all: the data go to a
// temporary file beside the target, which is renamed over the target only
// when commit() is called. A failed or abandoned conversion leaves an
// existing target as it was and no partial file behind.
#ifndef RASFLT_TOOL_ATOMIC_FILE_H
#define RASFLT_TOOL_ATOMIC_FILE_H

#include <string>

namespace rastool {

class AtomicOutput {
 public:
  AtomicOutput() = default;
  AtomicOutput(const AtomicOutput&) = delete;
  AtomicOutput& operator=(const AtomicOutput&) = delete;
  ~AtomicOutput() { abandon(); }

  // Creates an empty, uniquely named temporary file in the target's folder.
  // False with words in *why when the folder does not take it.
  bool begin(const std::string& target, std::string* why);
  const std::string& temporaryPath() const { return temporary_; }
  // Gives the file ordinary permissions and renames it over the target.
  // False with words in *why; the temporary file is then removed.
  bool commit(std::string* why);
  // Removes the temporary file, if any.
  void abandon();

 private:
  std::string target_;
  std::string temporary_;
};

}  // namespace rastool

#endif  // RASFLT_TOOL_ATOMIC_FILE_H
