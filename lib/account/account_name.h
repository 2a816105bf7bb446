// Names new to an account set (a new user, group or share, or a rename to another name)
// must be in Unicode Normalization Form C: otherwise "josé" written with a combining
// accent and "josé" written precomposed would be two accounts that look alike. Names
// stored before keep working under their stored spelling: they can still be read,
// changed in place, deleted and renamed to their NFC form.
#pragma once

#include <string_view>

namespace zolt::account {

// True when name may be introduced into a set. False with nameCode (the set's invalid-name
// code, logged) for a name that is not in NFC, or with the normaliser's code.
bool acceptsNewName(std::string_view name, int nameCode);

}  // namespace zolt::account
