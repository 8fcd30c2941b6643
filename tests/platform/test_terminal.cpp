// Console streams over descriptors: lines read without waiting, cut to the
// reader's buffer, the last one without an end; lines written whole.
#include "platform/terminal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// Both pipes are driven from one thread, so a read that waited would hang the test; the first
// ReadLine on the empty pipe proves it returns at once.
TEST(TerminalConsole, LinesThroughAPipe) {
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    auto streams = OpenDescriptorConsole(in[0], out[1]);
    char line[16];
    EXPECT_FALSE(streams->ReadLine(line, sizeof line));  // nothing typed: no wait
    // The 16-byte buffer holds 15 characters and the terminator, so the 40 x's come back as 15 and
    // the other 25 are dropped, not handed out as a further line. "last" has no line end and stays
    // pending while the writer is open.
    const std::string typed = "one\r\ntwo\n" + std::string(40, 'x') + "\nlast";
    ASSERT_EQ(write(in[1], typed.data(), typed.size()), ssize_t(typed.size()));
    std::vector<std::string> got;
    while (streams->ReadLine(line, sizeof line)) got.push_back(line);
    EXPECT_EQ(got, (std::vector<std::string>{"one", "two", std::string(15, 'x')}));
    EXPECT_FALSE(streams->InputClosed());
    // End of input is what turns the pending "last" into a line.
    close(in[1]);
    ASSERT_TRUE(streams->ReadLine(line, sizeof line));
    EXPECT_STREQ(line, "last");
    EXPECT_TRUE(streams->InputClosed());
    streams->WriteLine("shown");
    char back[16] = {};
    ASSERT_EQ(read(out[0], back, sizeof back), 6);
    EXPECT_STREQ(back, "shown\n");
    streams.reset();
    close(in[0]);
    close(out[0]);
    close(out[1]);
}

TEST(TerminalConsole, OverlongLinesKeepTheirHeadOnly) {
    int in[2];
    ASSERT_EQ(pipe(in), 0);
    auto streams = OpenDescriptorConsole(in[0], -1);
    // The whole text is written before anything is read, so it has to fit in the pipe's buffer or
    // the write would block. Of the 10000 a's a 300-byte buffer keeps 299, and "next" must still
    // begin cleanly after the dropped rest.
    const std::string typed = std::string(10000, 'a') + "\nnext\n";
    ASSERT_EQ(write(in[1], typed.data(), typed.size()), ssize_t(typed.size()));
    char line[300];
    std::vector<std::string> got;
    while (streams->ReadLine(line, sizeof line)) got.push_back(line);
    EXPECT_EQ(got, (std::vector<std::string>{std::string(299, 'a'), "next"}));
    EXPECT_FALSE(streams->ReadLine(line, 0));
    streams.reset();
    close(in[0]);
    close(in[1]);
}

}  // namespace
