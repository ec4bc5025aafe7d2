#pragma once
// Connection failures: one sentence for the sysop and a kind that tells the runner how to retry.
// Every failure of connecting or of an open connection is worded here and only here, each one a
// whole pattern for the translators.
#include <chrono>
#include <initializer_list>
#include <string>
#include <string_view>

#include "base/error.h"
#include "client/transport.h"
#include "protocol/protocol.h"

namespace client::detail {

enum failKind { failTransient = 0, failSlow = 1, failFinal = 2 };

// Error codes: a Failure carries kFailure + its kind; the sentinels mark read outcomes that never
// reach the sysop as such.
inline constexpr int kFailure = 1000;
inline constexpr int errSilent = 1100;
inline constexpr int errBadMessage = 1101;
inline constexpr int errCancelled = 1102;

base::Error failure(failKind kind, base::Sentence reason);
base::Error transient(base::Sentence reason);
failKind kindOf(const base::Error& e);
bool isAny(const base::Error& e, std::initializer_list<int> codes);

base::Error refusal(int status, std::string_view body);
base::Sentence unreachable(const NetError& e);
// err is errSilent or a connection error (wrapping its NetError's text, the close code kept).
base::Error closed(const NetError* net, bool silent, std::chrono::nanoseconds silence);

}  // namespace client::detail
