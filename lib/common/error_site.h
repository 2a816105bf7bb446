// Records an error code together with the module name and line of the failing site.
#pragma once

#include <zolt/error.h>

#define ZOLT_SET_ERR(code) SLIBErrorSetAt((code), __FILE_NAME__, __LINE__)
