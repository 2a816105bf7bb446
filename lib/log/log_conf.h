// The event log configuration "/etc/zoltlog.conf": which file and which size each log
// class uses.
#pragma once

#include <stdint.h>

#include <optional>
#include <string>

namespace zolt::eventlog {

struct LogClass {
    const char *sizeKey;
    const char *fileKey;
    const char *defaultFile;
    int absentSize;    // size when the configuration or its key is absent
    int shrinkClass;   // class passed to ZOLTLogChangeSize
};

// The class table entry of a writer class, or null for 4 and classes outside 1..8.
const LogClass *writerClass(int logClass);
// The default file that ZOLTLogChangeSize shrinks for a class, or null.
const char *shrinkFile(int logClass);

// Where an event of a class goes and the size of its ring, as configured. Creates the
// configuration with its defaults when it is missing. shrink gets the size the class's
// shrink file (shrinkFile(entry.shrinkClass)) must be brought down to before the event,
// when there is one. False when the configuration could not be created.
bool resolveTarget(int logClass, const LogClass &entry, std::string &path, int &size, std::optional<int> &shrink);

// ZOLTLogChangeSize(size, shrinkClass); a failure is logged and the event goes on.
void shrinkTo(int size, int shrinkClass);

}  // namespace zolt::eventlog
