/*
 * Finds KEY=value in a profile line by line, after trimming blanks and an optional leading "export
 * ", strips one pair of matching quotes, and copies the value into the caller's buffer.
 */
#include "profile_value.h"

#include <stdio.h>
#include <string.h>

static char *trim(char *s)
{
    while (*s == ' ' || *s == '\t') s++;
    size_t n = strlen(s);
    while (n > 0 && (s[n - 1] == '\n' || s[n - 1] == '\r' || s[n - 1] == ' ' || s[n - 1] == '\t')) s[--n] = '\0';
    return s;
}

int zoltSimProfileValue(const char *path, const char *key, char *buf, size_t size)
{
    FILE *in = fopen(path, "re");
    if (!in) return 0;
    char line[1024];
    size_t keyLen = strlen(key);
    int found = 0;
    /* Reading continues past a match, so the last line with the key decides the result. */
    while (fgets(line, sizeof line, in)) {
        char *s = trim(line);
        if (strncmp(s, "export ", 7) == 0) s = trim(s + 7);
        /* The '=' test keeps key UPTIME from matching a line UPTIMEX=5. */
        if (strncmp(s, key, keyLen) != 0 || s[keyLen] != '=') continue;
        char *value = s + keyLen + 1;
        size_t n = strlen(value);
        if (n >= 2 && (value[0] == '"' || value[0] == '\'') && value[n - 1] == value[0]) {
            value[n - 1] = '\0';
            value++;
            n -= 2;
        }
        if (n >= size) {
            found = -1;
        } else {
            memcpy(buf, value, n + 1);
            found = 1;
        }
    }
    fclose(in);
    return found;
}
