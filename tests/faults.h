// The fault library (tests/fault_inject.cc) preloaded into a run, and whether it took. A test
// whose library did not reach the program skips instead of passing: the fault it names was
// never made.
#pragma once

#include "run.h"

#include <map>
#include <string>

struct FaultPlan {
    std::string sentinel;  // one line per program that loaded the library: its file name
    std::string report;    // what the program left at its exit
};

// Sets `options` to preload `library` with `fault` (FAULT_CALL and the rest) in its
// environment; the sentinel and the report are files in `folder`, removed first. The loader
// splits LD_PRELOAD at blanks and colons, so a library whose path holds one is reached
// through a link in `folder`.
FaultPlan preload_faults(RunOptions &options, const std::string &library, const std::string &folder,
                         const std::map<std::string, std::string> &fault);

// True when the library was loaded into `program` (a path; its file name counts), not only
// into a program it started.
bool faults_reached(const FaultPlan &plan, const std::string &program);
