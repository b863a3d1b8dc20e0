// zyl_get_ini_int: zylhw.ini in the user's settings folder, present,
// absent and malformed.
#include "harness.h"

#include <fstream>

namespace fs = std::filesystem;
using zyltest::TempDir;

namespace {

// Saves an environment variable and puts it back on destruction, also when a failed assertion
// leaves the test early. The flag keeps unset apart from set but empty. The environment belongs to
// the whole process, so tests using this must not overlap in it.
struct Env {
    std::string name;
    std::string old;
    bool had;
    explicit Env(const char *n) : name(n) {
        const char *v = std::getenv(n);
        had = v != nullptr;
        // Copied, because a later setenv may invalidate the pointer from getenv.
        if (v) old = v;
    }
    ~Env() {
        if (had)
            setenv(name.c_str(), old.c_str(), 1);
        else
            unsetenv(name.c_str());
    }
};

// Binary mode keeps CRLF and zero bytes as given. The temporary stream closes at the end of the
// statement, so the text is on disk before it is read, and it replaces any earlier file.
void writeIni(const fs::path &configHome, const std::string &text) {
    fs::create_directories(configHome / "kelmar");
    std::ofstream(configHome / "kelmar" / "zylhw.ini", std::ios::binary) << text;
}

TEST(Settings, ReadsIntegersAndFallsBackToTheDefault) {
    Env keep("XDG_CONFIG_HOME");
    TempDir dir;
    setenv("XDG_CONFIG_HOME", dir.path.c_str(), 1);
    struct Case {
        const char *name;
        std::string text;
        const char *section, *key;
        int def, want, fromFile;
    };
    // Where the last column is 0, the wanted value equals the default; where it is 1, the two
    // differ, so a value from the file cannot be mistaken for the default. The junk text has an
    // explicit length because its zero byte would end a C string.
    const Case cases[] = {
        {"plain", "[Default]\nThreads=3\n", "Default", "Threads", 0, 3, 1},
        {"CRLF lines", "[Default]\r\nStrictLocks=1\r\nThreads=2\r\n", "Default", "Threads", 0, 2, 1},
        {"spaces around", "[Default]\n  Threads = 7  \n", "Default", "Threads", 0, 7, 1},
        {"negative", "[Default]\nThreads=-2\n", "Default", "Threads", 5, -2, 1},
        {"second section", "[LastError]\nError=None\nThreads=9\n[Default]\nStrictLocks=1\n", "Default", "StrictLocks",
         0, 1, 1},
        {"key in another section only", "[LastError]\nThreads=9\n[Default]\nStrictLocks=1\n", "Default", "Threads", 4,
         4, 0},
        {"comments", "; Threads=8\n[Default]\n;Threads=9\nThreads=4\n", "Default", "Threads", 0, 4, 1},
        {"missing key", "[Default]\nStrictLocks=1\n", "Default", "Threads", 6, 6, 0},
        {"longer key only", "[Default]\nThreadsMax=5\n", "Default", "Threads", 1, 1, 0},
        {"missing section", "Threads=5\n", "Default", "Threads", 1, 1, 0},
        {"not a number", "[Default]\nThreads=many\n", "Default", "Threads", 3, 3, 0},
        {"empty value", "[Default]\nThreads=\n", "Default", "Threads", 3, 3, 0},
        {"no equals sign", "[Default]\nThreads\n", "Default", "Threads", 3, 3, 0},
        {"broken section line", "[Default\nThreads=5\n", "Default", "Threads", 2, 2, 0},
        {"binary junk", std::string("\x00\xff[\x01=\n\n==\n[]\n", 12), "Default", "Threads", 2, 2, 0},
        {"empty file", "", "Default", "StrictLocks", 0, 0, 0},
        {"names without case", "[default]\nTHREADS=8\n", "Default", "Threads", 0, 8, 1},
        {"first entry counts", "[Default]\nThreads=2\nThreads=5\n", "Default", "Threads", 0, 2, 1},
        {"trailing junk", "[Default]\nThreads=12abc\n", "Default", "Threads", 1, 1, 0},
        {"number too large", "[Default]\nThreads=99999999999999999999\n", "Default", "Threads", 1, 1, 0},
    };
    for (const Case &cs : cases) {
        writeIni(dir.path, cs.text);
        // No case expects this value, so an output that was never written shows up.
        int v = -12345;
        int got = zyl_get_ini_int(&v, cs.def, cs.section, cs.key);
        EXPECT_EQ(v, cs.want) << cs.name;
        EXPECT_EQ(got, cs.fromFile) << cs.name;
    }
    // No file at all, and a folder where the file should be.
    fs::remove(dir.path / "kelmar" / "zylhw.ini");
    int v = -1;
    EXPECT_EQ(zyl_get_ini_int(&v, 11, "Default", "Threads"), 0);
    EXPECT_EQ(v, 11);
    // On Linux a folder can be opened for reading and fails only at the first read, so a
    // successful open does not yet prove there is a file.
    fs::create_directories(dir.path / "kelmar" / "zylhw.ini");
    v = -1;
    EXPECT_EQ(zyl_get_ini_int(&v, 12, "Default", "Threads"), 0);
    EXPECT_EQ(v, 12);
}

// Without XDG_CONFIG_HOME (or with it empty) the file is ~/.config/kelmar/zylhw.ini.
TEST(Settings, FallsBackToTheHomeConfigFolder) {
    Env keepX("XDG_CONFIG_HOME"), keepH("HOME");
    TempDir home;
    setenv("HOME", home.path.c_str(), 1);
    writeIni(home.path / ".config", "[Default]\nThreads=5\n");
    // The variable is first removed and then set to an empty string; both must lead to the folder
    // under HOME.
    for (bool empty : {false, true}) {
        if (empty)
            setenv("XDG_CONFIG_HOME", "", 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        // Start value and default are both 0, so 5 can only come from the file.
        int v = 0;
        EXPECT_EQ(zyl_get_ini_int(&v, 0, "Default", "Threads"), 1) << (empty ? "empty" : "unset");
        EXPECT_EQ(v, 5);
    }
}

}  // namespace
