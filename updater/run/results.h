// The status keys of the run's result codes: the administration front end shows the text
// behind the key of the code an update ended with.
#pragma once

extern "C" {

// Number of result codes (0 to 24).
#define UPDT_RESULT_COUNT 25

// The status key of a result code ("upgrade_success", "error_version", ...); null for a
// code outside 0 to 24.
const char *SzUPDTStatusKey(int result);

}  // extern "C"
