/*
 * Sets up a run so that the loader brings the fault library into it, and afterwards tells from the
 * sentinel file whether a given program loaded it. preload_faults comes before the run and
 * faults_reached after it, joined by the returned plan.
 */
#include "faults.h"

#include "files.h"

#include <filesystem>
#include <sstream>
#include <system_error>

namespace {

bool loader_can_take(const std::string &path)
{
    return path.find_first_of(" :") == std::string::npos;
}

// `library` itself, or a link to it in `folder` when its own path would be split.
std::string preloadable(const std::string &library, const std::string &folder)
{
    if (loader_can_take(library))
        return library;
    std::string link = folder + "/" + std::filesystem::path(library).filename().string();
    std::error_code ignored;
    // create_symlink fails on a name already taken, so a link from an earlier call goes first.
    std::filesystem::remove(link, ignored);
    std::filesystem::create_symlink(library, link, ignored);
    return link;
}

}  // namespace

FaultPlan preload_faults(RunOptions &options, const std::string &library, const std::string &folder,
                         const std::map<std::string, std::string> &fault)
{
    FaultPlan plan{folder + "/fault-sentinel", folder + "/fault-report"};
    // A sentinel left by an earlier run would make faults_reached answer for that one.
    std::filesystem::remove(plan.sentinel);
    std::filesystem::remove(plan.report);
    options.preload = {preloadable(library, folder)};
    for (const auto &[name, value] : fault)
        options.env[name] = value;
    // Set after the loop, so these paths win over the same names in `fault`.
    options.env["FAULT_SENTINEL"] = plan.sentinel;
    options.env["FAULT_REPORT"] = plan.report;
    return plan;
}

bool faults_reached(const FaultPlan &plan, const std::string &program)
{
    // Asked first because read_file fails the test on a missing file.
    if (!file_exists(plan.sentinel))
        return false;
    std::istringstream loaded(read_file(plan.sentinel));
    const std::string name = std::filesystem::path(program).filename().string();
    for (std::string line; std::getline(loaded, line);) {
        if (line == name)
            return true;
    }
    return false;
}
