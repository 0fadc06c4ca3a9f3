#include "cli/stop_signals.h"

#include <fmt/format.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <new>


namespace vx::cli {
namespace {

// Everything the handler touches: set before the handlers are installed,
// or written as a whole sig_atomic_t.
volatile std::sig_atomic_t g_signal = 0;
volatile std::sig_atomic_t g_helper = 0;
pid_t g_owner = 0;
constexpr std::size_t kMaxHelpers = 64;
std::array<pid_t, kMaxHelpers> g_helpers{};
volatile std::sig_atomic_t g_helper_count = 0;

struct sigaction g_previous_int {}, g_previous_term {};

void OnSignal(int sig) {
  const int saved_errno = errno;
  const bool owner = ::getpid() == g_owner;
  if (g_signal == 0 || g_helper != 0) {
    if (g_signal == 0) g_signal = sig;
    if (owner && g_helper == 0)
      for (std::sig_atomic_t i = 0; i < g_helper_count; ++i) ::kill(g_helpers[static_cast<std::size_t>(i)], sig);
    errno = saved_errno;
    return;
  }
  // The second signal: the helpers end with the run, and the run ends as
  // the signal's default action ends it (the status says which signal).
  if (owner)
    for (std::sig_atomic_t i = 0; i < g_helper_count; ++i) ::kill(g_helpers[static_cast<std::size_t>(i)], SIGKILL);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
  errno = saved_errno;
}

// The test hook: which signal, at which stop check, how many times.
struct TestSignal {
  int sig = 0;
  std::uint64_t at_check = 0;
  int times = 1;
};

TestSignal ReadTestSignal() {
  TestSignal hook;
  const char* text = std::getenv("VEXMORA_TEST_SIGNAL");
  if (text == nullptr) return hook;
  const std::string value = text;
  const std::size_t colon = value.find(':');
  if (colon == std::string::npos) return hook;
  const std::string name = value.substr(0, colon);
  char* end = nullptr;
  const unsigned long long at = std::strtoull(value.c_str() + colon + 1, &end, 10);
  int times = 1;
  if (end != nullptr && *end == ':') times = std::atoi(end + 1) == 2 ? 2 : 1;
  if (name == "INT") hook.sig = SIGINT;
  if (name == "TERM") hook.sig = SIGTERM;
  hook.at_check = at;
  hook.times = times;
  return hook;
}

TestSignal g_test;
bool g_counting = false;
// Counted across the export processes too (memory shared with them), so
// that exactly one process sends the signal.
std::atomic<std::uint64_t>* g_checks = nullptr;

}  // namespace

StopOnSignals::StopOnSignals() {
  g_signal = 0;
  g_helper = 0;
  g_helper_count = 0;
  g_owner = ::getpid();
  g_test = ReadTestSignal();
  g_counting = false;
  if (g_test.sig != 0) {
    void* shared = ::mmap(nullptr, sizeof(std::atomic<std::uint64_t>), PROT_READ | PROT_WRITE,
                          MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) g_test.sig = 0;
    else g_checks = new (shared) std::atomic<std::uint64_t>(0);
  }
  struct sigaction action {};
  action.sa_handler = OnSignal;
  // Interrupted reads and writes go on: the run stops at a row, not inside
  // a system call.
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, SIGINT);
  sigaddset(&action.sa_mask, SIGTERM);
  ::sigaction(SIGINT, &action, &g_previous_int);
  ::sigaction(SIGTERM, &action, &g_previous_term);
}

StopOnSignals::~StopOnSignals() {
  ::sigaction(SIGINT, &g_previous_int, nullptr);
  ::sigaction(SIGTERM, &g_previous_term, nullptr);
  if (g_checks != nullptr) {
    ::munmap(g_checks, sizeof(std::atomic<std::uint64_t>));
    g_checks = nullptr;
  }
}

bool StopOnSignals::StopRequested() {
  if (g_counting && g_checks != nullptr && ++*g_checks == g_test.at_check)
    for (int i = 0; i < g_test.times; ++i) ::kill(g_owner, g_test.sig);
  return g_signal != 0;
}

int StopOnSignals::Signal() const { return g_signal; }

int StopOnSignals::ExitStatus() const { return 128 + g_signal; }

std::string StopOnSignals::SignalName() const {
  switch (g_signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    default: return fmt::format("signal {}", static_cast<int>(g_signal));
  }
}

void StopOnSignals::CountChecks() { g_counting = true; }

void StopOnSignals::AddHelperProcess(pid_t pid) {
  if (g_helper_count >= static_cast<std::sig_atomic_t>(kMaxHelpers)) return;
  g_helpers[static_cast<std::size_t>(g_helper_count)] = pid;
  g_helper_count = g_helper_count + 1;
  // A signal that came while the process was being made is passed on too.
  if (g_signal != 0) ::kill(pid, g_signal);
}

void StopOnSignals::ForgetHelperProcesses() { g_helper_count = 0; }

void StopOnSignals::BecomeHelperProcess() {
  g_helper = 1;
  g_helper_count = 0;
}

}  // namespace vx::cli
