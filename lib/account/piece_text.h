// The new text of one account file as a patched dump makes it: stretches of the text the
// last dump wrote and lines made afresh, in order. The pieces are written out as they are,
// so the stretches (most of the file) are never copied into one text first.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace zolt::account {

class PieceText {
public:
    // A stretch of a text that outlives this one; one that goes on where the last stretch
    // ended lengthens it.
    void append(std::string_view stretch)
    {
        if (stretch.empty()) return;
        if (lastIsStretch_ && pieces_.back().data() + pieces_.back().size() == stretch.data())
            pieces_.back() = std::string_view(pieces_.back().data(), pieces_.back().size() + stretch.size());
        else pieces_.push_back(stretch);
        lastIsStretch_ = true;
    }
    // Text made afresh.
    void appendOwned(std::string text)
    {
        pieces_.push_back(owned_.emplace_back(std::move(text)));
        lastIsStretch_ = false;
    }
    // A line made afresh, given without its "\n".
    void appendLine(std::string_view line)
    {
        std::string text;
        text.reserve(line.size() + 1);
        text.append(line);
        text += '\n';
        appendOwned(std::move(text));
    }
    const std::vector<std::string_view> &pieces() const { return pieces_; }
    std::string joined() const;

private:
    std::vector<std::string_view> pieces_;
    std::deque<std::string> owned_;  // a deque never moves the strings it holds
    bool lastIsStretch_ = false;
};

}  // namespace zolt::account
