// The size of a disk partition, as the partitioning tool lists it.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "analysis.h"

namespace {

constexpr const char *kBlanks = " \t";

// Cuts the next field off *cursor (fields are separated by runs of blanks); null when
// none is left. *separated tells whether a blank followed the field.
char *nextField(char **cursor, bool *separated)
{
    char *p = *cursor + strspn(*cursor, kBlanks);
    if (*p == '\0' || *p == '\n') return nullptr;
    char *end = p + strcspn(p, " \t\n");
    *separated = *end == ' ' || *end == '\t';
    if (*end != '\0') *end++ = '\0';
    *cursor = end;
    return p;
}

long long parseLine(char *line, unsigned long *pStart, unsigned int *pType)
{
    char *fields[5];
    char *cursor = line;
    bool separated = false;
    for (char *&field : fields) {
        field = nextField(&cursor, &separated);
        if (!field) return -1;
    }
    if (!separated) return -1;
    *pStart = strtoul(fields[1], nullptr, 10);
    *pType = static_cast<unsigned int>(strtoul(fields[4], nullptr, 16));
    return strtoll(fields[3], nullptr, 10);
}

}  // namespace

long long RCPartitionConfigs(int n, const char *disk, unsigned long *pStart, unsigned int *pType)
{
    if (n < 1 || !disk || !pStart || !pType) return -1;
    if (strncmp(disk, "/dev/", 5) == 0) disk += 5;
    char cmd[128];
    snprintf(cmd, sizeof cmd, "/sbin/sfdisk -l -uS -N%d /dev/%s", n, disk);
    FILE *pipe = popen(cmd, "r");
    if (!pipe) return -1;
    char line[64] = {};
    const bool haveLine = fgets(line, sizeof line, pipe) != nullptr;
    // Read the rest so the tool is not cut off mid-write.
    char rest[256];
    while (fgets(rest, sizeof rest, pipe)) {
    }
    pclose(pipe);
    if (!haveLine) return -1;
    return parseLine(line, pStart, pType);
}
