// The banner is kept scrambled in the program, one character per 32-bit word with a
// constant taken off, so it does not stand in the binary as plain text.
#include "banner.h"

#include <stdint.h>
#include <stdio.h>

#include <array>

namespace {

constexpr int kHeadLength = 19;   // before the year
constexpr int kTailLength = 36;   // after it
constexpr int kYear = 2009;
constexpr uint32_t kHeadOffset = 1;
constexpr uint32_t kTailOffset = 3;

using Scrambled = std::array<uint32_t, kHeadLength + kTailLength>;

consteval Scrambled scramble(const char (&head)[kHeadLength + 1], const char (&tail)[kTailLength + 1])
{
    Scrambled words{};
    for (int i = 0; i < kHeadLength; ++i) words[i] = static_cast<unsigned char>(head[i]) - kHeadOffset;
    for (int i = 0; i < kTailLength; ++i) words[kHeadLength + i] = static_cast<unsigned char>(tail[i]) - kTailOffset;
    return words;
}

constexpr Scrambled kBanner = scramble("Copyright (c) 2004-", " Stovern Systems All rights reserved");

}  // namespace

namespace updt {

void printBanner()
{
    for (int i = 0; i < kHeadLength; ++i) putchar(static_cast<int>(kBanner[i] + kHeadOffset));
    printf("%d", kYear);
    for (int i = kHeadLength; i < kHeadLength + kTailLength; ++i) putchar(static_cast<int>(kBanner[i] + kTailOffset));
    putchar('\n');
}

}  // namespace updt
