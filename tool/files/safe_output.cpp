// SPDX-License-Identifier: MIT
// Safe output: the plan for a target, and the ways of following it.
#include "tool/files/safe_output.h"

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <string.h>

#include <new>
#include <utility>

#include "tool/files/copy_in.h"
#include "tool/files/signals.h"
#include "tool/platform/failure.h"
#include "tool/platform/file_ops.h"
#include "tool/platform/system.h"

namespace rastool {
namespace {

// Output goes to the file in writes of this size: large enough that the
// system calls cost nothing beside the copying, small enough to allocate on
// any system.
constexpr size_t kWriteSize = size_t{1} << 20;

std::string reason() { return strerror(errno); }

// Follows `path` through symbolic links to the file they name, which need
// not exist. False with words in *why for a loop.
bool followLinks(const std::string& path, std::string* out, std::string* why) {
  std::string at = path;
  const auto folderOf = [](const std::string& p) {
    const size_t slash = p.find_last_of('/');
    return slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
  };
  for (int depth = 0; depth < 40; ++depth) {
    std::string link;
    const LinkState state = readSymbolicLink(at, &link);
    if (state == LinkState::kNotALink) {
      *out = at;
      return true;
    }
    if (state == LinkState::kUnreadable)
      return failWith(why, "cannot follow the link: " + reason());
    at = link[0] == '/' ? link : folderOf(at) + link;
  }
  return failWith(why, "too many levels of symbolic links");
}

// The name of a private temporary file for `target`: its own.
std::string spoolName(const std::string& target) {
  if (target == "-") return "standard-output";
  const size_t slash = target.find_last_of("/\\");
  return slash == std::string::npos ? target : target.substr(slash + 1);
}

// Standard output's buffer, for large writes: it lasts as long as the
// process, since stdout may be flushed as late as exit().
char stdoutBuffer[kWriteSize];
bool stdoutBuffered = false;

}  // namespace

OutputPlan planOutput(const TargetFacts& facts, bool byName) {
  OutputPlan plan;
  const auto refuse = [&plan](std::string words) {
    plan.refusal = std::move(words);
    return plan;
  };
  if (facts.standardOutput) {
    plan.way = OutputWay::kStdout;
    plan.spooled = byName;
    return plan;
  }
  if (facts.kind == FileKind::kMissing && facts.error != ENOENT)
    return refuse(strerror(facts.error));
  if (facts.kind == FileKind::kDirectory) return refuse("is a directory");
  const bool folderRefuses = facts.folderError == EACCES || facts.folderError == EPERM;
  if (facts.kind == FileKind::kMissing) {
    if (facts.folderError != 0)
      return refuse("cannot create the file: " + std::string(strerror(facts.folderError)));
    plan.way = OutputWay::kReplace;
    return plan;
  }
  if (facts.kind == FileKind::kRegular && facts.links == 1 && !folderRefuses) {
    if (facts.folderError != 0) {
      return refuse("cannot create a temporary file: " + std::string(strerror(facts.folderError)));
    }
    plan.way = OutputWay::kReplace;
    plan.keepsOldFile = true;
    return plan;
  }
  // A regular file that a rename would not replace: its other links, or a
  // folder that takes no new file. Anything else (a device, a FIFO, a
  // socket) takes the output as it comes.
  if (facts.kind == FileKind::kRegular && !facts.noEndingWaits.empty()) {
    return refuse("cannot be rewritten in place safely: " + facts.noEndingWaits +
                  "; the file is unchanged");
  }
  plan.way = facts.kind == FileKind::kRegular ? OutputWay::kCopyIn : OutputWay::kInPlace;
  plan.spooled = plan.way == OutputWay::kCopyIn || byName;
  return plan;
}

bool SafeOutput::openStream(std::string* why) {
  stream_ = fopen(temporary_.path().c_str(), "wb");
  if (stream_ == nullptr) return failWith(why, "cannot open the temporary file: " + reason());
  buffer_.reset(new (std::nothrow) char[kWriteSize]);
  // Without the buffer the stream keeps its own, smaller one.
  if (buffer_ != nullptr) (void)setvbuf(stream_, buffer_.get(), _IOFBF, kWriteSize);
  return true;
}

// The name the file is replaced under, and its temporary folder beside it;
// where that folder cannot be made, the facts say why and the plan is made
// again.
bool SafeOutput::prepareReplace(const std::string& target, TargetFacts* facts, bool byName,
                                std::string* why) {
  // A missing target may be a symbolic link to a file yet to be made; an
  // existing one is replaced under its own name, every link resolved.
  if (!plan_.keepsOldFile && !followLinks(target, &target_, why)) return false;
  if (plan_.keepsOldFile && !realName(target, &target_)) return failWith(why, reason());
  std::string ignored;
  if (temporary_.makeBeside(target_, &ignored)) return true;
  facts->folderError = errno;
  plan_ = planOutput(*facts, byName);
  target_ = target;
  return plan_.way != OutputWay::kRefused || failWith(why, plan_.refusal);
}

bool SafeOutput::begin(const std::string& target, bool byName, std::string* why) {
  abandon();
  notice_.clear();
  TargetFacts facts;
  facts.standardOutput = target == "-";
  if (!facts.standardOutput) facts.kind = kindOf(target, &facts.error, &facts.links);
  if (!endingsWait(&facts.noEndingWaits) && facts.noEndingWaits.empty())
    facts.noEndingWaits = "an ending of the process would not wait for it";
  plan_ = planOutput(facts, byName);
  target_ = target;
  if (plan_.way == OutputWay::kRefused) return failWith(why, plan_.refusal);
  if (plan_.way == OutputWay::kReplace) {
    if (!prepareReplace(target, &facts, byName, why)) return false;
    // What an earlier rewrite in place of it that did not finish left.
    const std::string kept = plan_.way == OutputWay::kReplace ? keptCopyOf(target_) : "";
    if (!kept.empty()) {
      notice_ =
          "warning: an earlier rewrite in place of it did not finish: its old contents are "
          "kept in " +
          kept;
    }
  }
  return prepare(byName, why);
}

// What the plan needs before the first byte: the target opened where it is
// written in place, the private spool, the stream.
bool SafeOutput::prepare(bool byName, std::string* why) {
  if (plan_.way == OutputWay::kStdout) {
    setBinary(stdout);
    if (!plan_.spooled) {
      stream_ = stdout;
      if (!stdoutBuffered) {
        // Only before anything is written to it; it fails harmlessly after.
        stdoutBuffered = setvbuf(stdout, stdoutBuffer, _IOFBF, sizeof stdoutBuffer) == 0;
      }
      return true;
    }
  }
  if (plan_.way == OutputWay::kCopyIn) {
    // Read as well as written: its old contents are kept until the new
    // ones are in.
    fd_ = openFile(target_, O_RDWR);
    if (fd_ < 0) {
      const int error = errno;
      const int probe = openFile(target_, O_WRONLY);
      if (probe < 0) return failWith(why, "cannot open it for writing: " + reason());
      (void)closeFile(probe);  // opened only to tell the two reasons apart
      errno = error;
      return failWith(why, "cannot read its old contents to keep them: " + reason());
    }
  }
  if (plan_.way == OutputWay::kInPlace) {
    fd_ = openFile(target_, O_WRONLY);
    if (fd_ < 0) return failWith(why, "cannot open it for writing: " + reason());
    if (!plan_.spooled) {
      stream_ = fdopen(fd_, "wb");
      if (stream_ == nullptr) return failWith(why, reason());
      fd_ = -1;
      return true;
    }
  }
  if (plan_.spooled && !temporary_.makePrivate(spoolName(target_), why)) return false;
  return byName || openStream(why);
}

// A spool's bytes to the target where it stands: a device, a FIFO or
// standard output.
bool SafeOutput::copyOut(std::string* why) {
  OpenFile spool(temporary_.path(), O_RDONLY);
  const int64_t size = spool.fd() < 0 ? -1 : sizeOf(spool.fd());
  if (size < 0) return failWith(why, "cannot read the temporary file: " + reason());
  if (plan_.way == OutputWay::kStdout) fflush(stdout);
  const int to = plan_.way == OutputWay::kStdout ? fileno(stdout) : fd_;
  std::unique_ptr<unsigned char[]> owned(new (std::nothrow) unsigned char[kWriteSize]);
  unsigned char small[65536];
  const CopyResult copied = copyFileBytes(spool.fd(), to, false, static_cast<uint64_t>(size),
                                          owned != nullptr ? owned.get() : small,
                                          owned != nullptr ? kWriteSize : sizeof small);
  return copied.ok || failWith(why, copyFailureWords(copied, "the temporary file", "the output"));
}

bool SafeOutput::commit(std::string* why) {
  bool ok = true;
  if (stream_ != nullptr) {
    const bool flushed = stream_ == stdout ? fflush(stdout) == 0 : fclose(stream_) == 0;
    stream_ = nullptr;
    if (!flushed) ok = failWith(why, "cannot write the output: " + reason());
  }
  buffer_.reset();
  const bool copyingIn = plan_.way == OutputWay::kCopyIn;
  if (ok && plan_.spooled) {
    ok = copyingIn ? rewriteInPlace(fd_, target_, temporary_.path(), why) : copyOut(why);
  }
  if (fd_ >= 0) {
    // A file copied in was synced: closing it cannot lose what it holds.
    const bool closed = closeFile(fd_) || copyingIn;
    fd_ = -1;
    if (ok && !closed) ok = failWith(why, "cannot write the output: " + reason());
  }
  if (ok && plan_.way == OutputWay::kReplace) {
    if (plan_.keepsOldFile) keepOwnerAndMode(target_, temporary_.path());
    std::string words;
    ok = temporary_.moveOver(target_, &words) || failWith(why, "cannot replace the file: " + words);
  }
  abandon();
  return ok;
}

void SafeOutput::abandon() {
  if (stream_ != nullptr && stream_ != stdout) fclose(stream_);
  stream_ = nullptr;
  buffer_.reset();
  if (fd_ >= 0) {
    (void)closeFile(fd_);  // nothing was written through it, or it is given up
    fd_ = -1;
  }
  temporary_.remove();
  plan_ = OutputPlan();
}

}  // namespace rastool
