// Domain accounts: the SMB server's domain status and the loading of domain users and
// groups into the name files of their caches (the user and group sets load theirs alike).
#pragma once

#include <string_view>

#include <zolt/bdb.h>

namespace zolt::account {

// True when the SMB server is in a domain and enabled (failures of the query count as no).
bool serverInDomain();

// While one is alive, serverInDomain in this thread answers from the first query that
// succeeded rather than reading the configuration again: for a caller that canonicalises
// the lists of many records in one go under the account locks. A failed query is not
// kept (the next call queries, and logs, again). An inner hold keeps its own answer.
class DomainStatusHold {
public:
    DomainStatusHold();
    ~DomainStatusHold();
    DomainStatusHold(const DomainStatusHold &) = delete;
    DomainStatusHold &operator=(const DomainStatusHold &) = delete;

private:
    bool outerHolding_;
    int outerStatus_;
};

// Loads the names of the domain account list at path into db, each under its upper-cased
// name (keyBuffer bytes) with the value name + valueTail, when the server is in a domain,
// and stamps the load time. True when there was nothing to do too.
bool buildDomainAccounts(ZOLTBDB *db, const char *path, std::string_view valueTail, int keyBuffer,
                         const char *nothingMessage);

// Reports a failed domain load as a system event through "/usr/zolt/bin/zoltlogset1".
void reportDomainBuildFailure();

}  // namespace zolt::account
