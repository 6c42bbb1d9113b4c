// service_probe - reads back, through the system's own calls, what the log
// server set up on Windows, for windows_service_check.py:
//
//   service_probe config NAME      the service's description and recovery
//                                  actions (QueryServiceConfig2W; "recovery:
//                                  not kept" where the manager answers that
//                                  it keeps none, as Wine's does)
//   service_probe pipe PIPE        the DACL of \\.\pipe\PIPE as SDDL
//                                  (GetSecurityInfo on a client's handle)
//   service_probe sddl SDDL        SDDL as the system writes it back after
//                                  reading it, for comparing
//   service_probe account          this process's account SID
//   service_probe message FILE ID  message ID of FILE's message table with
//                                  the insertion "%1 text" (FormatMessageW)
//
// Prints UTF-8 lines; exits 0, or 1 with the failing call and its error.
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Reads the thread's last error only while printing, so it has to be called before any other
// system call can replace that error. The 1 it returns is passed up unchanged as the exit code.
int failed(const char* what) {
  std::printf("%s failed (error %lu)\n", what, GetLastError());
  return 1;
}

// Each byte becomes the wide character of the same value; nothing is decoded through a code page.
// The step through unsigned char stops a negative char from being sign-extended: byte 0xE9 gives
// 0x00E9, not 0xFFE9.
std::wstring widen(const char* text) {
  std::wstring wide;
  for (; *text; ++text) {
    wide += static_cast<wchar_t>(static_cast<unsigned char>(*text));
  }
  return wide;
}

void printWide(const wchar_t* text) {
  // Length -1 means up to and including the terminator, so the size counts it: "ab" gives 3.
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  // Should the conversion fail with 0, one zero byte is still there, so &narrow[0] is valid and an
  // empty text is printed.
  std::string narrow(static_cast<std::size_t>(size > 0 ? size : 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, &narrow[0], size, nullptr, nullptr);
  std::printf("%s", narrow.c_str());
}

// Prints only the DACL part, whatever else the descriptor holds. Both pipeDacl() and normalSddl()
// end here, which is what makes their output comparable as text. The descriptor stays the caller's
// to free; the text is allocated by the conversion and freed here.
int printDacl(PSECURITY_DESCRIPTOR descriptor) {
  wchar_t* text = nullptr;
  if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(
          descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr)) {
    return failed("ConvertSecurityDescriptorToStringSecurityDescriptor");
  }
  printWide(text);
  std::printf("\n");
  LocalFree(text);
  return 0;
}

int serviceConfig(const char* name) {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (!manager) {
    return failed("OpenSCManager");
  }
  SC_HANDLE service = OpenServiceW(manager, widen(name).c_str(), SERVICE_QUERY_CONFIG);
  if (!service) {
    return failed("OpenService");
  }
  // 8K bytes is the most this query accepts, so no first call is made to ask for the size; needed
  // is only there because the call demands it.
  std::vector<BYTE> buffer(8192);
  DWORD needed = 0;
  if (!QueryServiceConfig2W(service, SERVICE_CONFIG_DESCRIPTION, buffer.data(),
                            static_cast<DWORD>(buffer.size()), &needed)) {
    return failed("QueryServiceConfig2(SERVICE_CONFIG_DESCRIPTION)");
  }
  // The string lies inside the same buffer, so it must be printed before the next query overwrites
  // it.
  const auto* description = reinterpret_cast<SERVICE_DESCRIPTIONW*>(buffer.data());
  std::printf("description: ");
  // A service without a description gives a null pointer here, which prints as an empty one.
  printWide(description->lpDescription ? description->lpDescription : L"");
  std::printf("\n");
  if (!QueryServiceConfig2W(service, SERVICE_CONFIG_FAILURE_ACTIONS, buffer.data(),
                            static_cast<DWORD>(buffer.size()), &needed)) {
    // A manager that keeps no recovery actions (Wine's) says so thus.
    if (GetLastError() != ERROR_INVALID_LEVEL) {
      return failed("QueryServiceConfig2(SERVICE_CONFIG_FAILURE_ACTIONS)");
    }
    std::printf("recovery: not kept by this service manager\n");
    return 0;
  }
  const auto* actions = reinterpret_cast<SERVICE_FAILURE_ACTIONSW*>(buffer.data());
  // The period is in seconds; INFINITE shows as 4294967295.
  std::printf("reset: %lu\n", actions->dwResetPeriod);
  // The names of the action types; index: SC_ACTION_TYPE.
  static const char* const kActionNames[] = {"none", "restart", "reboot", "run"};
  // With no actions configured the loop does not run and lpsaActions is not touched.
  for (DWORD i = 0; i < actions->cActions; ++i) {
    const SC_ACTION& action = actions->lpsaActions[i];
    // The bound keeps a type beyond the four names from indexing past the table. Delay is in
    // milliseconds: a restart after one minute prints "action: restart 60000".
    std::printf("action: %s %lu\n", action.Type < 4 ? kActionNames[action.Type] : "unknown",
                action.Delay);
  }
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return 0;
}

int pipeDacl(const char* name) {
  const std::wstring path = L"\\\\.\\pipe\\" + widen(name);
  // READ_CONTROL alone is enough to read the security descriptor. The open still connects as a
  // client does, so it fails if no instance of the pipe is free.
  HANDLE pipe = CreateFileW(path.c_str(), READ_CONTROL, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (pipe == INVALID_HANDLE_VALUE) {
    return failed("CreateFile");
  }
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD code = GetSecurityInfo(pipe, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                     nullptr, nullptr, nullptr, &descriptor);
  // The descriptor is a copy of its own, so the handle can go before it is printed.
  CloseHandle(pipe);
  if (code != ERROR_SUCCESS) {
    // GetSecurityInfo returns its error instead of setting the last error, which is where failed()
    // looks.
    SetLastError(code);
    return failed("GetSecurityInfo");
  }
  const int result = printDacl(descriptor);
  LocalFree(descriptor);
  return result;
}

// Turns the text into a descriptor and back, so that two spellings of one DACL, such as rights
// given as a number or as letters, come out alike and can be compared with what pipeDacl() prints.
int normalSddl(const char* sddl) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(widen(sddl).c_str(), SDDL_REVISION_1,
                                                            &descriptor, nullptr)) {
    return failed("ConvertStringSecurityDescriptorToSecurityDescriptor");
  }
  const int result = printDacl(descriptor);
  LocalFree(descriptor);
  return result;
}

int account() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    return failed("OpenProcessToken");
  }
  // Ample for TOKEN_USER and the SID behind it, which takes at most 68 bytes (8 + 15 * 4). The
  // structure points into this buffer, so the buffer must live until the SID is converted.
  std::vector<BYTE> user(512);
  DWORD size = 0;
  wchar_t* text = nullptr;
  // The order matters: the SID is looked at only after the query has filled the buffer.
  if (!GetTokenInformation(token, TokenUser, user.data(), static_cast<DWORD>(user.size()), &size) ||
      !ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &text)) {
    return failed("GetTokenInformation");
  }
  printWide(text);
  std::printf("\n");
  LocalFree(text);
  CloseHandle(token);
  return 0;
}

int message(const char* file, const char* id) {
  // Loaded as data, the file's code does not run and its imports are not resolved, but its message
  // table can be read.
  HMODULE module = LoadLibraryExW(widen(file).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!module) {
    return failed("LoadLibraryEx");
  }
  // The insertion contains "%1" itself, so the output shows whether inserted text is kept as it is
  // or expanded again.
  const wchar_t* insertion = L"%1 text";
  // Holds one element, so only messages that use no insertion beyond %1 may be asked for.
  DWORD_PTR arguments[] = {reinterpret_cast<DWORD_PTR>(insertion)};
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address in text, hence the
  // cast of a pointer to a pointer. Base 0 lets the ID be given in decimal or as 0x hex.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_ARGUMENT_ARRAY,
      module, static_cast<DWORD>(std::strtoul(id, nullptr, 0)), 0,
      reinterpret_cast<wchar_t*>(&text), 0, reinterpret_cast<va_list*>(arguments));
  if (length == 0) {
    return failed("FormatMessage");
  }
  // The brackets make a line break or blank at the message's end visible.
  std::printf("[");
  printWide(text);
  std::printf("]\n");
  LocalFree(text);
  FreeLibrary(module);
  return 0;
}

}  // namespace

// Each command is matched together with its argument count, so a wrong count ends at the usage
// text. That exits with 2 and goes to stderr, which keeps it apart from a failed call (1, on
// stdout).
int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "config" && argc == 3) {
    return serviceConfig(argv[2]);
  }
  if (command == "pipe" && argc == 3) {
    return pipeDacl(argv[2]);
  }
  if (command == "sddl" && argc == 3) {
    return normalSddl(argv[2]);
  }
  if (command == "account" && argc == 2) {
    return account();
  }
  if (command == "message" && argc == 4) {
    return message(argv[2], argv[3]);
  }
  std::fprintf(stderr,
               "usage: service_probe config NAME | pipe PIPE | sddl SDDL | account | "
               "message FILE ID\n");
  return 2;
}
