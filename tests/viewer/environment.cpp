// Every test binary of this folder runs with its own settings folder and its
// own current folder (captures land there), both made fresh at start.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace {

class TempFolders : public ::testing::Environment {
public:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "kelmar-test-XXXXXX").string();
        char *made = mkdtemp(pattern.data());
        ASSERT_NE(made, nullptr);
        std::string root = made;
        std::string config = root + "/config";
        std::string work = root + "/current";
        mkdir(config.c_str(), 0700);
        mkdir(work.c_str(), 0700);
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        ASSERT_EQ(chdir(work.c_str()), 0);
        root_ = root;
    }
    void TearDown() override {
        if (chdir("/") == 0 && !root_.empty()) std::filesystem::remove_all(root_);
    }

private:
    std::string root_;
};

const auto *kTempFolders = ::testing::AddGlobalTestEnvironment(new TempFolders);

}  // namespace
