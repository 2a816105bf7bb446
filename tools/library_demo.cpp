// The demonstration run: inside a simulated appliance, show the system library doing the
// everyday work of the update program — settings under the lock files, code pages, name
// lists, section files, running a program — through the installed C interface only.
#include <stdio.h>
#include <string.h>

#include <zolt/zolt.h>

#include "sandbox_guard.h"

namespace {

void step(const char *what) { printf("\n== %s\n", what); }

void showFile(const char *path)
{
    FILE *f = fopen(path, "r");
    if (!f) {
        printf("   (cannot read %s)\n", path);
        return;
    }
    // A line longer than 511 bytes is read in pieces, and each piece gets the "   | " prefix, so
    // one long line shows up as several.
    char line[512];
    while (fgets(line, sizeof line, f)) printf("   | %s", line);
    fclose(f);
}

int fail(const char *what)
{
    // Prints the library's last error code, then returns 1 so that a step can end with return
    // fail(...) and main stops at the first failure.
    fprintf(stderr, "demo: %s failed, zolterr=[0x%04X]\n", what, SLIBErrorGet());
    return 1;
}

int settings()
{
    step("Settings in " SLIB_ZOLTINFO_CONF);
    showFile(SLIB_ZOLTINFO_CONF);
    char value[64];
    // A result of zero or less covers both an absent key and a read error; either one ends the
    // step.
    if (SLIBFileGetKeyValue(SLIB_ZOLTINFO_CONF, "codepage", value, sizeof value, 0) <= 0) return fail("read codepage");
    printf("   codepage = %s\n", value);
    int cp = -1;
    if (SLIBConfCodePageGet(SLIB_CODEPAGE_WIN, &cp) != 0) return fail("SLIBConfCodePageGet");
    printf("   Windows converter number for it: %d\n", cp);
    printf("   guest access supported: %s\n", ZOLTIsGuestSupported() ? "yes" : "no");

    // The file is printed again below so that the new key can be seen next to the old ones.
    if (ZOLTINFOSetKeyValue("upgrade_status", "running") != 0) return fail("ZOLTINFOSetKeyValue");
    // Only a zero result is reported here; a negative result prints nothing and the step goes on.
    if (SLIBFileGetKeyValue(SLIB_ZOLTINFO_CONF, "no_such_key", value, sizeof value, 0) == 0)
        printf("   no_such_key: absent, zolterr=[0x%04X]\n", SLIBErrorGet());
    printf("   after ZOLTINFOSetKeyValue(upgrade_status, running) under /tmp/lock/lock_zoltinfo:\n");
    showFile(SLIB_ZOLTINFO_CONF);
    return 0;
}

int names()
{
    step("Account names: upper-cased, sorted without regard to case, converted to the code page");
    const char *users[] = {"zoë", "Admin", "straße", "bob", "ADMIN", "Émile"};
    SLIBSzList *list = PslSLIBSzListAlloc(0);
    if (!list) return fail("PslSLIBSzListAlloc");
    // The sort mode is set while the list is still empty, before any name is pushed.
    if (SLIBSzListSort(list, SLIB_SZLIST_SORT_NOCASE) != 0) return fail("SLIBSzListSort");
    for (const char *u : users)
        if (SLIBSzListPush(&list, u) < 0) return fail("SLIBSzListPush");
    for (int i = 0; i < list->nItem; ++i) {
        const char *name = SzSLIBSzListGet(list, i);
        char upper[64], cp437[64];
        int n = SLIBUnicodeUTF8StrUpper(name, upper, sizeof upper);
        // If m is negative, the byte loop below prints nothing for this name.
        int m = SLIBUnicodeStrUTF8ToCP(2, name, cp437, sizeof cp437);
        printf("   %-8s upper=%-8s (%d bytes)  %d code points  DOS 437 bytes:", name, upper, n,
               SLIBUnicodeUTF8StrCountChar(name));
        for (int k = 0; k < m; ++k) printf(" %02X", (unsigned char)cp437[k]);
        printf("\n");
    }
    printf("   \"admin\" is found at index %d\n", SLIBSzListCaseFind(list, "admin"));
    SLIBSzListFree(list);
    return 0;
}

int sections()
{
    step("A backup set in a section file");
    const char *path = "/etc/zoltnetbkp.conf";
    FILE *f = fopen(path, "w");
    if (!f) return fail("create section file");
    // Before the calls below, the file has one section, old_set, with a single server entry.
    fputs("# network backup sets\n[old_set]\n\tserver=\"10.0.0.9\"\n", f);
    fclose(f);
    SLIBSzHash *entries = PshSLIBSzHashAlloc(0);
    if (!entries) return fail("PshSLIBSzHashAlloc");
    if (SLIBSzHashSetValue(&entries, "server", "backup.example") < 0 || SLIBSzHashSetValue(&entries, "share", "photo") < 0)
        return fail("SLIBSzHashSetValue");
    // Both section calls use the same hash and format, so each entry is written as a tab, the key,
    // an equals sign and the quoted value; the result must be exactly 1.
    if (ErrSLIBFileAddSection(path, "nightly", entries, "\t%s=\"%s\"\n") != 1) return fail("ErrSLIBFileAddSection");
    if (ErrSLIBFileSetSection(path, "old_set", "weekly", entries, "\t%s=\"%s\"\n") != 1)
        return fail("ErrSLIBFileSetSection");
    showFile(path);
    // The hash is emptied before the read-back, so the count and the share value come only from
    // what the file now holds.
    SLIBSzHashClear(entries);
    int n = SLIBFileGetSection(path, "nightly", &entries);
    printf("   section nightly has %d entries; share=%s\n", n, SzSLIBSzHashGetValue(entries, "share"));
    SLIBSzHashFree(entries);
    return 0;
}

int program()
{
    step("Running a program directly (no shell), as the library does for service scripts");
    // The result is printed and not checked, so a non-zero status does not end the demonstration.
    int rc = SLIBProcExec("/bin/sh", "-c", "exit 3", NULL, NULL);
    printf("   /bin/sh -c 'exit 3' -> %d\n", rc);
    rc = SLIBProcExec("/usr/zolt/bin/missing", NULL, NULL, NULL, NULL);
    printf("   a missing program -> %d\n", rc);
    // This is the only call in this step whose failure stops the run.
    if (SLIBErrorLogSet("/var/log/zoltupdate.log", "Start of the update...") != 0) return fail("SLIBErrorLogSet");
    printf("   /var/log/zoltupdate.log:\n");
    showFile("/var/log/zoltupdate.log");
    return 0;
}

}  // namespace

int main()
{
    if (!zolt::sim::insideSandbox()) {
        fprintf(stderr, "zolt-demo: runs only inside the simulated appliance (sim/appliance-run)\n");
        // Exit status 77 means "skipped" to test harnesses that follow the automake convention, so
        // a run outside the appliance does not count as a failure.
        return 77;
    }
    printf("libzolt demonstration inside a simulated appliance\n");
    // The || short-circuits, so the first step that returns 1 skips every later step.
    if (settings() || names() || sections() || program()) return 1;
    printf("\nDone.\n");
    return 0;
}
