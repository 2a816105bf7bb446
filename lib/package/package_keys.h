// Ed25519 keys of update packages (nettle): the signing key of whoever builds packages,
// and the public keys a device trusts. A key file holds the 32 key bytes as 64 hex digits
// and a newline: "NAME.key" the secret one (mode 0600), "NAME.pub" the public one.
#pragma once

#include <nettle/eddsa.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zolt::package {

using Key = std::array<uint8_t, ED25519_KEY_SIZE>;
using Signature = std::array<uint8_t, ED25519_SIGNATURE_SIZE>;

// Reads a small file whole (at most cbMax bytes), never following a link at path and
// refusing anything but a regular file; false (errno set, EFBIG when larger) otherwise.
bool readSmallFile(const std::string &path, size_t cbMax, std::string &text);

// A key or signature file's hex text: the digits and at most one trailing newline.
bool parseHexLine(std::string text, uint8_t *bytes, size_t size);

// The public keys of the "*.pub" files in dir, with the names of the files that are not
// keys in skipped. An empty or missing directory gives no key.
std::vector<Key> trustedKeys(const std::string &dir, std::vector<std::string> *skipped = nullptr);

// True when signature is the signature of message by one of keys.
bool signedByOneOf(const std::vector<Key> &keys, std::string_view message, const Signature &signature);

Key publicKeyOf(const Key &secret);
Signature sign(const Key &secret, std::string_view message);
// A new secret key from the system's random source; false when it cannot be read.
bool newSecretKey(Key &secret);

}  // namespace zolt::package
