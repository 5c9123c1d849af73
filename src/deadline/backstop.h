#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace grouppost::deadline {

using Clock = std::chrono::steady_clock;

// How long after the run's deadline the backstop fires: long enough that
// the client's own timeout, wherever the client sees the wait, ends the run
// first with its own line; short enough to stay within a fraction of a
// second of the limit.
inline constexpr std::chrono::milliseconds kBackstopGrace{300};

// The run's one limit, for the waits that the HTTP client cannot bound: a
// file that OpenSSL opens itself (a FIFO in a hashed directory or among a
// configuration's includes), a name look-up's thread, the exit path. Arms a
// timer, once, to fire kBackstopGrace after deadline. When it fires before
// the outcome was claimed (ClaimOutcome), it writes line to standard output
// with write(2) and ends the process with status 1; after a claim, it ends
// the process with the claimed status and writes nothing. Its handler calls
// only async-signal-safe functions. Best effort: where the timer cannot be
// set, the run goes on without it. Called once, before any other thread
// starts: the line, the deadline and the claim are the only state the
// process shares with a signal handler.
void ArmBackstop(const std::string& line, Clock::time_point deadline);

// The deadline ArmBackstop was given; nullopt when it was not called (the
// tests of the parts below the start-up driver).
std::optional<Clock::time_point> RunDeadline();

// Claims the outcome for the caller, which is about to write its line (or,
// when delivered, to write nothing): from now on the backstop writes nothing
// and ends the process with 0 when delivered, 1 otherwise. Returns only when
// the claim succeeded; when the backstop has already claimed the outcome, it
// is writing its own line and ending the process, and this waits for that.
void ClaimOutcome(bool delivered);

}  // namespace grouppost::deadline
