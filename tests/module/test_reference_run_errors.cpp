// The run errors of the language reference are the module's: every message the interpreter can
// stop a program with is listed, and nothing else is.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>

#include "compiler/language_reference.h"

namespace {

namespace fs = std::filesystem;

// The messages of the run errors, as the interpreter's sources define them.
std::set<std::string> module_run_errors() {
    std::set<std::string> messages;
    const std::regex definition(R"re(constexpr const char\* ERROR_\w+ = "([^"]*)";)re");
    // The module's folder, where it stands before and after the move out of platform/.
    for (const char* folder : {"platform/module", "module"}) {
        const fs::path path = fs::path(FT2_SOURCE_DIR) / folder;
        if (!fs::is_directory(path)) continue;
        for (const auto& file : fs::directory_iterator(path)) {
            std::ifstream in(file.path());
            for (std::string line; std::getline(in, line);) {
                std::smatch m;
                if (std::regex_search(line, m, definition)) messages.insert(m[1]);
            }
        }
    }
    return messages;
}

TEST(ReferenceRunErrors, AreTheMessagesOfTheModule) {
    std::set<std::string> raised = module_run_errors();
    ASSERT_FALSE(raised.empty()) << "no run error found in the module's sources";
    std::set<std::string> listed;
    for (const RunErrorEntry& e : run_error_entries())
        listed.insert(e.message);
    EXPECT_EQ(listed, raised);
}

}  // namespace
