// zylhw.ini as something other than a small regular file: read by the 3D
// library and by the platform's profile calls, written by the platform.
// Nothing may block or grow without bound; CTest gives these a short time
// limit, so a call that blocks fails the test instead of hanging the run.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/win32/win32.h"
#include "settings/settings.h"
#include "zyl/zyl.h"

namespace fs = std::filesystem;

namespace {

// Gives each test a private config folder by pointing XDG_CONFIG_HOME at a fresh temporary
// directory. Both zyl_get_ini_int and the profile calls then work on ini_ inside it, so tests can
// plant a file, link or folder there without touching the user's own settings.
class HostileSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X's in place, so the pattern has to be a writable string, and
        // it is copied to root_ only afterwards.
        std::string pattern = (fs::temp_directory_path() / "kelmar-settings-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        const char *old = getenv("XDG_CONFIG_HOME");
        // An unset variable and one set to an empty string are different states. The flag lets
        // TearDown restore whichever it was. The text is copied because setenv may invalidate the
        // pointer getenv returned.
        hadOld_ = old != nullptr;
        if (old) saved_ = old;
        setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
        fs::create_directories(root_ / "kelmar");
        ini_ = root_ / "kelmar" / "zylhw.ini";
    }
    void TearDown() override {
        if (hadOld_)
            setenv("XDG_CONFIG_HOME", saved_.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        // The error_code overload keeps a failed clean-up from throwing out of TearDown.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    fs::path root_, ini_;
    std::string saved_;
    bool hadOld_ = false;
};

TEST_F(HostileSettingsTest, AFifoOrALinkToADeviceIsNeitherReadNorReplaced) {
    struct Kind {
        const char *name;
        std::function<void(const fs::path &)> make;
        fs::file_type type;  // what must still be there afterwards
    };
    // Each kind would trap a plain open and read: a FIFO without a writer blocks on open,
    // /dev/zero never reaches an end, and a folder opens but has no lines to read.
    const Kind kinds[] = {
        {"fifo", [](const fs::path &p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, fs::file_type::fifo},
        {"link to /dev/zero", [](const fs::path &p) { fs::create_symlink("/dev/zero", p); }, fs::file_type::symlink},
        {"folder", [](const fs::path &p) { fs::create_directory(p); }, fs::file_type::directory},
    };
    for (const Kind &kind : kinds) {
        SCOPED_TRACE(kind.name);
        kind.make(ini_);
        // Starting at -1 shows that the call really stored the default 6. Its return value of 0
        // says the key was not found.
        int value = -1;
        EXPECT_EQ(zyl_get_ini_int(&value, 6, "Default", "Threads"), 0);
        EXPECT_EQ(value, 6);
        EXPECT_EQ(GetPrivateProfileIntA("Default", "StrictLocks", 3, "zylhw.ini"), 3u);
        // The start-up's write fails rather than replace what is there.
        EXPECT_FALSE(WritePrivateProfileStringA("LastError", "Error", "None", "zylhw.ini"));
        // symlink_status looks at the link itself; status would follow it and report the character
        // device behind /dev/zero.
        EXPECT_EQ(fs::symlink_status(ini_).type(), kind.type);
        std::vector<std::string> lines;
        EXPECT_EQ(settings::ReadLines(ini_.string(), &lines), settings::Read::Refused);
        EXPECT_TRUE(lines.empty());
        fs::remove(ini_);
    }
}

// Whatever is left under the temporary's name, a write never goes through
// it: a link's target is never written, a FIFO never waited on, and what is
// neither a regular file nor a link is left as it was.
TEST_F(HostileSettingsTest, AStaleTemporaryIsNeverFollowed) {
    // The temporary sits beside the settings file, under its full name plus ".tmp". The victim
    // lies outside the kelmar folder, so only a followed link could reach it.
    const fs::path temp = ini_.string() + ".tmp", victim = root_ / "victim";
    struct Kind {
        const char *name;
        std::function<void(const fs::path &)> make;
        bool written;        // the settings file is written
        fs::file_type left;  // what is under the temporary's name afterwards
    };
    // not_found in the last column means the write used up the name: the stale entry was cleared
    // and the new temporary did not stay behind either.
    const Kind kinds[] = {
        {"regular file", [](const fs::path &p) { std::ofstream(p) << "stale"; }, true, fs::file_type::not_found},
        {"link to a file", [&](const fs::path &p) { fs::create_symlink(victim, p); }, true, fs::file_type::not_found},
        {"dangling link", [&](const fs::path &p) { fs::create_symlink(root_ / "none", p); }, true,
         fs::file_type::not_found},
        {"fifo", [](const fs::path &p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, false, fs::file_type::fifo},
        {"folder", [](const fs::path &p) { fs::create_directory(p); }, false, fs::file_type::directory},
    };
    for (const Kind &kind : kinds) {
        SCOPED_TRACE(kind.name);
        // Both files are written afresh in each round, so damage done in one case cannot show up
        // in the next.
        std::ofstream(victim) << "keep me";
        std::ofstream(ini_) << "[Default]\nThreads=2\n";
        kind.make(temp);
        EXPECT_EQ(WritePrivateProfileStringA("LastError", "Error", "None", "zylhw.ini"), kind.written ? TRUE : FALSE);
        EXPECT_EQ(fs::symlink_status(ini_).type(), fs::file_type::regular);
        // Threads=2 must survive either outcome: a successful write carries the other keys over,
        // and a refused one leaves the file as it was.
        EXPECT_EQ(GetPrivateProfileIntA("Default", "Threads", 0, "zylhw.ini"), 2u);
        std::vector<std::string> lines;
        std::string error;
        ASSERT_EQ(settings::ReadLines(ini_.string(), &lines), settings::Read::Ok);
        // The key must be in the file exactly when the call reported success, so a write that
        // fails may not leave half its work.
        EXPECT_EQ(settings::FindValue(lines, "LastError", "Error", &error), kind.written);
        EXPECT_EQ(fs::symlink_status(temp).type(), kind.left);
        std::string kept;
        std::getline(std::ifstream(victim), kept);
        EXPECT_EQ(kept, "keep me");
        // remove_all also takes the folder case, and it deletes a link without touching its
        // target.
        fs::remove_all(temp);
        fs::remove(ini_);
    }
}

TEST_F(HostileSettingsTest, OnlyTheFirstMegabyteOfALargeFileIsReadAndTheFileIsNotRewritten) {
    {
        std::ofstream out(ini_, std::ios::binary);
        out << "[Default]\nThreads=3\n";
        const std::string filler(1000, ';');
        // Each filler line is 1001 bytes with its newline and starts with ';', so it parses as a
        // comment. The filler alone reaches the limit, which puts the StrictLocks line wholly past
        // it.
        for (size_t written = 0; written < settings::kMaxFileBytes; written += filler.size() + 1) out << filler << '\n';
        out << "StrictLocks=1\n";  // beyond the first megabyte
    }
    const auto size = fs::file_size(ini_);
    int value = -1;
    EXPECT_EQ(zyl_get_ini_int(&value, 0, "Default", "Threads"), 1);
    EXPECT_EQ(value, 3);
    // The key is in the file but past the limit, so it counts as not found and the default is
    // used.
    EXPECT_EQ(zyl_get_ini_int(&value, 0, "Default", "StrictLocks"), 0);
    EXPECT_EQ(GetPrivateProfileIntA("Default", "Threads", 0, "zylhw.ini"), 3u);
    EXPECT_EQ(GetPrivateProfileIntA("Default", "StrictLocks", 0, "zylhw.ini"), 0u);
    // Rewriting it would lose what was never read.
    EXPECT_FALSE(WritePrivateProfileStringA("LastError", "Error", "None", "zylhw.ini"));
    EXPECT_EQ(fs::file_size(ini_), size);

    // Exactly the limit is still a whole file.
    {
        std::ofstream out(ini_, std::ios::binary | std::ios::trunc);
        out << "[Default]\nThreads=5\n";
        // The two lines above take 10 bytes each with their newlines, so 20 less than the limit
        // brings the file to exactly kMaxFileBytes.
        out << std::string(settings::kMaxFileBytes - 20, ' ');
    }
    ASSERT_EQ(fs::file_size(ini_), settings::kMaxFileBytes);
    EXPECT_TRUE(WritePrivateProfileStringA("LastError", "Error", "None", "zylhw.ini"));
    EXPECT_EQ(GetPrivateProfileIntA("LastError", "Error", 7, "zylhw.ini"), 7u);  // "None" is no number
    EXPECT_EQ(GetPrivateProfileIntA("Default", "Threads", 0, "zylhw.ini"), 5u);
}

TEST(SettingsLines, SetValueChangesOneLineAndSaysWhetherItDid) {
    struct Case {
        const char *name;
        std::vector<std::string> before;
        const char *value;  // null: remove the key
        bool changed;
        std::vector<std::string> after;
    };
    // Section and key match without regard to case or surrounding blanks. "[options]" keeps its
    // spelling, while " textured = 1 " is rewritten whole as "Textured=0". A key of the same name
    // in another section, such as Textured=5 under [Other], is left alone.
    const Case cases[] = {
        {"no file yet", {}, "1", true, {"[Options]", "Textured=1"}},
        {"new key after the section's last line, not after the blank before the next",
         {"[Options]", "Gouraud=1", "", "[Other]", "Textured=5"},
         "0",
         true,
         {"[Options]", "Gouraud=1", "Textured=0", "", "[Other]", "Textured=5"}},
        {"replaced in place, comments kept",
         {"; mine", "[options]", " textured = 1 ", "; also mine"},
         "0",
         true,
         {"; mine", "[options]", "Textured=0", "; also mine"}},
        {"the same value: nothing changes", {"[Options]", "Textured=0"}, "0", false, {"[Options]", "Textured=0"}},
        {"removed", {"[Options]", "Textured=0", "Gouraud=1"}, nullptr, true, {"[Options]", "Gouraud=1"}},
        {"removing what is not there", {"[Options]", "Gouraud=1"}, nullptr, false, {"[Options]", "Gouraud=1"}},
    };
    for (const Case &c : cases) {
        // SetValue edits the vector in place, so it works on a copy and the table stays intact.
        std::vector<std::string> lines = c.before;
        EXPECT_EQ(settings::SetValue(&lines, "Options", "Textured", c.value), c.changed) << c.name;
        EXPECT_EQ(lines, c.after) << c.name;
    }
}

TEST(SettingsLines, FirstBadLineNamesWhatIsNoSetting) {
    struct Case {
        std::vector<std::string> lines;
        // Counted from 1, with 0 meaning that every line is acceptable: "just words" after
        // "[Files]" gives 2.
        size_t bad;
    };
    // Blank lines, both comment styles and a value containing '=' are accepted. An unclosed
    // section, an empty key and an embedded NUL are not. The NUL case passes its length, 7,
    // because the string would otherwise end at "Key=a", which is a valid line.
    const Case cases[] = {
        {{}, 0},
        {{"", "; comment", "# comment", "[Files]", "Recent1=/a b/c=d.3ds", "  Key = value  "}, 0},
        {{"[Files]", "just words"}, 2},
        {{"[Files", "Key=1"}, 1},
        {{"=value"}, 1},
        {{std::string("Key=a\0b", 7)}, 1},
    };
    for (const Case &c : cases) EXPECT_EQ(settings::FirstBadLine(c.lines), c.bad) << ::testing::PrintToString(c.lines);
}

// Programs writing the same file at once: the folder is held for each
// read-change-write, so no key of one is lost to another and every read
// sees a whole file.
TEST_F(HostileSettingsTest, ProgramsWritingAtOnceLoseNoKey) {
    const int kPrograms = 4, kKeys = 40;
    std::vector<pid_t> children;
    for (int p = 0; p < kPrograms; ++p) {
        // The children inherit XDG_CONFIG_HOME, so all of them write the same kelmar.ini.
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // A failed expectation in a child would not reach the parent's test result, so each
            // child gathers its outcome here and reports it as an exit status.
            bool ok = true;
            for (int k = 0; k < kKeys; ++k) {
                const std::string key = "P" + std::to_string(p) + "K" + std::to_string(k);
                // &= does not short-circuit, so a child goes on writing its remaining keys after a
                // failure and keeps competing with the others.
                ok &= WritePrivateProfileStringA("Kept", key.c_str(), std::to_string(k).c_str(), "kelmar.ini") != 0;
                std::vector<std::string> lines;
                // Reads while the other children may be writing; a file caught half written could
                // show up as a refused read or a malformed line.
                ok &= settings::ReadLines((root_ / "kelmar" / "kelmar.ini").string(), &lines) == settings::Read::Ok &&
                      settings::FirstBadLine(lines) == 0;
            }
            // _exit leaves without running TearDown, which would delete the folder the other
            // programs are still using, and without flushing output buffers copied from the
            // parent.
            _exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // WIFEXITED comes first because the exit status means nothing for a child killed by a
        // signal.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (int p = 0; p < kPrograms; ++p)
        for (int k = 0; k < kKeys; ++k) {
            const std::string key = "P" + std::to_string(p) + "K" + std::to_string(k);
            // Each key holds its own index, so P2K17 must read 17. The default -1 becomes a large
            // unsigned number that no index from 0 to 39 can equal, so a lost key always shows.
            EXPECT_EQ(GetPrivateProfileIntA("Kept", key.c_str(), -1, "kelmar.ini"), (UINT)k) << key;
        }
    EXPECT_FALSE(fs::exists(root_ / "kelmar" / "kelmar.ini.tmp"));
}

TEST_F(HostileSettingsTest, AnUnchangedValueIsNotWrittenAgain) {
    ASSERT_TRUE(WritePrivateProfileStringA("LastError", "Error", "None", "zylhw.ini"));
    struct stat before, after;
    ASSERT_EQ(stat(ini_.c_str(), &before), 0);
    // Writing the value already there still reports success, so callers need not tell the two
    // cases apart.
    ASSERT_TRUE(WritePrivateProfileStringA("LastError", "Error", "None", "zylhw.ini"));
    ASSERT_EQ(stat(ini_.c_str(), &after), 0);
    // A replacement file is created while the old one still exists, so it must have another inode
    // number; an equal number means no new file was swapped in.
    EXPECT_EQ(after.st_ino, before.st_ino) << "the file was replaced";
}

}  // namespace
