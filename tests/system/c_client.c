/* A plain C client of the installed library: it takes the address of every public
 * function (so each must exist under its documented name) and calls a few that need no
 * system path. */
#include <stdio.h>
#include <string.h>

#include <zolt/zolt.h>

/* Wrapped in do/while (0) so the macro acts as one statement, even after an unbraced if; on
   failure it returns 1, so it can be used only in a function that returns int, here main. */
#define CHECK(cond)                                                  \
    do {                                                             \
        if (!(cond)) {                                               \
            fprintf(stderr, "c_client: check failed: %s\n", #cond); \
            return 1;                                                \
        }                                                            \
    } while (0)

typedef void (*any_fn)(void);
/* The cast lets functions of different signatures share one array; no entry is ever called through
   any_fn. */
#define FN(f) (any_fn) f

static const any_fn all_functions[] = {
    FN(SLIBErrorSetAt), FN(SLIBErrorSet), FN(SLIBErrorGet), FN(SLIBErrorFileGet), FN(SLIBErrorLineGet),
    FN(SLIBErrorStackPrint), FN(SLIBErrorStackDump), FN(SLIBErrorFrameCountGet), FN(SLIBErrorFrameSymbolsGet),
    FN(SLIBProcExec), FN(SLIBProcPidFileRead),
    FN(SLIBErrorLogSet), FN(SLIBFileTruncate),
    FN(PslSLIBSzListAlloc), FN(SLIBSzListFree), FN(SLIBSzListClear), FN(SzSLIBSzListGet), FN(SLIBSzListInsert),
    FN(SLIBSzListPush), FN(SLIBSzListUnshift), FN(SLIBSzListSet), FN(SzSLIBSzListRemove), FN(SzSLIBSzListShift),
    FN(SzSLIBSzListPop), FN(SLIBSzListFind), FN(SLIBSzListCaseFind), FN(SLIBSzListSort), FN(SLIBSzListCompact),
    FN(PslSLIBSzListExpand), FN(PslSLIBSzListOr), FN(ZOLTCheckAndRealloc),
    FN(PshSLIBSzHashAlloc), FN(SLIBSzHashFree), FN(SLIBSzHashClear), FN(SzSLIBSzHashGetValue),
    FN(SLIBSzHashSetValue), FN(SzSLIBSzHashRemoveKey), FN(SLIBSzHashEnumKey),
    FN(SLIBStrTrimSpace), FN(SzSLIBStrSepNonEmpty), FN(SLIBStrTok), FN(SLIBStrSep), FN(SLIBStrSepPair),
    FN(SLIBStrJoin), FN(SLIBStrReplace), FN(SLIBStrEncodeColon), FN(SLIBStrDecodeColon),
    FN(SzBase64EncodeOneLine), FN(SLIBBase64Decode), FN(SLIBMemRealloc), FN(SLIBMemFree), FN(SLIBTimeDateGet),
    FN(SLIBUnicodeUTF8StrUpper), FN(SLIBUnicodeUTF8StrCaseCmp), FN(SLIBUnicodeUTF16StrUpper),
    FN(SLIBUnicodeUTF8StrCountChar), FN(SLIBUnicodeCollatorOpen), FN(SLIBUnicodeLocaleGet),
    FN(SLIBUnicodeCodepageValueParse), FN(SLIBUnicodeConverterOpen), FN(SLIBUnicodeStrUTF8ToCP),
    FN(SLIBFileGetKeyValue), FN(SLIBFileGetKeys), FN(SLIBFileCheckKeyValue), FN(SLIBConfCodePageGet),
    FN(ZOLTIsGuestSupported), FN(SLIBFileSetKeyValue), FN(ZOLTINFOSetKeyValue), FN(SLIBFileSetKeys),
    FN(SLIBILineKeyMoveHash2File), FN(SLIBFileRemoveKey), FN(SLIBFileLineKeyMatch),
    FN(ErrSLIBFileLock), FN(SLIBFileUnlock), FN(SLIBFileLockCheckDir), FN(SLIBFileLockCloseAll),
    FN(SLIBFileLineMatch), FN(SLIBFileGetLine), FN(SLIBFileAddLine), FN(SLIBFileSetLine),
    FN(SLIBFileReplaceSubStr), FN(SLIBFileRemove),
    FN(SLIBFileGetSection), FN(ErrSLIBFileAddSection), FN(ErrSLIBFileSetSection), FN(ErrSLIBFileModifySection),
    FN(SLIBFileHash2File), FN(SLIBFileIsSectionLine), FN(SLIBFileMatchSection), FN(SLIBFileIsKeyValueFormat),
};

int main(void)
{
    /* A function's address is never NULL once the program links and loads, so these checks cannot
       fail at run time: a missing name already stops the build or the start, before main runs. */
    for (size_t i = 0; i < sizeof all_functions / sizeof all_functions[0]; ++i) CHECK(all_functions[i] != NULL);

    /* Sets the error with a source file and line, which the getters then read back. */
    SLIBErrorSetAt(SLIB_E_NOTFOUND, "c_client.c", 42);
    CHECK(SLIBErrorGet() == 0x2000 && SLIBErrorLineGet() == 42);
    /* The child's exit status is expected back as the function's result. */
    CHECK(SLIBProcExec("/bin/sh", "-c", "exit 3", NULL, NULL) == 3);

    SLIBSzList *list = PslSLIBSzListAlloc(0);
    /* Pins the starting allocation of a list made with size 0, and how much of it is free. */
    CHECK(list && list->cbAlloc == 512 && list->cbFree == 488);
    /* The list is passed by address so the function can replace it; each push returns the index of
       the new entry, 0 and then 1. */
    CHECK(SLIBSzListPush(&list, "b") == 0 && SLIBSzListPush(&list, "a") == 1);
    /* Index 1 holds the second string pushed, so pushing appends in order rather than sorting. */
    CHECK(strcmp(SzSLIBSzListGet(list, 1), "a") == 0);
    SLIBSzListFree(list);

    SLIBSzHash *hash = PshSLIBSzHashAlloc(0);
    /* A negative result means failure; any result of 0 or more counts as success. */
    CHECK(hash && SLIBSzHashSetValue(&hash, "key", "value") >= 0);
    CHECK(strcmp(SzSLIBSzHashGetValue(hash, "key"), "value") == 0);
    SLIBSzHashFree(hash);

    char buf[32] = "  \"a b\"\n";
    /* The blanks, the newline and the enclosing double quotes are stripped in place, and the
       result is the new length, 3. */
    CHECK(SLIBStrTrimSpace(buf, NULL) == 3 && strcmp(buf, "a b") == 0);
    CHECK(strcmp(SzBase64EncodeOneLine("abcd", 4), "YWJjZA==") == 0);

    /* The literal is split because a hex escape takes every following hex digit, and 'e' is one;
       the result, 7, is the length of "STRASSE". */
    CHECK(SLIBUnicodeUTF8StrUpper("stra\xc3\x9f" "e", buf, sizeof buf) == 7 && strcmp(buf, "STRASSE") == 0);
    CHECK(SLIBUnicodeCodepageValueParse(SLIB_CODEPAGE_MAC, "ENU") == 31);
    /* "é" in the US DOS code page, through the converter files of the install tree */
    CHECK(SLIBUnicodeStrUTF8ToCP(2, "\xc3\xa9", buf, sizeof buf) == 1 && (unsigned char)buf[0] == 0x82);

    /* The format string counts as a key-value format and gives 1. */
    CHECK(SLIBFileIsKeyValueFormat("%s=%s\n") == 1);
    printf("c_client: %zu functions present\n", sizeof all_functions / sizeof all_functions[0]);
    return 0;
}
