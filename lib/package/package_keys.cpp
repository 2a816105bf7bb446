/*
 * Reads key files and makes or verifies Ed25519 signatures with nettle. readSmallFile and
 * parseHexLine turn a bounded file into raw bytes, and trustedKeys applies them to each "*.pub"
 * file of a directory. signedByOneOf tries those keys in turn against a message. sign derives the
 * public key from the secret one because the nettle call takes both.
 */
#include "package/package_keys.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "common/unique_fd.h"
#include "package/sha256_stream.h"

namespace zolt::package {

bool readSmallFile(const std::string &path, size_t cbMax, std::string &text)
{
    // O_NONBLOCK keeps the open from waiting on a FIFO, and O_NOFOLLOW makes it fail on a symbolic
    // link.
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (!fd || fstat(fd.get(), &st) != 0) return false;
    if (!S_ISREG(st.st_mode)) return errno = EINVAL, false;
    if (static_cast<uint64_t>(st.st_size) > cbMax) return errno = EFBIG, false;
    // Sized from fstat; a file that shrinks during the read is cut to what arrived, and bytes
    // added later are not read.
    text.assign(static_cast<size_t>(st.st_size), '\0');
    size_t got = 0;
    while (got < text.size()) {
        const ssize_t r = read(fd.get(), text.data() + got, text.size() - got);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return false;
        if (r == 0) break;
        got += static_cast<size_t>(r);
    }
    text.resize(got);
    return true;
}

bool parseHexLine(std::string text, uint8_t *bytes, size_t size)
{
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return fromHex(text, bytes, size);
}

std::vector<Key> trustedKeys(const std::string &dir, std::vector<std::string> *skipped)
{
    std::vector<Key> keys;
    const std::unique_ptr<DIR, int (*)(DIR *)> d(opendir(dir.c_str()), closedir);
    if (!d) return keys;
    while (const dirent *e = readdir(d.get())) {
        const std::string name = e->d_name;
        // The length test skips a file named just ".pub".
        if (name.size() <= 4 || !name.ends_with(".pub")) continue;
        std::string text;
        Key key;
        // 256 bytes leaves room for a key file's 64 digits and newline; a larger or unparsable
        // file goes to skipped.
        if (readSmallFile(dir + "/" + name, 256, text) && parseHexLine(text, key.data(), key.size()))
            keys.push_back(key);
        else if (skipped)
            skipped->push_back(name);
    }
    return keys;
}

bool signedByOneOf(const std::vector<Key> &keys, std::string_view message, const Signature &signature)
{
    for (const Key &key : keys) {
        if (ed25519_sha512_verify(key.data(), message.size(), reinterpret_cast<const uint8_t *>(message.data()),
                                  signature.data()))
            return true;
    }
    return false;
}

Key publicKeyOf(const Key &secret)
{
    Key pub;
    ed25519_sha512_public_key(pub.data(), secret.data());
    return pub;
}

Signature sign(const Key &secret, std::string_view message)
{
    const Key pub = publicKeyOf(secret);
    Signature signature;
    ed25519_sha512_sign(pub.data(), secret.data(), message.size(), reinterpret_cast<const uint8_t *>(message.data()),
                        signature.data());
    return signature;
}

bool newSecretKey(Key &secret)
{
    size_t got = 0;
    while (got < secret.size()) {
        const ssize_t r = getrandom(secret.data() + got, secret.size() - got, 0);
        if (r < 0 && errno == EINTR) continue;
        // A zero return counts as failure, so the loop cannot spin without progress.
        if (r <= 0) return false;
        got += static_cast<size_t>(r);
    }
    return true;
}

}  // namespace zolt::package
