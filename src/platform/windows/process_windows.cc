// Running programs on Windows: CreateProcessW without a shell, the program found on the search
// path with PATHEXT, the command line quoted so that the program's own parser
// (CommandLineToArgvW rules) gives back each argument exactly, pipes read by one thread each, and
// a job object holding the program and every process it starts, so that the context's end kills
// them all and none outlives the run.
#include <algorithm>
#include <cwctype>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/scope_exit.h"
#include "platform/env.h"
#include "platform/process.h"
#include "platform/windows/winutil.h"

namespace cv::platform {

namespace {

using win::Handle;
using win::Narrow;
using win::Widen;

// One argument quoted for the command line: as it is when it has no blank, tab or quote;
// otherwise in quotes, with each quote and the backslashes before a quote (or before the closing
// quote) doubled.
void AppendQuoted(std::wstring& line, const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      line.append(backslashes * 2 + 1, L'\\');
    } else {
      line.append(backslashes, L'\\');
    }
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

std::wstring Lower(std::wstring s) {
  for (wchar_t& c : s) c = static_cast<wchar_t>(std::towlower(c));
  return s;
}

bool IsFile(const std::wstring& path) {
  DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// The extensions of PATHEXT that name programs CreateProcessW runs itself. Batch files are left
// out: they run through cmd.exe, which would read our arguments as its own syntax.
std::vector<std::wstring> ProgramExtensions() {
  std::wstring list = Widen(GetEnv("PATHEXT").value_or(".COM;.EXE"));
  std::vector<std::wstring> out;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(L';', start);
    if (end == std::wstring::npos) end = list.size();
    std::wstring ext = Lower(list.substr(start, end - start));
    if (!ext.empty() && ext[0] != L'.') ext.insert(ext.begin(), L'.');
    if (!ext.empty() && ext != L".bat" && ext != L".cmd" &&
        std::find(out.begin(), out.end(), ext) == out.end()) {
      out.push_back(ext);
    }
    start = end + 1;
  }
  if (out.empty()) out = {L".com", L".exe"};
  return out;
}

// The file for a path without directory search: as it is when its extension is a program one,
// otherwise with each program extension added.
std::wstring WithExtension(const std::wstring& path, const std::vector<std::wstring>& exts) {
  size_t slash = path.find_last_of(L"\\/:");
  size_t dot = path.find_last_of(L'.');
  bool has_ext = dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash);
  if (has_ext) {
    std::wstring ext = Lower(path.substr(dot));
    if (std::find(exts.begin(), exts.end(), ext) != exts.end() && IsFile(path)) return path;
  }
  for (const std::wstring& ext : exts) {
    std::wstring p = path + ext;
    if (IsFile(p)) return p;
  }
  return {};
}

// The program's file: a name with a directory part is taken as given; a bare name is looked for
// in each directory of PATH in order (not in the working directory).
Result<std::wstring> FindProgram(const std::string& program) {
  std::wstring name = Widen(program);
  std::vector<std::wstring> exts = ProgramExtensions();
  if (name.find_first_of(L"\\/:") != std::wstring::npos) {
    std::wstring p = WithExtension(name, exts);
    if (p.empty()) {
      return {{},
              Error::New(fmt::format("exec: \"{}\": file does not exist", program),
                         ErrorKind::kNotFound)};
    }
    return {p, Error()};
  }
  std::wstring path = Widen(GetEnv("PATH").value_or(""));
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(L';', start);
    if (end == std::wstring::npos) end = path.size();
    std::wstring dir = path.substr(start, end - start);
    if (dir.size() >= 2 && dir.front() == L'"' && dir.back() == L'"')
      dir = dir.substr(1, dir.size() - 2);
    if (!dir.empty()) {
      if (dir.back() != L'\\' && dir.back() != L'/') dir += L'\\';
      std::wstring p = WithExtension(dir + name, exts);
      if (!p.empty()) return {p, Error()};
    }
    start = end + 1;
  }
  return {{},
          Error::New(fmt::format("exec: \"{}\": executable file not found in PATH", program),
                     ErrorKind::kNotFound)};
}

// Reads a pipe to its end, keeping at most `cap` bytes.
void Drain(HANDLE pipe, std::string* sink, size_t cap) {
  char buf[16384];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(pipe, buf, sizeof buf, &got, nullptr) || got == 0) return;
    size_t room = cap > sink->size() ? cap - sink->size() : 0;
    sink->append(buf, std::min<size_t>(room, got));
  }
}

class WindowsProcessRunner final : public ProcessRunner {
 public:
  Result<ProcessOutput> Run(const Context& ctx, const ProcessOptions& opts) override {
    ProcessOutput out;
    if (ctx.Done()) return {out, ctx.Err()};
    Result<std::wstring> file = FindProgram(opts.program);
    if (file.err) return {out, file.err};
    auto fail = [&](std::string_view what) {
      return Result<ProcessOutput>{
          out,
          win::SystemError(fmt::format("exec: \"{}\": {}", opts.program, what), GetLastError())};
    };

    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE h = nullptr, w = nullptr;
    if (!CreatePipe(&h, &w, &inherit, 0)) return fail("create pipe");
    Handle out_r(h), out_w(w);
    Handle err_r, err_w;
    if (!opts.merge_stderr) {
      if (!CreatePipe(&h, &w, &inherit, 0)) return fail("create pipe");
      err_r.reset(h);
      err_w.reset(w);
    }
    SetHandleInformation(out_r.get(), HANDLE_FLAG_INHERIT, 0);
    if (err_r) SetHandleInformation(err_r.get(), HANDLE_FLAG_INHERIT, 0);
    Handle null_in(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                               OPEN_EXISTING, 0, nullptr));
    if (!null_in) return fail("open NUL");

    // Only these handles reach the program, whatever other threads have open at the moment.
    HANDLE inherited[3] = {null_in.get(), out_w.get(), err_w ? err_w.get() : nullptr};
    DWORD n_inherited = err_w ? 3 : 2;
    SIZE_T attr_size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &attr_size);
    std::vector<std::byte> attr_buf(attr_size);
    auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attr_buf.data());
    if (!InitializeProcThreadAttributeList(attrs, 1, 0, &attr_size)) return fail("start");
    ScopeExit attr_guard([attrs] { DeleteProcThreadAttributeList(attrs); });
    if (!UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                   n_inherited * sizeof(HANDLE), nullptr, nullptr)) {
      return fail("start");
    }

    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof si;
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = null_in.get();
    si.StartupInfo.hStdOutput = out_w.get();
    si.StartupInfo.hStdError = opts.merge_stderr ? out_w.get() : err_w.get();
    si.lpAttributeList = attrs;

    std::wstring line;
    AppendQuoted(line, file.value);
    for (const std::string& a : opts.args) {
      line += L' ';
      AppendQuoted(line, Widen(a));
    }

    Handle job(CreateJobObjectW(nullptr, nullptr));
    if (!job) return fail("create job object");
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);

    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(
            file.value.c_str(), line.data(), nullptr, nullptr, TRUE,
            CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT, nullptr,
            nullptr, &si.StartupInfo, &pi)) {
      return fail("start");
    }
    Handle process(pi.hProcess), thread(pi.hThread);
    // In the job before it runs a single instruction, so that its children are in it too.
    bool in_job = AssignProcessToJobObject(job.get(), process.get()) != 0;
    ResumeThread(thread.get());
    out_w.reset();
    err_w.reset();
    null_in.reset();

    std::thread err_reader;
    if (err_r) {
      err_reader = std::thread(Drain, err_r.get(), &out.err, opts.max_output);
    }
    Handle readers_done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::thread out_reader([&] {
      Drain(out_r.get(), &out.out, opts.max_output);
      if (err_reader.joinable()) err_reader.join();
      SetEvent(readers_done.get());
    });

    Handle ended(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    Registration reg;
    if (ctx.CanEnd()) {
      HANDLE e = ended.get();
      reg = ctx.OnDone([e] { SetEvent(e); });
    }
    auto kill = [&] {
      if (in_job) {
        TerminateJobObject(job.get(), 1);
      } else {
        TerminateProcess(process.get(), 1);
      }
    };
    // Until the pipes are closed by the program and everything it started, or the context ends.
    HANDLE waits[2] = {readers_done.get(), ended.get()};
    bool killed_by_context = false;
    if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
      kill();
      killed_by_context = true;
    }
    out_reader.join();
    reg.Stop();

    WaitForSingleObject(process.get(), INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(process.get(), &code);
    // Processes the program left behind do not outlive the run.
    kill();
    if (killed_by_context) return {out, ctx.Err()};
    out.exit_code = static_cast<int>(code);
    if (code != 0) return {out, Error::New(fmt::format("exit status {}", code))};
    return {out, Error()};
  }
};

}  // namespace

ProcessRunner& DefaultProcessRunner() {
  static WindowsProcessRunner* r = new WindowsProcessRunner();
  return *r;
}

}  // namespace cv::platform
