/*
 * Confirms the sandbox by requiring that the first line of /run/zolt-sandbox equal a non-empty
 * ZOLT_SANDBOX_TOKEN from the environment.
 */
#include "sandbox_guard.h"

#include <cstdlib>
#include <fstream>
#include <string>

namespace zolt::sim {

bool insideSandbox()
{
    const char *token = std::getenv("ZOLT_SANDBOX_TOKEN");
    if (!token || !*token) return false;
    std::ifstream marker("/run/zolt-sandbox");
    std::string content;
    return marker && std::getline(marker, content) && content == token;
}

}  // namespace zolt::sim
