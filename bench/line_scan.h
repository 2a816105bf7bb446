// The peers' plain buffered read of a file: fopen and a getline loop, the least a program
// does to go through a configuration file line by line.
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <sys/types.h>

class LineScan {
public:
    LineScan() = default;
    LineScan(const LineScan &) = delete;
    LineScan &operator=(const LineScan &) = delete;
    ~LineScan() { free(line_); }

    // Calls visit(line, length) for each line of path, "\n" included, until visit returns
    // false. False when path does not open.
    template <typename Visit>
    bool each(const char *path, Visit visit)
    {
        FILE *in = fopen(path, "re");
        if (!in) return false;
        ssize_t n;
        while ((n = getline(&line_, &cap_, in)) > 0)
            if (!visit(line_, static_cast<size_t>(n))) break;
        fclose(in);
        return true;
    }

private:
    char *line_ = nullptr;
    size_t cap_ = 0;
};
