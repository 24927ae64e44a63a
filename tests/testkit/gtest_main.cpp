// SPDX-License-Identifier: MIT
// The main of the unit tests: GoogleTest with the kit's rules as failures.
// A broken rule of the kit (a case started while the last one leaked, a fault
// that means nothing) fails the test it happens in, and every test ends with
// the leak check of its last case.
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>

#include "tests/testkit/scripted_kernel.h"

namespace {

void failTest(const std::string& message) { ADD_FAILURE() << message; }

class LeakCheck : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo&) override {
    testkit::ScriptedKernel::instance().abandon();
    testkit::ScriptedKernel::instance().reset();
  }
  void OnTestEnd(const ::testing::TestInfo& info) override {
    const std::string left = testkit::ScriptedKernel::instance().problems();
    if (left.empty()) return;
    fprintf(stderr, "%s.%s: the last case left %s\n", info.test_suite_name(), info.name(),
            left.c_str());
    ADD_FAILURE() << "the last case left " << left;
    failed_ = true;
  }
  bool failed() const { return failed_; }

 private:
  bool failed_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  testkit::setFailureHandler(failTest);
  LeakCheck* check = new LeakCheck;  // the listener list owns it
  ::testing::UnitTest::GetInstance()->listeners().Append(check);
  const int status = RUN_ALL_TESTS();
  return status != 0 || check->failed() ? 1 : status;
}
