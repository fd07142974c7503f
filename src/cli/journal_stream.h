// Whether an output goes to the systemd journal: the manager names the stream it connected in
// $JOURNAL_STREAM ("device:inode"), and only that stream takes syslog priority prefixes.
#pragma once

#include <sys/types.h>

namespace korvane {

// True when `journal_stream` (the variable's value; nullptr when unset) names the file with
// this device and inode number.
bool names_journal_stream(const char* journal_stream, dev_t device, ino_t inode);

// True when the open file descriptor `fd` is the stream $JOURNAL_STREAM names.
bool fd_is_journal_stream(int fd);

}  // namespace korvane
