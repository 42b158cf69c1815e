/* A Windows program that prints its console's output code page and the output and input modes
   ("probe cp=437 out=3 in=1f7"), so that a script can compare them before and after another
   program ran in the same console. */
#include <stdio.h>
#include <windows.h>

int main(void) {
  DWORD out = 0, in = 0;
  BOOL has_out = GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &out);
  BOOL has_in = GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &in);
  printf("probe:cp=%u:out=%s%lx:in=%s%lx\n", GetConsoleOutputCP(), has_out ? "" : "none-", out,
         has_in ? "" : "none-", in);
  return 0;
}
