#pragma once
// What the fault options do to a connection's messages, worked out from the options alone; the
// connection only follows.
#include <cstdint>
#include <functional>
#include <string>

#include "sim.h"

namespace boardsim::faults {

// What happens in place of message number `sent` (counted from 0, the hello).
enum class Instead { Nothing, FallSilent, Drop, Close };
Instead instead(const Options& o, int sent);
// Frames that go out in front of message number `sent`: a binary one, one over the size limit.
std::string extraFrames(const Options& o, int sent);
// A text message as its frames: one, or fragments with a ping after the first.
std::string textFrames(const Options& o, std::string_view json);
// The endless replay's alerts, numbered on from firstSeq.
std::function<std::string()> endlessReplay(const Options& o, uint64_t firstSeq);
// The error flood's message: a line break and a terminal's escape codes, as a log must never hold.
std::string errorFlood(const Options& o);

}  // namespace boardsim::faults
