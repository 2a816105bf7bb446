// What a caller hands to the process that sends its notification: the tag, the
// recipient, the settings and variables it gave, and its name in the system log. The
// process is a program of its own (started fresh, it shares no locks or threads with the
// caller), so the request travels as bytes through a pipe.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <zolt/mail.h>
#include <zolt/sz_hash.h>

namespace zolt::mail {

// The program that composes and sends one notification; it reads its request from its
// standard input.
inline constexpr char kSenderProgram[] = "/lib/zolt/mailsend";

struct SendRequest {
    std::string ident;  // the caller's name in the system log
    std::string tag;
    std::optional<std::string> to;
    // The settings the caller gave (every text field; null stays absent), or none: the
    // sender then reads them itself.
    struct Settings {
        std::optional<std::string> server, user, pass, mail1, mail2;
        int port = 0, auth = 0, ssl = 0;
    };
    std::optional<Settings> settings;
    // The caller's variables in slot order, or none when it gave no hash.
    std::optional<std::vector<std::pair<std::string, std::string>>> vars;
};

// The request of one ZOLTMailSendMessage call; empty when the variables cannot be listed.
std::optional<SendRequest> makeRequest(const char *tag, SLIBSzHash *const *vars, const char *to,
                                       const ZOLTMAIL *settings);

// The request as bytes, led by their count (a 32-bit word), and back. decode takes the
// bytes after the count and refuses anything malformed.
std::string encode(const SendRequest &request);
std::optional<SendRequest> decode(std::string_view bytes);

// The settings as the record the library's functions take; its strings point into s.
ZOLTMAIL settingsRecord(SendRequest::Settings &s);

}  // namespace zolt::mail
