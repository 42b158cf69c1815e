#include <gtest/gtest.h>
#include <windows.h>

#include <thread>

#include "platform/console.h"

namespace cv::platform {
namespace {

using namespace std::chrono_literals;

// Standard input is a pipe here (as when input is redirected): lines with either ending, a last
// line without one, the end of input, and a wait that the context's end interrupts.
TEST(WindowsConsoleTest, ReadsLinesFromRedirectedInput) {
  HANDLE r = nullptr, w = nullptr;
  ASSERT_TRUE(CreatePipe(&r, &w, nullptr, 0));
  SetStdHandle(STD_INPUT_HANDLE, r);
  Console& c = DefaultConsole();
  EXPECT_FALSE(c.IsTerminal());

  auto [ctx, cancel] = WithCancel(Background());
  std::thread stopper([cancel = cancel] {
    std::this_thread::sleep_for(200ms);
    cancel();
  });
  auto start = Clock::now();
  EXPECT_EQ(c.ReadLine(ctx).err.Message(), "context canceled");
  EXPECT_LT(Clock::now() - start, 20s);
  stopper.join();

  const char text[] =
      "gr\xc3\xbc\xc3\x9f"
      "e\r\ntwo\nlast";
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(w, text, sizeof text - 1, &n, nullptr));
  CloseHandle(w);
  EXPECT_EQ(c.ReadLine(Background()).value,
            "gr\xc3\xbc\xc3\x9f"
            "e");
  EXPECT_EQ(c.ReadLine(Background()).value, "two");
  EXPECT_EQ(c.ReadLine(Background()).value, "last");
  Result<std::string> end = c.ReadLine(Background());
  EXPECT_EQ(end.err.Message(), "end of input");
  EXPECT_TRUE(end.err.Is(ErrorKind::kNotFound));
}

}  // namespace
}  // namespace cv::platform
