/* Starts a program with no standard handles at all, as a service or a
 * program started without a console may be, and returns its exit status.
 *
 * Usage: no_handles.exe PROGRAM [ARGUMENT ...]; the rest of this program's
 * command line, as it was given, is the program's command line. */
#include <windows.h>

static const wchar_t* rest(const wchar_t* line) {
  int quoted = 0;
  while (*line == L' ' || *line == L'\t') ++line;
  for (; *line != L'\0'; ++line) {
    if (*line == L'"') quoted = !quoted;
    if (!quoted && (*line == L' ' || *line == L'\t')) break;
  }
  while (*line == L' ' || *line == L'\t') ++line;
  return line;
}

int main(void) {
  static wchar_t line[32768];
  lstrcpynW(line, rest(GetCommandLineW()), 32768);
  if (line[0] == L'\0') return 120;
  STARTUPINFOW start;
  ZeroMemory(&start, sizeof start);
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = NULL;
  start.hStdOutput = NULL;
  start.hStdError = NULL;
  PROCESS_INFORMATION process;
  if (!CreateProcessW(NULL, line, NULL, NULL, FALSE, 0, NULL, NULL, &start, &process)) return 121;
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 122;
  GetExitCodeProcess(process.hProcess, &status);
  return (int)status;
}
