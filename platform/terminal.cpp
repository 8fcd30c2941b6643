/*
 * Turns a pair of file descriptors into line-by-line console input and output. ReadLine polls with
 * no wait, gathers bytes in mCurrent and moves finished lines to mLines, from which each call
 * hands out one. WriteLine sends its text at once and may block.
 */
#include "platform/terminal.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <string>

namespace {

class DescriptorConsole : public ConsoleStreams {
public:
    DescriptorConsole(int input, int output) : mIn(input), mOut(output) {}

    // Reads only while no whole line waits, so a flood of input stays in the
    // descriptor rather than here.
    bool ReadLine(char* buffer, size_t size) override {
        // There would be no room even for the terminating zero.
        if (size == 0) return false;
        while (mLines.empty() && !mClosed) {
            pollfd p{mIn, POLLIN, 0};
            // An ended input also counts as ready here; the read then returns 0 and closes the
            // stream.
            const int ready = poll(&p, 1, 0);
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) break;
            char chunk[256];
            const ssize_t n = read(mIn, chunk, sizeof chunk);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0) {
                // The last line may have no end.
                mClosed = true;
                if (!mCurrent.empty()) mLines.push_back(mCurrent);
                mCurrent.clear();
                break;
            }
            for (ssize_t i = 0; i < n; ++i) {
                if (chunk[i] == '\n') {
                    if (!mCurrent.empty() && mCurrent.back() == '\r') mCurrent.pop_back();
                    // One chunk may finish several lines. They wait in order for the next calls,
                    // and an empty line is queued like the others.
                    mLines.push_back(mCurrent);
                    mCurrent.clear();
                } else if (mCurrent.size() < kMaxLine) {
                    // The rest of an overlong line is dropped.
                    mCurrent += chunk[i];
                }
            }
        }
        if (mLines.empty()) return false;
        const std::string& line = mLines.front();
        // With a size of 5, "abcdefg" gives "abcd" and the zero. The rest is lost, because the
        // whole line leaves the queue.
        const size_t n = line.size() < size - 1 ? line.size() : size - 1;
        memcpy(buffer, line.data(), n);
        buffer[n] = '\0';
        mLines.pop_front();
        return true;
    }

    void WriteLine(const char* text) override {
        std::string line = text ? text : "";
        line += '\n';
        size_t done = 0;
        // write may take only part of the line, so the loop goes on from where it stopped. On an
        // error the rest is dropped.
        while (done < line.size()) {
            const ssize_t n = write(mOut, line.data() + done, line.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            done += size_t(n);
        }
    }

    // Lines still queued hold this back, so a caller that stops on it misses none of them.
    bool InputClosed() const override { return mClosed && mLines.empty(); }

private:
    static constexpr size_t kMaxLine = 4096;

    int mIn, mOut;
    std::string mCurrent;
    std::deque<std::string> mLines;
    bool mClosed = false;
};

}  // namespace

std::unique_ptr<ConsoleStreams> OpenDescriptorConsole(int input, int output) {
    return std::make_unique<DescriptorConsole>(input, output);
}

std::unique_ptr<ConsoleStreams> OpenTerminalConsole() { return OpenDescriptorConsole(STDIN_FILENO, STDOUT_FILENO); }
