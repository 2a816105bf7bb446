// libzolt.so is built from the objects of zolt_core; this file only gives the target a source.
