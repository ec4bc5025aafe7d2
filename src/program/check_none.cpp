/*
 * Answers a request for the board check with a log line and status 1.
 */
#include "program/program.h"

namespace program {

int runCheck(const config::Config&) {
  logLine("the board check is not part of this build yet");
  return 1;
}

}  // namespace program
