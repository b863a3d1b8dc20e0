// Which debug lines reach standard error. The program reports every notable
// event as a debug line; a user running it from a terminal wants to see
// only what went wrong, unless asked for the whole trace (-v or
// KELMAR_DEBUG=1).
#include <stdlib.h>
#include <string.h>

#include "platform/platform.h"

namespace {

int gVerbose = -1;  // -1: not decided yet, then KELMAR_DEBUG decides

}  // namespace

void PlatformSetVerbose(int verbose) { gVerbose = verbose ? 1 : 0; }

int PlatformVerbose() {
    if (gVerbose < 0) {
        const char *debug = getenv("KELMAR_DEBUG");
        gVerbose = debug && *debug && strcmp(debug, "0") != 0 ? 1 : 0;
    }
    return gVerbose;
}

int PlatformIsFailureLine(const char *text) {
    if (!text) return 0;
    // The program's failure lines name a call that failed, an error, or
    // something that could not be done or was not right.
    static const char *const words[] = {"fail",       "Fail",      "rror",    "Unable", "unable",          "roblem",
                                        "Invalid",    "Incorrect", "Can not", "cannot", "No display mode", "No 16-bit",
                                        "lower than", "above 24"};
    for (const char *word : words)
        if (strstr(text, word)) return 1;
    return 0;
}

int PlatformShowsDebugLine(const char *text) { return PlatformVerbose() || PlatformIsFailureLine(text); }
