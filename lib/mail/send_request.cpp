/*
 * Turns a send request into a flat byte string and back, so it can cross a pipe to the sender
 * program. Writer appends 32-bit words in host byte order and length-prefixed strings, writing the
 * word kAbsent alone for an absent optional string, and finish puts the total byte count in front.
 * Reader consumes a string_view from the front and returns false on any short read. encode and
 * decode visit the fields in the same order: ident, tag, to, a settings flag with five strings and
 * three numbers, then a variable count and key/value pairs. A change to one of them must be
 * mirrored in the other.
 */
#include "mail/send_request.h"

#include <stdint.h>
#include <string.h>

#include "string/sz_hash_walk.h"

namespace zolt::mail {
namespace {

// Length word for an absent string, and variable count for an absent list, so a real length or
// count must stay below it.
constexpr uint32_t kAbsent = 0xFFFFFFFFu;

class Writer {
public:
    // Raw bytes in host byte order; Reader::word reads them back the same way.
    void word(uint32_t value) { out_.append(reinterpret_cast<const char *>(&value), sizeof value); }
    void text(const std::optional<std::string> &s)
    {
        // An absent string is the kAbsent word alone, with no bytes after it.
        if (!s) return word(kAbsent);
        word(static_cast<uint32_t>(s->size()));
        out_ += *s;
    }
    void text(const std::string &s) { text(std::optional<std::string>(s)); }
    std::string finish()
    {
        // The count covers only the body: readRequest in the sender reads these four bytes first
        // and hands decode the rest. A 40-byte body gives 44 bytes in all.
        const uint32_t count = static_cast<uint32_t>(out_.size());
        return std::string(reinterpret_cast<const char *>(&count), sizeof count) + out_;
    }

private:
    std::string out_;
};

class Reader {
public:
    explicit Reader(std::string_view in) : in_(in) {}
    bool word(uint32_t &value)
    {
        if (in_.size() < sizeof value) return false;
        memcpy(&value, in_.data(), sizeof value);
        in_.remove_prefix(sizeof value);
        return true;
    }
    bool number(int &value)
    {
        uint32_t w;
        if (!word(w)) return false;
        // Undoes the uint32_t cast in encode, so negative numbers survive the round trip.
        value = static_cast<int>(w);
        return true;
    }
    bool text(std::optional<std::string> &s)
    {
        uint32_t n;
        if (!word(n)) return false;
        if (n == kAbsent) {
            s.reset();
            return true;
        }
        // A length longer than what is left means truncated input; it is checked before substr so
        // nothing past the end is read.
        if (n > in_.size()) return false;
        s.emplace(in_.substr(0, n));
        in_.remove_prefix(n);
        return true;
    }
    bool text(std::string &s)
    {
        std::optional<std::string> t;
        // A required string refuses the absent marker, so ident, tag, keys and values are always
        // present after decode.
        if (!text(t) || !t) return false;
        s = std::move(*t);
        return true;
    }
    bool atEnd() const { return in_.empty(); }

private:
    std::string_view in_;
};

// Keeps a null pointer apart from an empty string, so the sender can tell a setting that was not
// given.
std::optional<std::string> copyOf(const char *s) { return s ? std::optional<std::string>(s) : std::nullopt; }

// The pointer is valid only while s lives and is not reassigned.
char *pointerInto(std::optional<std::string> &s) { return s ? s->data() : nullptr; }

}  // namespace

std::optional<SendRequest> makeRequest(const char *tag, SLIBSzHash *const *vars, const char *to,
                                       const ZOLTMAIL *settings)
{
    SendRequest request;
    // glibc's short name of the running program; the sender opens the system log under it.
    request.ident = program_invocation_short_name;
    request.tag = tag;
    request.to = copyOf(to);
    if (settings) {
        request.settings.emplace(SendRequest::Settings{copyOf(settings->szServer), copyOf(settings->szUser),
                                                       copyOf(settings->szPass), copyOf(settings->szMail1),
                                                       copyOf(settings->szMail2), settings->port, settings->fAuth,
                                                       settings->fSSL});
    }
    if (vars && *vars) {
        auto &list = request.vars.emplace();
        if (!forEachSzHashEntry(*vars, [&](const char *key, const char *value) {
                // A null value is stored as empty text, because variables are required strings on
                // the wire.
                list.emplace_back(key, value ? value : "");
                return true;
            }))
            return std::nullopt;
    }
    return request;
}

std::string encode(const SendRequest &request)
{
    Writer out;
    out.text(request.ident);
    out.text(request.tag);
    out.text(request.to);
    // The flag is 1 or 0; decode refuses anything larger.
    out.word(request.settings ? 1 : 0);
    if (const auto &s = request.settings) {
        for (const auto *field : {&s->server, &s->user, &s->pass, &s->mail1, &s->mail2}) out.text(*field);
        for (int number : {s->port, s->auth, s->ssl}) out.word(static_cast<uint32_t>(number));
    }
    // kAbsent means no hash was given, which differs from an empty list with count 0; the sender
    // then passes null instead of an empty hash.
    out.word(request.vars ? static_cast<uint32_t>(request.vars->size()) : kAbsent);
    if (request.vars) {
        for (const auto &[key, value] : *request.vars) {
            out.text(key);
            out.text(value);
        }
    }
    return out.finish();
}

std::optional<SendRequest> decode(std::string_view bytes)
{
    Reader in(bytes);
    SendRequest request;
    uint32_t hasSettings = 0, varCount = 0;
    if (!in.text(request.ident) || !in.text(request.tag) || !in.text(request.to) || !in.word(hasSettings) ||
        hasSettings > 1)
        return std::nullopt;
    if (hasSettings) {
        auto &s = request.settings.emplace();
        for (auto *field : {&s.server, &s.user, &s.pass, &s.mail1, &s.mail2}) {
            if (!in.text(*field)) return std::nullopt;
        }
        if (!in.number(s.port) || !in.number(s.auth) || !in.number(s.ssl)) return std::nullopt;
    }
    if (!in.word(varCount)) return std::nullopt;
    if (varCount != kAbsent) {
        auto &list = request.vars.emplace();
        for (uint32_t i = 0; i < varCount; ++i) {
            std::string key, value;
            if (!in.text(key) || !in.text(value)) return std::nullopt;
            list.emplace_back(std::move(key), std::move(value));
        }
    }
    // Trailing bytes make the whole request invalid.
    if (!in.atEnd()) return std::nullopt;
    return request;
}

// The record borrows s's strings, with absent ones as null pointers, so s must outlive every use
// of the record.
ZOLTMAIL settingsRecord(SendRequest::Settings &s)
{
    ZOLTMAIL record{};
    record.szServer = pointerInto(s.server);
    record.port = s.port;
    record.fAuth = s.auth;
    record.szUser = pointerInto(s.user);
    record.szPass = pointerInto(s.pass);
    record.fSSL = s.ssl;
    record.szMail1 = pointerInto(s.mail1);
    record.szMail2 = pointerInto(s.mail2);
    return record;
}

}  // namespace zolt::mail
