// The picture does not depend on the number of drawing threads: the same
// frames drawn with Threads = 1, 2, 3, 0 (all cores) and no setting, each
// in its own process, are byte for byte the same.
#include "harness.h"

#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sys/wait.h>

extern char **environ;
namespace fs = std::filesystem;

namespace {

std::string runDump(const fs::path &configHome, const fs::path &out, std::string &report) {
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e)
        if (std::strncmp(*e, "XDG_CONFIG_HOME=", 16) != 0) env.emplace_back(*e);
    env.push_back("XDG_CONFIG_HOME=" + configHome.string());
    std::vector<char *> envp;
    for (std::string &s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string exe = ZYL_FRAME_DUMP, arg = out.string(), log = (out.string() + ".log");
    char *argv[] = {exe.data(), arg.data(), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid;
    if (posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv, envp.data()) != 0) return "spawn failed";
    posix_spawn_file_actions_destroy(&fa);
    int status = 0;
    waitpid(pid, &status, 0);
    std::ifstream l(log);
    std::getline(l, report);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "driver failed, status " + std::to_string(status);
    std::ifstream f(out, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

TEST(Threads, SamePictureForAnyThreadCount) {
    zyltest::TempDir dir;
    struct Case { const char *name; const char *ini; };
    const Case cases[] = {
        {"Threads=1", "[Default]\nThreads=1\n"},
        {"Threads=2", "[Default]\nThreads=2\n"},
        {"Threads=3", "[Default]\nThreads=3\n"},
        {"Threads=0", "[Default]\nThreads=0\n"},
        {"no setting", nullptr},
    };
    std::string first;
    for (const Case &cs : cases) {
        fs::path home = dir.path / ("cfg" + std::to_string(&cs - cases));
        fs::create_directories(home / "kelmar");
        if (cs.ini) std::ofstream(home / "kelmar" / "zylhw.ini") << cs.ini;
        std::string report;
        std::string pixels = runDump(home, dir.path / "frames.bin", report);
        ASSERT_GT(pixels.size(), 1000u) << cs.name << ": " << pixels;
        std::printf("%s: %s\n", cs.name, report.c_str());
        if (first.empty()) {
            first = pixels;
            continue;
        }
        ASSERT_EQ(pixels.size(), first.size()) << cs.name;
        size_t diff = 0, at = 0;
        for (size_t i = 0; i < pixels.size(); ++i)
            if (pixels[i] != first[i] && !diff++) at = i;
        EXPECT_EQ(diff, 0u) << cs.name << " differs from Threads=1 in " << diff << " bytes, first at byte " << at;
    }
}

} // namespace
