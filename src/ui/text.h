#pragma once
// The wording of the status area and the feed: short English sentences from the connection's
// status and the times of alerts. Pure functions; the current time is always passed in.
#include <string>

#include "base/time.h"
#include "client/client.h"

namespace ui {

std::string sentence(const std::string& text);
std::string clock(base::Instant t, base::Instant now);
std::string span(std::chrono::nanoseconds d);
std::string retryText(base::Instant retry, base::Instant now);
std::string statusText(const std::string& board, base::Instant now, const client::Status& s);
std::string detailText(bool muted, const std::string& problem);

}  // namespace ui
