// SPDX-License-Identifier: MIT
#include "tests/support/FolderWatch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace qvtest {
namespace {

// Turns the kernel's event records for one folder into short lines of text. The constructor sets
// up the watch, and Seen() drains what has queued up since. An event's name is the first match in
// the order tested here.
const char* EventName(std::uint32_t mask) {
    if (mask & IN_OPEN) return "open";
    if (mask & IN_ACCESS) return "read";
    if (mask & IN_MODIFY) return "write";
    if (mask & IN_CREATE) return "create";
    if (mask & (IN_DELETE | IN_DELETE_SELF)) return "delete";
    if (mask & (IN_MOVED_FROM | IN_MOVED_TO | IN_MOVE_SELF)) return "move";
    if (mask & IN_ATTRIB) return "change";
    if (mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) return "close";
    return "other";
}

}  // namespace

FolderWatch::FolderWatch(const std::string& folder) {
    // Non-blocking, so that Seen() returns once the queue is empty instead of waiting for more.
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd >= 0 && ::inotify_add_watch(m_fd, folder.c_str(), IN_ALL_EVENTS) < 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

FolderWatch::~FolderWatch() {
    if (m_fd >= 0) ::close(m_fd);
}

std::vector<std::string> FolderWatch::Seen() {
    std::vector<std::string> seen;
    alignas(struct inotify_event) char buffer[8192];
    for (;;) {
        const ssize_t n = m_fd >= 0 ? ::read(m_fd, buffer, sizeof buffer) : -1;
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            struct inotify_event event;
            std::memcpy(&event, buffer + at, sizeof event);
            // Events on the folder itself carry no name. Otherwise the name is padded with zeros,
            // and the string ends at the first.
            const std::string name = event.len > 0 ? std::string(buffer + at + sizeof event) : ".";
            seen.push_back(std::string(EventName(event.mask)) + " " + name);
            // len includes the padding: a 16-byte header with len 16 puts the next event 32 bytes
            // on.
            at += static_cast<ssize_t>(sizeof event + event.len);
        }
    }
    return seen;
}

}  // namespace qvtest
