#pragma once
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <expected>
#include <functional>
#include <string>
#include <vector>

namespace client::detail {

using Endpoints = std::vector<boost::asio::ip::tcp::endpoint>;

// The board's addresses. A name is looked up by glibc's own helper thread (getaddrinfo_a) and
// polled, so a lookup that hangs is simply left behind when the dial's limit passes or the link
// stops: quitting never waits for a resolver. An address given as numbers needs no lookup.
// givenUp is asked between polls, and wait(d) pauses the caller's own way; an error is the one
// Asio's resolver gives for the same failure, so that the failure sentences see the same errors.
std::expected<Endpoints, boost::system::error_code> resolve(const std::string& host, const std::string& port,
                                                            bool literal, const std::function<bool()>& givenUp,
                                                            const std::function<void(std::chrono::milliseconds)>& wait);

}  // namespace client::detail
