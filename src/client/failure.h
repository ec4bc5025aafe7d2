#pragma once
// Connection failures: one sentence for the sysop and a kind that tells the runner how to retry.
// Every failure of connecting or of an open connection is worded here and only here, each one a
// whole pattern for the translators.
#include <chrono>
#include <string>
#include <string_view>

#include "base/error.h"
#include "client/transport.h"
#include "protocol/protocol.h"

namespace client::detail {

enum failKind { failTransient = 0, failSlow = 1, failFinal = 2 };

// Error codes: a Failure carries kFailure + its kind; a cancelled read never reaches the sysop.
inline constexpr int kFailure = 1000;
inline constexpr int errCancelled = 1102;

base::Error failure(failKind kind, base::Sentence reason);
base::Error transient(base::Sentence reason);
failKind kindOf(const base::Error& e);

base::Error refusal(int status, std::string_view body);
base::Sentence unreachable(const NetError& e);
// The board fell silent for `silence` (silent), or the connection failed with net (its text wrapped,
// a close code worded where the sysop can act on it).
base::Error closed(const NetError* net, bool silent, std::chrono::nanoseconds silence);

}  // namespace client::detail
