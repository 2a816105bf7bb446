// The message of a tag: its section of the template file, copied into a private temporary
// file, filled with the variables, and split into subject and body.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include <zolt/error.h>
#include <zolt/mail.h>

#include "common/c_boundary.h"
#include "common/fail.h"
#include "common/line_reader.h"
#include "common/log.h"
#include "common/unique_fd.h"
#include "common/write_out.h"
#include "mail/mail_internal.h"
#include "string/sz_owner.h"

namespace {

// The longest template path readByTag accepts.
constexpr size_t kTemplatePathMax = 127;
constexpr char kSubject[] = "Subject:";

// The tag a section header names ("[tag]": up to the last "]" of the line), or false when
// the line is no header. line is the line without its end.
bool headerTag(std::string_view line, std::string_view &tag)
{
    // "[disk]" gives "disk", "[a]b]" gives "a]b", and "[]" gives an empty tag.
    if (line.size() < 2 || line[0] != '[') return false;
    const size_t close = line.rfind(']');
    if (close == std::string_view::npos || close == 0) return false;
    tag = line.substr(1, close - 1);
    return true;
}

// The temporary file of one message: an unpredictable name, created exclusively, removed
// when the message is done.
class TempMail {
public:
    TempMail()
    {
        char name[] = "/tmp/tempmail.XXXXXX";
        // mkstemp replaces the Xs and creates the file exclusively, so the path is kept only when
        // this process made it, and only that file is unlinked.
        fd_.reset(mkstemp(name));
        if (fd_) path_ = name;
    }
    ~TempMail()
    {
        if (!path_.empty()) unlink(path_.c_str());
    }
    TempMail(const TempMail &) = delete;
    TempMail &operator=(const TempMail &) = delete;

    bool ok() const { return static_cast<bool>(fd_); }
    int fd() const { return fd_.get(); }
    void closeFd() { fd_.reset(); }
    const char *path() const { return path_.c_str(); }

private:
    zolt::UniqueFd fd_;
    std::string path_;
};

// Copies the lines of section tag, trailing whitespace removed, into out. 1 when the tag was
// found, 0 when not, -1 on failure.
int copySection(const char *templatePath, const char *tag, int out)
{
    // "e" opens the stream with close-on-exec.
    zolt::UniqueFile in(fopen(templatePath, "re"));
    if (!in) {
        zolt::logf(LOG_ERR, "%s (%d) Failed to open %s. (%s)", __FILE_NAME__, __LINE__, templatePath, strerror(errno));
        return ZOLT_FAIL_QUIET(-1, SLIB_E_OPEN);
    }
    zolt::LineReader reader(in.get());
    bool inSection = false;
    while (reader.next()) {
        std::string line(reader.line());
        // ZOLTMailTrimTail ends the text in place; the resize then drops the trimmed bytes, and
        // anything after an embedded NUL, from the string.
        if (ZOLTMailTrimTail(line.data()) != 0) return -1;
        line.resize(strlen(line.c_str()));
        std::string_view name;
        if (headerTag(line, name)) {
            // The next header ends the section, so only the first section with the tag is copied.
            if (inSection) break;
            inSection = name == tag;
            continue;
        }
        if (!inSection) continue;
        // Each kept line is written with exactly one line feed after its trimmed text.
        line += '\n';
        if (!zolt::writeAll(out, line)) {
            zolt::logf(LOG_ERR, "%s (%d) Failed to write [%s] to file. (%s)", __FILE_NAME__, __LINE__, line.c_str(),
                       strerror(errno));
            return -1;
        }
    }
    if (reader.failed()) return ZOLT_FAIL_ERRNO(-1, SLIB_E_READ, "read(%s)", templatePath);
    // A section that is found but has no lines still gives 1.
    return inSection ? 1 : 0;
}

bool readWhole(const char *path, std::string &text)
{
    zolt::UniqueFd fd(open(path, O_RDONLY | O_CLOEXEC));
    if (!fd) {
        zolt::logf(LOG_ERR, "%s (%d) Failed to open %s. (%s)", __FILE_NAME__, __LINE__, path, strerror(errno));
        return ZOLT_FAIL_QUIET(false, SLIB_E_OPEN);
    }
    struct stat st {};
    if (fstat(fd.get(), &st) != 0) {
        zolt::logf(LOG_ERR, "%s (%d) Failed to stat file. (%s)", __FILE_NAME__, __LINE__, strerror(errno));
        return ZOLT_FAIL_QUIET(false, SLIB_E_STAT);
    }
    // Reads exactly the size fstat reported, retrying on EINTR; a file that yields fewer bytes
    // counts as a failed read.
    text.assign(static_cast<size_t>(st.st_size), '\0');
    ssize_t got = 0;
    while (got < st.st_size) {
        const ssize_t n = read(fd.get(), text.data() + got, text.size() - static_cast<size_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += n;
    }
    if (got != st.st_size) {
        zolt::mail::errorCallback("Yee....Read mail failed. Size was not match.");
        zolt::logf(LOG_ERR, "%s (%d) read file failed. (%d) != (%lld)", __FILE_NAME__, __LINE__, static_cast<int>(got),
                   static_cast<long long>(st.st_size));
        return ZOLT_FAIL_QUIET(false, SLIB_E_READ);
    }
    return true;
}

void copyCut(char *dest, int size, std::string_view text)
{
    // size must be at least 1, which splitMessage checks: with size 5, "hello world" becomes
    // "hell".
    const size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
    memcpy(dest, text.data(), n);
    dest[n] = '\0';
}

// Splits the message into the subject (after "Subject:" up to the line end) and the body
// (everything else, without the line feeds, carriage returns and blanks after it).
bool splitMessage(const char *path, char *subject, int cbSubject, char *body, int cbBody)
{
    if (!subject || !body || cbSubject <= 0 || cbBody <= 0) {
        zolt::logf(LOG_ERR, "%s (%d) Bad parameter.", __FILE_NAME__, __LINE__);
        return ZOLT_FAIL_QUIET(false, SLIB_E_PARAM);
    }
    std::string text;
    if (!readWhole(path, text)) return false;
    // The text stops at its first NUL byte.
    text.resize(strlen(text.c_str()));
    const size_t start = text.find(kSubject);
    // No "Subject:", or no line feed after it, is a bad format.
    const size_t end = start == std::string::npos ? start : text.find('\n', start);
    if (end == std::string::npos) {
        zolt::logf(LOG_ERR, "%s (%d) Bad email format.\n%s", __FILE_NAME__, __LINE__, text.c_str());
        return ZOLT_FAIL_QUIET(false, SLIB_E_FORMAT);
    }
    const size_t textStart = start + strlen(kSubject);
    copyCut(subject, cbSubject, std::string_view(text).substr(textStart, end - textStart));
    const size_t rest = text.find_first_not_of("\n\r ", end);
    // For "Hi\nSubject: Alert\n\nBody\n", the subject is " Alert" with its blank, and the body is
    // "Hi\n" plus "Body\n", the blank lines after the subject line dropped.
    const std::string message = text.substr(0, start) + (rest == std::string::npos ? "" : text.substr(rest));
    copyCut(body, cbBody, message);
    return true;
}

int readByTag(const char *lang, const char *tag, char *subject, int cbSubject, char *body, int cbBody,
              SLIBSzHash **vars)
{
    if (!lang || !tag) {
        zolt::logf(LOG_ERR, "%s (%d) Bad parameter.", __FILE_NAME__, __LINE__);
        return ZOLT_FAIL_QUIET(-1, SLIB_E_PARAM);
    }
    zolt::SzHashOwner ownHash;
    // Without caller variables an empty hash of its own is made, so substituteVariables still has
    // a place for the standard variables; it is freed on return.
    if (!vars) {
        ownHash.reset(PshSLIBSzHashAlloc(512));
        if (!ownHash) {
            zolt::logf(LOG_ERR, "%s (%d) Failed to alloc memory for hash.", __FILE_NAME__, __LINE__);
            return ZOLT_FAIL_QUIET(-1, SLIB_E_NOMEM);
        }
        vars = ownHash.addr();
    }
    const std::string templatePath = std::string(ZOLT_MAIL_TEMPLATE_DIR) + lang + "/mails";
    // A language that makes the path longer than 127 bytes is refused as a bad parameter.
    if (templatePath.size() > kTemplatePathMax) {
        zolt::logf(LOG_ERR, "%s (%d) Bad parameter.", __FILE_NAME__, __LINE__);
        return ZOLT_FAIL_QUIET(-1, SLIB_E_PARAM);
    }
    TempMail temp;
    if (!temp.ok()) return ZOLT_FAIL_ERRNO(-1, SLIB_E_OPEN, "mkstemp(/tmp/tempmail.XXXXXX)");
    const int found = copySection(templatePath.c_str(), tag, temp.fd());
    // The descriptor is closed before the file is worked on again by path; the file itself is
    // removed when temp goes out of scope on every return.
    temp.closeFd();
    if (found < 0) return -1;
    if (found == 0) {
        zolt::mail::errorCallback("Failed to found mail tag");
        zolt::logf(LOG_ERR, "%s (%d) Failed to read mail tag [%s].", __FILE_NAME__, __LINE__, tag);
        return ZOLT_FAIL_QUIET(-1, SLIB_E_NOTFOUND);
    }
    if (!zolt::mail::substituteVariables(temp.path(), vars)) {
        zolt::mail::errorCallback("Failed to convert mail content.");
        zolt::logf(LOG_ERR, "%s (%d) Failed to convert mail.", __FILE_NAME__, __LINE__);
        return -1;
    }
    if (!splitMessage(temp.path(), subject, cbSubject, body, cbBody)) {
        zolt::logf(LOG_ERR, "%s (%d) Failed to get subject and content from temp file.", __FILE_NAME__, __LINE__);
        return -1;
    }
    return 0;
}

}  // namespace

extern "C" int ZOLTMailTrimTail(char *szLine)
{
    if (!szLine) {
        zolt::logf(LOG_ERR, "%s: parameter error", "ZOLTMailTrimTail");
        return -1;
    }
    size_t n = strlen(szLine);
    while (n > 0 && strchr(" \t\r\n", szLine[n - 1])) --n;
    szLine[n] = '\0';
    return 0;
}

extern "C" int ZOLTMailReadByTagAndConvert(const char *szLang, const char *szTag, char *szSubject, int cbSubject,
                                           char *szBody, int cbBody, SLIBSzHash **ppVars)
{
    return ZOLT_C_BOUNDARY(-1, [&] { return readByTag(szLang, szTag, szSubject, cbSubject, szBody, cbBody, ppVars); });
}
