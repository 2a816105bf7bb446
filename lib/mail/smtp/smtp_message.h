// The text of a message as the SMTP client library sends it, and the checks that keep
// the record's texts from adding header lines or recipients of their own.
#pragma once

#include <string>

#include <zolt/smtp.h>

namespace zolt::smtp {

// True when text is one address: not empty, no blank, line break, control character or
// any of the characters that separate or enclose addresses.
bool isSingleAddress(const char *text);
// True when host can stand as the server of an smtp URL (a name or an address).
bool isServerName(const char *host);

// The message (header and body, CRLF line ends). False with why set when a text of the
// record cannot be sent as it is.
bool buildMessage(const ZOLTSMTP &mail, std::string &message, std::string &why);

}  // namespace zolt::smtp
