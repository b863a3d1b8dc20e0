// The picture does not depend on the number of drawing threads: the same
// frames drawn with Threads = 1, 2, 3, 0 (all cores) and no setting, each
// in its own process, are byte for byte the same; so are those of the
// baseline tile code (ZYL_ISA=generic) and the widest the processor runs.
// The first frame of each process follows its device at once, while the
// library is still making the frame's memory ready on its workers.
#include "harness.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fstream>
#include <iterator>
#include <thread>

extern char **environ;
namespace fs = std::filesystem;

namespace {

std::string runDump(const fs::path &configHome, const char *extraEnv, const fs::path &out, std::string &report) {
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e)
        if (std::strncmp(*e, "XDG_CONFIG_HOME=", 16) != 0 && std::strncmp(*e, "ZYL_ISA=", 8) != 0) env.emplace_back(*e);
    env.push_back("XDG_CONFIG_HOME=" + configHome.string());
    if (extraEnv) env.emplace_back(extraEnv);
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
    struct Case {
        const char *name;
        const char *ini;
        const char *env;
        int threads;
    };
    const Case cases[] = {
        {"Threads=1", "[Default]\nThreads=1\n", nullptr, 1},
        {"Threads=2", "[Default]\nThreads=2\n", nullptr, 2},
        {"Threads=3", "[Default]\nThreads=3\n", nullptr, 3},
        {"Threads=0", "[Default]\nThreads=0\n", nullptr, 0},
        {"no setting", nullptr, nullptr, 0},
        {"Threads=1, baseline tile code", "[Default]\nThreads=1\n", "ZYL_ISA=generic", 1},
        {"all threads, baseline tile code", nullptr, "ZYL_ISA=generic", 0},
    };
    std::string first;
    for (const Case &cs : cases) {
        fs::path home = dir.path / ("cfg" + std::to_string(&cs - cases));
        fs::create_directories(home / "kelmar");
        if (cs.ini) std::ofstream(home / "kelmar" / "zylhw.ini") << cs.ini;
        std::string report;
        std::string pixels = runDump(home, cs.env, dir.path / "frames.bin", report);
        ASSERT_GT(pixels.size(), 1000u) << cs.name << ": " << pixels;
        std::printf("%s: %s\n", cs.name, report.c_str());
        // The setting is honoured: a process drawing with N threads runs at
        // most N + 1 (the caller may only wait); all cores means more than one.
        // The workers start with the device, not with the first frame, so
        // that frame finds them waiting.
        int running = 0, atCreation = 0;
        std::sscanf(report.c_str(), "frames %*d threads %d at creation %d", &running, &atCreation);
        if (cs.threads > 0) {
            EXPECT_LE(running, cs.threads + 1) << cs.name;
            EXPECT_GE(atCreation, cs.threads) << cs.name;
        } else if (std::thread::hardware_concurrency() > 2) {
            EXPECT_GT(running, 2) << cs.name;
            EXPECT_GT(atCreation, 2) << cs.name;
        }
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

}  // namespace

// A new thread count (Threads read for a new device) after frames were
// drawn: the restarted workers take only new work, and frames still come.
class ThreadCount : public zyltest::ZylTest {};

TEST_F(ThreadCount, ChangesBetweenDevicesAfterFrames) {
    using namespace zyltest;
    TempDir dir;
    const char *old = std::getenv("XDG_CONFIG_HOME");
    const std::string keep = old ? old : "";
    setenv("XDG_CONFIG_HOME", dir.path.c_str(), 1);
    fs::create_directories(dir.path / "kelmar");
    std::vector<TriVertex> v = {vtx(0, 0, .5f, 0x20c040), vtx(64, 0, .5f, 0x20c040), vtx(0, 64, .5f, 0x20c040)};
    const float back[3] = {0, 0, 0};
    for (int threads : {2, 3, 1, 4}) {
        std::ofstream(dir.path / "kelmar" / "zylhw.ini") << "[Default]\nThreads=" << threads << "\n";
        Surface s(200, 150, 32);
        Device d(200, 150, 32);
        for (int frame = 0; frame < 3; ++frame) {
            ASSERT_EQ(drawFrame(s, {Submission{context(0), {0, 1, 2}, &v}}, back), 0) << threads << " threads";
            EXPECT_EQ(s.at(5, 5), 0x20c040u) << threads << " threads";
        }
    }
    if (old)
        setenv("XDG_CONFIG_HOME", keep.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}
