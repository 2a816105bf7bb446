/*
 * Joins the pieces into one owned string, adding up their lengths first so the text is reserved in
 * one go.
 */
#include "account/piece_text.h"

namespace zolt::account {

std::string PieceText::joined() const
{
    size_t size = 0;
    for (const std::string_view piece : pieces_) size += piece.size();
    std::string text;
    text.reserve(size);
    for (const std::string_view piece : pieces_) text += piece;
    return text;
}

}  // namespace zolt::account
