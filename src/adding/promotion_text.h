// One-click extraction from copied promotion text: the title before the first link, the
// product link and the coupon link, written into the add form. Click-redirect short links
// count as product links once resolved. Nothing is ever shown to the user.
#pragma once

#include <functional>

#include "host/add_form.h"
#include "host/clipboard.h"
#include "text/text.h"
#include "web/transfer_error.h"

namespace korvane {

// A click-redirect short link -> the product link it leads to (empty when it breaks).
using ClickLinkResolver = std::function<Text(const Text& short_link)>;

// Drops one leading and one trailing "\r\n", then every run of blank or white-space lines
// after a line feed up to the next carriage return. Empty when the engine is unavailable.
Text RemoveBlankLines(const Text& text);

// Lines ending in a bare line feed end in "\r\n" afterwards, so text copied on any platform
// reads alike.
Text normalise_line_ends(const Text& text);

struct PromotionTextResult {
    int links = 0;  // links found in the text
    // The product box got the empty resolution of a short link.
    bool unresolved_short_link = false;
};

// Fills the title, product link and coupon link boxes from the clipboard text (each box is
// overwritten, also with the empty text) and puts the focus on the QQ box. An empty
// `resolve` resolves short links with ResolveClickLink.
PromotionTextResult FillFromPromotionText(Clipboard& clipboard, AddForm& form,
                                          const ClickLinkResolver& resolve = {});

// Why a filled form lacks its product link, for the cause line of the add's message: the
// text had no link ("<where>没有找到链接"), or its short link did not resolve (with the
// transfer's failure when known). Empty when neither happened.
Text promotion_text_cause(const PromotionTextResult& found, const char* where,
                          TransferError short_link_error);

}  // namespace korvane
