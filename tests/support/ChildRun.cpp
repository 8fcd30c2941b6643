// See ChildRun.h.
#include "tests/support/ChildRun.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

extern char** environ;

namespace testsupport {

namespace {

// Whether the environment entry `entry` is of a variable one of `settings`
// names ("NAME=value" or "NAME").
bool NamedBy(const char* entry, std::initializer_list<const char*> settings) {
    for (const char* setting : settings) {
        const char* equals = std::strchr(setting, '=');
        const size_t length = equals ? size_t(equals - setting) : std::strlen(setting);
        // The '=' test keeps longer names that start alike: for the setting "AB=1" the length is
        // 2, so "AB=7" matches, while "ABC=7" has 'C' there and does not. Equal first characters
        // also mean entry[length] lies within the string.
        if (std::strncmp(entry, setting, length) == 0 && entry[length] == '=') return true;
    }
    return false;
}

}  // namespace

ChildRun RunThisTestAlone(std::initializer_list<const char*> settings) {
    ChildRun run;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    char program[4096];
    // readlink writes no terminator, so one byte is held back for it.
    const ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
    if (!test || length <= 0) return run;
    program[length] = '\0';
    std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    // These are pointers into program and filter, not copies, so both must stay alive and
    // unchanged until the spawn.
    std::vector<char*> args = {program, &filter[0], nullptr};
    std::vector<char*> env;
    for (char** e = environ; *e; ++e)
        if (!NamedBy(*e, settings) && std::strncmp(*e, "GTEST_", 6) != 0) env.push_back(*e);
    for (const char* setting : settings)
        if (std::strchr(setting, '=')) env.push_back(const_cast<char*>(setting));
    env.push_back(nullptr);

    // With files instead of pipes the parent can simply wait: a child that writes much cannot
    // block on a full pipe.
    TempDir dir("qrz-child");
    const std::string output = dir / "stdout", errors = dir / "stderr";
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&files, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int started = posix_spawn(&pid, program, &files, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&files);
    // posix_spawn returns its error instead of setting errno; the result then keeps its exit code
    // of -1.
    if (started != 0) return run;
    int status = 0;
    // Only a wait interrupted by a signal is repeated.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by SIGABRT (6), for example, gives 134.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.errors = ReadFile(errors);
    run.output = ReadFile(output);
    return run;
}

}  // namespace testsupport
