/*
 * Checks a named lock file that lets one running copy shut out a second, and where that file is
 * placed. INSTANCE_acquire has three outcomes here: 1 with a handle when the lock is taken, 0 when
 * another holder has it, and -1 with a message on stderr when it can't be made. The path follows
 * the environment, so a test sets its variables before it asks for the path or the lock. The
 * fixture points those variables at a scratch folder, which must be removable at the end.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "platform/instance.h"
#include "tests/support/Files.h"
#include "tests/support/SavedEnv.h"
#include "tests/support/TempDir.h"

namespace {
constexpr const char* kName = "qrz_test_RUNNING_MUTEX";

using testsupport::SavedEnv;

// A fresh folder for the lock files, removed with everything in it.
class InstanceLock : public ::testing::Test {
protected:
    void SetUp() override { mDir = mScratch.path(); }
    void TearDown() override { ASSERT_TRUE(mScratch.remove()); }
    // Asks for the path under the environment of the moment, so the result is valid only until a
    // test changes the variables again.
    std::string lockPath() {
        char path[512];
        EXPECT_TRUE(INSTANCE_path(kName, path, sizeof path));
        return path;
    }
    // Without a runtime folder the lock goes to the temporary folder.
    void useTemporaryFolder() {
        unsetenv("XDG_RUNTIME_DIR");
        setenv("TMPDIR", mDir.c_str(), 1);
    }

    SavedEnv mRuntime{"XDG_RUNTIME_DIR"};
    SavedEnv mTmp{"TMPDIR"};
    testsupport::TempDir mScratch{"qrz_instance"};
    std::string mDir;
};
}  // namespace

// Both handles belong to this one process, so the refusal depends on the lock itself and not on
// the process id. After the release the same name can be taken again.
TEST_F(InstanceLock, RuntimeFolderHoldsTheLockAndASecondTakerIsRefused) {
    setenv("XDG_RUNTIME_DIR", mDir.c_str(), 1);
    EXPECT_EQ(lockPath(), mDir + "/" + kName + ".lock");
    int first = -1, second = -1;
    ASSERT_EQ(INSTANCE_acquire(kName, &first), 1);
    EXPECT_TRUE(INSTANCE_heldelsewhere(kName));
    EXPECT_EQ(INSTANCE_acquire(kName, &second), 0);
    INSTANCE_release(first);
    EXPECT_FALSE(INSTANCE_heldelsewhere(kName));
    ASSERT_EQ(INSTANCE_acquire(kName, &second), 1);
    INSTANCE_release(second);
}

TEST_F(InstanceLock, WithoutRuntimeFolderTheLockIsPerUserInTheTemporaryFolder) {
    useTemporaryFolder();
    const std::string path = lockPath();
    // The user id goes between the name and the ending; for user 1000 the file ends in
    // ".1000.lock".
    EXPECT_EQ(path, mDir + "/" + kName + "." + std::to_string(geteuid()) + ".lock");

    // Someone else's lock under the shared name must not stand in the way.
    std::string shared = mDir + "/" + kName + ".lock";
    int other = open(shared.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(other, 0);
    // LOCK_NB makes a lock that is already held fail at once instead of hanging the test.
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);

    int first = -1, second = -1;
    testing::internal::CaptureStderr();
    ASSERT_EQ(INSTANCE_acquire(kName, &first), 1);
    // The check still works between two copies of this user.
    EXPECT_EQ(INSTANCE_acquire(kName, &second), 0);
    // Being refused because another copy runs is a normal outcome, so neither call may print
    // anything.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_uid, geteuid());
    INSTANCE_release(first);
    close(other);
}

TEST_F(InstanceLock, ALockThatCannotBeMadeIsReportedOnStderr) {
    useTemporaryFolder();
    // Worked out before the first case moves TMPDIR to a missing folder, so the clean-up in the
    // loop still names a path inside the scratch folder.
    const std::string path = lockPath();
    const std::string elsewhere = mDir + "/elsewhere";
    struct Case {
        const char* what;
        std::function<void()> prepare;
    };
    const Case cases[] = {
        {"missing folder", [&] { setenv("TMPDIR", (mDir + "/missing").c_str(), 1); }},
        {"a folder at the name", [&] { ASSERT_EQ(mkdir(path.c_str(), 0700), 0); }},
        // A link planted in a shared folder is never followed.
        {"a link at the name", [&] { ASSERT_EQ(symlink(elsewhere.c_str(), path.c_str()), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Undoes the TMPDIR change of the "missing folder" case before the next case prepares its
        // obstacle.
        useTemporaryFolder();
        c.prepare();
        int handle = -1;
        testing::internal::CaptureStderr();
        EXPECT_EQ(INSTANCE_acquire(kName, &handle), -1);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("cannot make the single-instance lock"), std::string::npos) << err;
        EXPECT_EQ(handle, -1);
        // A failure to make the lock must not look like another running copy.
        EXPECT_FALSE(INSTANCE_heldelsewhere(kName));
        // Clears the name for the next case, which needs to create something else there. It must
        // also succeed after the first case, which put nothing at this path.
        ASSERT_TRUE(testsupport::RemoveTree(path));
    }
    // Creating a file through the link would have made its target, so the target must still be
    // absent.
    struct stat st {};
    EXPECT_NE(lstat(elsewhere.c_str(), &st), 0) << "the link was followed";
}

// Root can open the file whatever its mode, so the refusal has to come from the check of its owner
// and not from a failed open.
TEST_F(InstanceLock, AFileOfAnotherUserAtTheNameIsNotUsed) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
    useTemporaryFolder();
    const std::string path = lockPath();
    int fd = open(path.c_str(), O_RDWR | O_CREAT, 0666);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fchown(fd, 12345, 12345), 0);
    close(fd);
    int handle = -1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(INSTANCE_acquire(kName, &handle), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot make the single-instance lock"), std::string::npos);
}
