// test_platform.h - platform work that tests need beside the library itself:
// writing the registry, test folders, and child processes. Built into
// nox_test_support only; never part of nox.
#ifndef NOX_PLATFORM_TESTING_TEST_PLATFORM_H
#define NOX_PLATFORM_TESTING_TEST_PLATFORM_H

#include <cstdint>
#include <string>
#include <vector>

namespace nox::testing {

// Registry writes under HKEY_LOCAL_MACHINE, so that tests read back through
// the library's own reading path: the real registry on Windows (Wine's), the
// file named by NOX_REGISTRY_FILE on POSIX (created when missing). Key paths
// as in platform/registry.h. True on success.
bool setRegistryString(const std::string& keyPath, const std::string& valueName,
                       const std::string& text);
bool setRegistryDword(const std::string& keyPath, const std::string& valueName,
                      std::uint32_t value);
// Stores raw bytes with an explicit registry type (REG_BINARY = 3, ...).
bool setRegistryRaw(const std::string& keyPath, const std::string& valueName, std::uint32_t type,
                    const std::string& bytes);
bool deleteRegistryValue(const std::string& keyPath, const std::string& valueName);
// Deletes the key with its values and subkeys; true also when it was missing.
bool deleteRegistryKey(const std::string& keyPath);

// A new empty folder for one test, under the system's temporary folder,
// named after `name` plus a unique suffix; returned in the library's path
// form without a trailing separator (C:\...\nox-name-1234 under Wine,
// /tmp/nox-name-1234 on POSIX). Empty on failure.
std::string makeTestFolder(const std::string& name);
// Removes a folder with everything in it. True on success or when missing.
bool removeFolderTree(const std::string& path);
// Names (not paths) of the entries of a folder, sorted; empty when missing.
std::vector<std::string> listFolder(const std::string& path);
// Whole contents of a file; empty when it cannot be read.
std::string readFileBytes(const std::string& path);
bool writeFileBytes(const std::string& path, const std::string& bytes);
// Makes `path` read-only / writable again (a folder in which files cannot be
// created: on POSIX by mode 0555, on Windows by the read-only attribute).
// True only when a file can then really not be created there; false where
// the system does not enforce it (root on POSIX, Windows itself), so that a
// test can skip.
bool makeFolderReadOnly(const std::string& path, bool readOnly);

// The folder of the running test program, in the library's path form
// (on POSIX with '/' separators, like makeTestFolder).
std::string programFolder();

// Child processes, for tests that need several processes at once.
struct ChildProcess {
  std::uintptr_t handle = 0;  // process handle / pid; 0 when none or once ended
  std::uint32_t id = 0;
};
// Starts `program` (a path; on Windows ".exe" is added when missing) with
// `arguments`, its standard output and error sent to `outputFile` when that
// is not empty (else to this process's own). The child inherits this
// process's environment; on Windows it gets a console of its own (so that
// stopProcess can reach it alone), its input is NUL. A child that cannot be
// started gives a handle of 0.
ChildProcess startProcess(const std::string& program, const std::vector<std::string>& arguments,
                          const std::string& outputFile = std::string());
// Waits up to `timeoutMs` for the child to end; its exit code (on POSIX 128 +
// the signal's number for a child ended by a signal), or -1 on timeout (the
// child is left running). Once the child has ended, its handle is 0 and
// further waits return -1.
int waitProcess(ChildProcess& child, std::uint32_t timeoutMs);
// Asks the child to stop (Windows: Ctrl-C on the child's console, which a
// program sees as CTRL_C_EVENT or SIGINT; POSIX: SIGTERM), then ends it hard
// (TerminateProcess with code 1 / SIGKILL) when it has not ended after
// `graceMs`. Returns its exit code.
int stopProcess(ChildProcess& child, std::uint32_t graceMs);

#if !defined(_WIN32)
// Calls `probe` in a forked copy of this process (POSIX: Windows has no
// fork). True, with what it returned in `seen` and the child's process id as
// the system gives it in `childId`, when the child ran and reported.
bool callInForkedChild(std::uint32_t (*probe)(), std::uint32_t& seen, std::uint32_t& childId);
#endif

// Environment variables of this process; an empty value removes the
// variable (children started afterwards see the change).
std::string getEnvironment(const std::string& name);
void setEnvironment(const std::string& name, const std::string& value);

}  // namespace nox::testing

#endif  // NOX_PLATFORM_TESTING_TEST_PLATFORM_H
