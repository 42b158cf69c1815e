// main of the test programs on Windows. The program ends through ExitProcess, as the tool does,
// so that no DLL detach step runs behind the runtime's threads that may still be alive then (the
// timer thread, tasks a test has stopped waiting for); see base/thread.h.
#include <gtest/gtest.h>

#include "base/task.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  cv::ExitProcess(RUN_ALL_TESTS());
}
