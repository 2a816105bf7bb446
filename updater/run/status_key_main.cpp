// zolt-status-key CODE: prints the status key of an update's result code.
#include <stdio.h>
#include <stdlib.h>

#include "results.h"

int main(int argc, char **argv)
{
    const char *key = argc == 2 ? SzUPDTStatusKey(atoi(argv[1])) : nullptr;
    if (!key) {
        fprintf(stderr, "usage: zolt-status-key CODE (0 to %d)\n", UPDT_RESULT_COUNT - 1);
        return 2;
    }
    printf("%s\n", key);
    return 0;
}
