// Alert mail without the network: server URLs as users type them, recipient lists, address
// checks and the message exactly as it goes on the wire.
#include "alerts/mail_message.h"

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "text/base64url.h"

namespace korvane {
namespace {

// Standard Base64 with padding, through the URL alphabet's decoder.
std::optional<std::string> decode_base64(std::string text) {
    // Maps the standard alphabet's + and / to the URL alphabet's - and _ and strips the padding,
    // so base64url_decode can read the standard Base64 the message uses.
    for (char& c : text) {
        if (c == '+') c = '-';
        if (c == '/') c = '_';
    }
    while (!text.empty() && text.back() == '=')
        text.pop_back();
    return base64url_decode(text);
}

// Splits on CRLF only, so a bare LF stays inside a line. Text ending in CRLF gives a final empty
// element, and empty text gives one empty element: "a\r\nb\r\n" gives "a", "b", "".
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n", start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    lines.push_back(text.substr(start));
    return lines;
}

struct ParsedMail {
    std::vector<std::string> head;  // header lines, continuation lines as they are
    // Everything after the first blank line, its CRLFs included.
    std::string body;
};

// Splits at the first CRLF CRLF; with none, head and body both stay empty, which the tests'
// head-size checks then catch.
ParsedMail parse(const std::string& mail) {
    ParsedMail parsed;
    const size_t blank = mail.find("\r\n\r\n");
    if (blank == std::string::npos) return parsed;
    parsed.head = split_lines(mail.substr(0, blank));
    // Skips the four bytes of the blank-line separator.
    parsed.body = mail.substr(blank + 4);
    return parsed;
}

// The unfolded value of a header field; nullopt when absent.
std::optional<std::string> field(const ParsedMail& mail, const std::string& name) {
    // Matches the name at the start of a line, followed directly by a colon; the value keeps its
    // leading space. Each following line that starts with a space is appended as it is, with the
    // line break dropped, which undoes folding. Only the first matching field is returned.
    for (size_t i = 0; i < mail.head.size(); ++i) {
        if (!mail.head[i].starts_with(name + ":")) continue;
        std::string value = mail.head[i].substr(name.size() + 1);
        for (size_t j = i + 1; j < mail.head.size() && mail.head[j].starts_with(' '); ++j)
            value += mail.head[j];
        return value;
    }
    return std::nullopt;
}

// The subject's encoded words decoded and joined (the spaces between words do not count),
// each word checked on its own: the UTF-8 charset, B encoding, at most 75 characters, whole
// characters only.
std::optional<std::string> decode_words(const std::string& value, size_t* word_count = nullptr) {
    // Only the upper-case UTF-8 charset with B encoding matches, and the Base64 text must be
    // followed directly by ?=.
    static const std::regex word(R"(=\?UTF-8\?B\?([A-Za-z0-9+/=]*)\?=)");
    std::string out;
    size_t count = 0;
    std::string rest = value;
    for (std::smatch m; std::regex_search(rest, m, word); rest = m.suffix()) {
        // Anything but spaces before a word fails the whole value.
        if (m.prefix().str().find_first_not_of(' ') != std::string::npos) return std::nullopt;
        // The limit counts the whole encoded word, wrapping included.
        if (m.length(0) > 75) return std::nullopt;
        const auto decoded = decode_base64(m[1].str());
        // A word that does not decode, or decodes to nothing, fails.
        if (!decoded || decoded->empty()) return std::nullopt;
        const auto first = static_cast<unsigned char>(decoded->front());
        if ((first & 0xC0) == 0x80) return std::nullopt;  // a character cut at the front
        out += *decoded;
        ++count;
    }
    // Non-space text after the last word fails too; a blank value gives an empty string and zero
    // words.
    if (rest.find_first_not_of(' ') != std::string::npos) return std::nullopt;
    if (word_count != nullptr) *word_count = count;
    return out;
}

// The fields in order are server, login, password, sender and recipients. The defaults give a
// complete target, and tests pass their own sender and recipients to probe address handling.
MailTarget target(std::string from = "alerts@example.com", std::string to = "ops@example.com") {
    return {"smtp.example.com", "alerts@example.com", "pw", std::move(from), std::move(to)};
}

// 2026-12-11 10:05:00 UTC.
constexpr int64_t kWhen = 1796983500000;

// --- Server addresses ----------------------------------------------------------------------

struct UrlCase {
    const char* typed;
    const char* url;  // empty: refused
};

// Lets gtest print each parameter as the text typed, so a failing case names its input.
void PrintTo(const UrlCase& c, std::ostream* out) {
    *out << ::testing::PrintToString(c.typed);
}

class MailServerUrl : public ::testing::TestWithParam<UrlCase> {};

// mail_server_url gives a normalised URL, or an empty string for refused input.
TEST_P(MailServerUrl, FromWhatTheUserTyped) {
    EXPECT_EQ(mail_server_url(GetParam().typed), GetParam().url) << GetParam().typed;
}

// A bare host gets smtp on port 587, and port 465 without a scheme means smtps. An explicit scheme
// wins and is lower-cased, and smtps alone defaults to 465. A trailing slash is dropped,
// surrounding whitespace is trimmed, and bracketed IPv6 hosts keep their brackets.
INSTANTIATE_TEST_SUITE_P(
    MailAccepted, MailServerUrl,
    ::testing::Values(UrlCase{"smtp.example.com", "smtp://smtp.example.com:587"},
                      UrlCase{"  smtp.example.com\t", "smtp://smtp.example.com:587"},
                      UrlCase{"smtp.example.com:465", "smtps://smtp.example.com:465"},
                      UrlCase{"mail.example.com:25", "smtp://mail.example.com:25"},
                      UrlCase{"mail.example.com:587", "smtp://mail.example.com:587"},
                      UrlCase{"127.0.0.1:2525", "smtp://127.0.0.1:2525"},
                      UrlCase{"smtp://mail.example.com:2525", "smtp://mail.example.com:2525"},
                      UrlCase{"SMTP://mail.example.com", "smtp://mail.example.com:587"},
                      // An explicit scheme is taken at its word, even on port 465.
                      UrlCase{"smtp://mail.example.com:465", "smtp://mail.example.com:465"},
                      UrlCase{"smtps://mail.example.com:465", "smtps://mail.example.com:465"},
                      UrlCase{"smtps://mail.example.com", "smtps://mail.example.com:465"},
                      UrlCase{"Smtps://mail.example.com:2465/", "smtps://mail.example.com:2465"},
                      UrlCase{"[::1]:465", "smtps://[::1]:465"},
                      UrlCase{"[::1]", "smtp://[::1]:587"},
                      UrlCase{"smtp.qq.com", "smtp://smtp.qq.com:587"}));

// Refused: blank input, other schemes, port 0 or above 65535, empty, named or doubled ports,
// credentials, paths, spaces, line breaks, unbracketed or broken IPv6, a leading hyphen and an
// empty host.
INSTANTIATE_TEST_SUITE_P(
    MailRefused, MailServerUrl,
    ::testing::Values(
        UrlCase{"", ""}, UrlCase{"   ", ""}, UrlCase{"http://mail.example.com", ""},
        UrlCase{"ftp://mail.example.com:21", ""}, UrlCase{"mail.example.com:0", ""},
        UrlCase{"mail.example.com:65536", ""}, UrlCase{"mail.example.com:", ""},
        UrlCase{"mail.example.com:smtp", ""}, UrlCase{"mail.example.com:25:26", ""},
        UrlCase{"user@mail.example.com", ""}, UrlCase{"smtp://user:pw@mail.example.com", ""},
        UrlCase{"mail.example.com/path", ""}, UrlCase{"smtp://mail.example.com/helo.example", ""},
        UrlCase{"mail example.com", ""}, UrlCase{"mail.example.com\r\nRCPT TO:<x@y>", ""},
        UrlCase{"::1:25", ""}, UrlCase{"[::1", ""}, UrlCase{"[::1]x", ""},
        UrlCase{"-mail.example.com", ""}, UrlCase{"smtp://", ""}, UrlCase{"smtps://:465", ""}));

// --- Recipients ----------------------------------------------------------------------------

struct RecipientsCase {
    const char* to;
    std::vector<std::string> recipients;
};

void PrintTo(const RecipientsCase& c, std::ostream* out) {
    *out << ::testing::PrintToString(c.to);
}

class MailRecipients : public ::testing::TestWithParam<RecipientsCase> {};

TEST_P(MailRecipients, SplitInOrderEachOnce) {
    EXPECT_EQ(mail_recipients(GetParam().to), GetParam().recipients) << GetParam().to;
}

// Splits on commas, semicolons and their full-width forms, the enumeration comma, ASCII and
// ideographic spaces, tabs and line breaks, and drops empty pieces. A repeat that differs only in
// ASCII case is dropped and the first spelling kept. Pieces are not checked as addresses here.
INSTANTIATE_TEST_SUITE_P(
    MailLists, MailRecipients,
    ::testing::Values(
        RecipientsCase{"a@x.com", {"a@x.com"}},
        RecipientsCase{"a@x.com,b@x.com", {"a@x.com", "b@x.com"}},
        RecipientsCase{"a@x.com; b@x.com", {"a@x.com", "b@x.com"}},
        RecipientsCase{"  a@x.com   b@x.com\t", {"a@x.com", "b@x.com"}},
        RecipientsCase{"a@x.com，b@x.com；c@x.com", {"a@x.com", "b@x.com", "c@x.com"}},
        RecipientsCase{"a@x.com、b@x.com　c@x.com", {"a@x.com", "b@x.com", "c@x.com"}},
        RecipientsCase{"a@x.com,,;\r\nb@x.com,", {"a@x.com", "b@x.com"}},
        RecipientsCase{"b@x.com, a@x.com, B@X.COM", {"b@x.com", "a@x.com"}},
        RecipientsCase{"李雷@x.com，韩梅梅", {"李雷@x.com", "韩梅梅"}},
        RecipientsCase{"not-an-address", {"not-an-address"}}, RecipientsCase{"", {}},
        RecipientsCase{" ,; ，；　", {}}));

// --- Addresses -----------------------------------------------------------------------------

struct AddressCase {
    std::string address;
    bool plausible;
};

void PrintTo(const AddressCase& c, std::ostream* out) {
    *out << ::testing::PrintToString(c.address);
}

class MailAddress : public ::testing::TestWithParam<AddressCase> {};

TEST_P(MailAddress, PlausibleForTheEnvelope) {
    EXPECT_EQ(plausible_mail_address(GetParam().address), GetParam().plausible)
        << GetParam().address;
}

// 64 a's, an @, 185 b's and .com make 254 bytes and pass; 186 b's make 255 and fail. Also refused:
// an empty local part or domain, a second @, spaces, tabs, line breaks, angle brackets, commas,
// semicolons, quotes, non-ASCII, bracketed IP literals and a NUL byte.
INSTANTIATE_TEST_SUITE_P(
    MailChecks, MailAddress,
    ::testing::Values(
        AddressCase{"a@x.com", true}, AddressCase{"first.last+tag@mail.example.cn", true},
        AddressCase{"12345678@qq.com", true},
        AddressCase{std::string(64, 'a') + "@" + std::string(185, 'b') + ".com", true},
        AddressCase{std::string(64, 'a') + "@" + std::string(186, 'b') + ".com", false},
        AddressCase{"", false}, AddressCase{"a", false}, AddressCase{"@x.com", false},
        AddressCase{"a@", false}, AddressCase{"a@b@x.com", false}, AddressCase{"a b@x.com", false},
        AddressCase{"a@x.com\r\nBcc: e@x.com", false}, AddressCase{"a@x.com\n", false},
        AddressCase{"<a@x.com>", false}, AddressCase{"a@x.com>", false},
        AddressCase{"a@x.com> SIZE=1", false}, AddressCase{"用户@x.com", false},
        AddressCase{"a\t@x.com", false}, AddressCase{"a,b@x.com", false},
        AddressCase{"a;b@x.com", false}, AddressCase{"\"a\"@x.com", false},
        AddressCase{"a@[127.0.0.1]", false}, AddressCase{std::string("a\0b@x.com", 9), false}));

// usable() needs a non-blank server, a non-blank sender and at least one recipient after
// splitting; the login and password may be empty.
TEST(MailTargetUse, UsableWithServerSenderAndRecipient) {
    const struct {
        const char* name;
        MailTarget target;
        bool usable;
    } cases[] = {
        {"complete", {"smtp.example.com", "u", "p", "a@x.com", "b@x.com"}, true},
        {"no login", {"smtp.example.com", "", "", "a@x.com", "b@x.com"}, true},
        {"no server", {"", "u", "p", "a@x.com", "b@x.com"}, false},
        {"blank server", {"  ", "u", "p", "a@x.com", "b@x.com"}, false},
        {"no sender", {"smtp.example.com", "u", "p", " ", "b@x.com"}, false},
        {"no recipient", {"smtp.example.com", "u", "p", "a@x.com", ""}, false},
        {"only separators", {"smtp.example.com", "u", "p", "a@x.com", " ;，"}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.target.usable(), c.usable) << c.name;
}

// --- The message ---------------------------------------------------------------------------

TEST(MailMessage, WholeMessageWithPlainSubject) {
    // The sender is written to From trimmed. A plain ASCII subject goes in as is, and the body is
    // the text in Base64 ending with CRLF.
    const std::string mail = build_mail(target(" alerts@example.com ", "ops@example.com"),
                                        "Coupon gone", "hello", kWhen, "mail.korvane.test");
    const ParsedMail parsed = parse(mail);
    // The head holds exactly these eight fields in this order; a line break leaking into a field
    // would show up here as an extra line.
    ASSERT_EQ(parsed.head.size(), 8u) << mail;
    EXPECT_EQ(parsed.head[0], "Date: Fri, 11 Dec 2026 10:05:00 +0000");
    EXPECT_EQ(parsed.head[1], "From: alerts@example.com");
    EXPECT_EQ(parsed.head[2], "To: ops@example.com");
    EXPECT_EQ(parsed.head[3], "Subject: Coupon gone");
    // Epoch milliseconds, a dot, 16 lowercase hex digits, then @ and the given host.
    EXPECT_TRUE(std::regex_match(
        parsed.head[4],
        std::regex(R"(Message-ID: <1796983500000\.[0-9a-f]{16}@mail\.korvane\.test>)")))
        << parsed.head[4];
    EXPECT_EQ(parsed.head[5], "MIME-Version: 1.0");
    EXPECT_EQ(parsed.head[6], "Content-Type: text/plain; charset=UTF-8");
    EXPECT_EQ(parsed.head[7], "Content-Transfer-Encoding: base64");
    EXPECT_EQ(parsed.body, "aGVsbG8=\r\n");
    // Every line end is CRLF: no bare CR or LF anywhere.
    for (size_t i = 0; i < mail.size(); ++i) {
        // A bare LF has no CR before it, and a bare CR has no LF after it, including a CR as the
        // last byte.
        const bool bare_lf = mail[i] == '\n' && (i == 0 || mail[i - 1] != '\r');
        const bool bare_cr = mail[i] == '\r' && (i + 1 == mail.size() || mail[i + 1] != '\n');
        EXPECT_FALSE(bare_lf || bare_cr) << i;
    }
}

// Each Date is in UTC. A negative time is shown as the epoch, and INT64_MAX as the last second of
// the largest four-digit year, so out-of-range times are clamped.
TEST(MailMessage, DatesInUtc) {
    const struct {
        int64_t epoch_ms;
        const char* date;
    } cases[] = {
        {0, "Thu, 01 Jan 1970 00:00:00 +0000"},
        {kWhen, "Fri, 11 Dec 2026 10:05:00 +0000"},
        {1709251199999, "Thu, 29 Feb 2024 23:59:59 +0000"},
        {951868800000, "Wed, 01 Mar 2000 00:00:00 +0000"},
        {-86400000, "Thu, 01 Jan 1970 00:00:00 +0000"},
        {INT64_MAX, "Fri, 31 Dec 9999 23:59:59 +0000"},
    };
    for (const auto& c : cases) {
        const ParsedMail parsed = parse(build_mail(target(), "s", "t", c.epoch_ms, "h.test"));
        // field() keeps the space after the colon, hence the leading space here.
        EXPECT_EQ(field(parsed, "Date"), std::string(" ") + c.date) << c.epoch_ms;
    }
}

// A non-ASCII subject becomes encoded words that decode back to the exact UTF-8 bytes.
TEST(MailMessage, ChineseSubjectInEncodedWords) {
    const std::string subject = "【优惠券提醒】商品优惠券已失效";
    const ParsedMail parsed = parse(build_mail(target(), subject, "t", kWhen, "h.test"));
    const auto value = field(parsed, "Subject");
    ASSERT_TRUE(value);
    EXPECT_TRUE(value->starts_with(" =?UTF-8?B?")) << *value;
    EXPECT_EQ(decode_words(*value), subject);
}

// Covers all-Chinese, mixed, four-byte and long ASCII subjects, plus one that already looks like
// an encoded word. That last one must still be encoded, since a plain copy fails decode_words on
// its trailing text.
TEST(MailMessage, LongSubjectsSplitIntoShortWordsOnWholeCharacters) {
    std::string chinese;
    for (int i = 0; i < 40; ++i)
        chinese += "优惠券";
    const std::string mixed = "Item 12345: " + chinese + " ends";
    const std::string four_byte = "🎉🎉🎉🎉🎉🎉🎉🎉🎉🎉🎉🎉🎉🎉🎉🎉🎉🎉🎉🎉";
    const std::string ascii(120, 'x');
    const std::string looks_encoded = "=?UTF-8?B?5L2g?= plain";
    for (const std::string& subject : {chinese, mixed, four_byte, ascii, looks_encoded}) {
        SCOPED_TRACE(subject);
        const ParsedMail parsed = parse(build_mail(target(), subject, "t", kWhen, "h.test"));
        const auto value = field(parsed, "Subject");
        ASSERT_TRUE(value);
        size_t words = 0;
        EXPECT_EQ(decode_words(*value, &words), subject);
        // 39 bytes fit one word. After the 9 characters of "Subject: ", a 76-character line leaves
        // 67, minus 12 for =?UTF-8?B? and ?= leaves 55. That rounds down to 52 Base64 characters,
        // which hold 39 bytes, so a 40-byte subject needs a second word.
        EXPECT_EQ(words > 1, subject.size() > 39);
        // Every header line, not only the subject's, stays within 76 characters.
        for (const std::string& line : parsed.head)
            EXPECT_LE(line.size(), 76u) << line;
    }
}

// CR, LF, tab and DEL in the subject each become a space, so CRLF gives two spaces and no subject
// text can begin a line of the head.
TEST(MailMessage, LineBreaksInTheSubjectNeverStartAHeader) {
    const struct {
        const char* subject;
        const char* shown;  // what a reader decodes
    } cases[] = {
        {"Hi\r\nBcc: evil@example.com", "Hi  Bcc: evil@example.com"},
        {"Hi\nBcc: evil@example.com", "Hi Bcc: evil@example.com"},
        {"Hi\rBcc: evil@example.com", "Hi Bcc: evil@example.com"},
        {"优惠\r\n\r\nbody", "优惠    body"},
        {"tab\tand\x7f", "tab and "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.subject);
        const std::string mail = build_mail(target(), c.subject, "text", kWhen, "h.test");
        const ParsedMail parsed = parse(mail);
        ASSERT_EQ(parsed.head.size(), 8u) << mail;
        // No line of the message begins with the text that followed a line break in the subject.
        EXPECT_EQ(mail.find("\r\nBcc"), std::string::npos);
        const auto value = field(parsed, "Subject");
        ASSERT_TRUE(value);
        const std::string plain = value->substr(1);
        // An ASCII subject may stay plain and is read without its leading space; an encoded one is
        // decoded, and a failed decode compares as "?".
        EXPECT_EQ(value->starts_with(" =?") ? decode_words(*value).value_or("?") : plain, c.shown);
        // The body still holds the text, so the head ended where it should.
        EXPECT_EQ(decode_base64(parsed.body.substr(0, parsed.body.size() - 2)), "text");
    }
}

// build_mail returns an empty string instead of a message when there is no sender or no recipient,
// or when the sender or any recipient is not a plausible address. One bad recipient among good
// ones is enough.
TEST(MailMessage, AddressesThatCouldBreakTheMessageBuildNothing) {
    const struct {
        const char* name;
        const char* from;
        const char* to;
    } cases[] = {
        {"header in the sender", "a@x.com\r\nBcc: evil@example.com", "b@x.com"},
        {"bare LF in the sender", "a@x.com\nBcc: evil@example.com", "b@x.com"},
        {"header in the recipients", "a@x.com", "b@x.com\r\nBcc: evil@example.com"},
        {"end of data in the recipients", "a@x.com", "b@x.com\r\n.\r\nMAIL FROM:<e@x.com>"},
        {"angle brackets", "a@x.com", "b@x.com> NOTIFY=NEVER"},
        {"no sender", "", "b@x.com"},
        {"no recipient", "a@x.com", " , "},
        {"one bad among good", "a@x.com", "b@x.com, c@, d@x.com"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(build_mail(target(c.from, c.to), "s", "t", kWhen, "h.test"), "") << c.name;
}

// Recipients given with mixed separators appear in To in order, joined by comma and space. Folding
// must break only at a separator's space, so unfolding gives back exactly that list, and every
// head line stays within 78.
TEST(MailMessage, RecipientsFoldedIntoTheToField) {
    std::string to;
    std::vector<std::string> expected;
    for (int i = 0; i < 12; ++i) {
        expected.push_back("recipient" + std::to_string(i) + "@example.com");
        // Odd entries end with a full-width semicolon and even ones with comma and space; the
        // trailing separator yields no empty recipient.
        to += expected.back() + (i % 2 ? "；" : ", ");
    }
    const ParsedMail parsed = parse(build_mail(target("a@x.com", to), "s", "t", kWhen, "h.test"));
    const auto value = field(parsed, "To");
    ASSERT_TRUE(value);
    std::string joined;
    for (const std::string& address : expected)
        joined += (joined.empty() ? " " : ", ") + address;
    EXPECT_EQ(*value, joined);
    for (const std::string& line : parsed.head)
        EXPECT_LE(line.size(), 78u) << line;
}

// Every line ending, whether LF, CR or CRLF, is sent as CRLF before encoding; the mixed case turns
// CRLF, LF, CR, CRLF into four CRLFs.
TEST(MailMessage, BodyIsTheTextInBase64LinesWithCrlf) {
    std::string long_text;
    for (int i = 0; i < 30; ++i)
        long_text += "第" + std::to_string(i) + "行：优惠券余量 12%\n";
    const struct {
        const char* name;
        std::string text;
        std::string sent;  // the text as the reader gets it
    } cases[] = {
        {"LF", "券已失效\n商品：测试\n.\n", "券已失效\r\n商品：测试\r\n.\r\n"},
        {"CRLF", "a\r\nb", "a\r\nb"},
        {"CR", "a\rb\r", "a\r\nb\r\n"},
        {"mixed", "a\r\n\nb\r\r\n", "a\r\n\r\nb\r\n\r\n"},
        {"long", long_text,
         [&] {
             std::string s;
             for (char c : long_text)
                 s += c == '\n' ? std::string("\r\n") : std::string(1, c);
             return s;
         }()},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ParsedMail parsed = parse(build_mail(target(), "s", c.text, kWhen, "h.test"));
        const std::vector<std::string> lines = split_lines(parsed.body);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "");  // the body ends with CRLF, or is empty
        std::string joined;
        // The Base64 is cut into 76-character lines; only the last may be shorter, from 1 to 76
        // characters, and the lines are joined back before decoding.
        for (size_t i = 0; i + 1 < lines.size(); ++i) {
            if (i + 2 < lines.size()) {
                EXPECT_EQ(lines[i].size(), 76u) << i;
            } else {
                EXPECT_GE(lines[i].size(), 1u);
                EXPECT_LE(lines[i].size(), 76u);
            }
            joined += lines[i];
        }
        EXPECT_EQ(decode_base64(joined), c.sent);
    }
}

// The part after @ is the given host when it is a host name, and otherwise the sender's domain.
// Equal inputs give equal IDs, while a different text, time or recipient changes the ID, so its 16
// hex digits depend on the message rather than on chance.
TEST(MailMessage, MessageIdHostAndUniqueness) {
    const auto id = [](const MailTarget& t, const char* text, int64_t when, const char* host) {
        return field(parse(build_mail(t, "s", text, when, host)), "Message-ID").value_or("");
    };
    EXPECT_TRUE(id(target(), "t", kWhen, "mail.korvane.test").ends_with("@mail.korvane.test>"));
    // Not a host name: the sender's domain takes its place.
    EXPECT_TRUE(id(target(), "t", kWhen, "").ends_with("@example.com>"));
    EXPECT_TRUE(id(target(), "t", kWhen, "bad host\r\nBcc: x").ends_with("@example.com>"));
    EXPECT_EQ(id(target(), "t", kWhen, "h.test"), id(target(), "t", kWhen, "h.test"));
    EXPECT_NE(id(target(), "t", kWhen, "h.test"), id(target(), "u", kWhen, "h.test"));
    EXPECT_NE(id(target(), "t", kWhen, "h.test"), id(target(), "t", kWhen + 1, "h.test"));
    EXPECT_NE(id(target(), "t", kWhen, "h.test"),
              id(target("alerts@example.com", "other@example.com"), "t", kWhen, "h.test"));
}

}  // namespace
}  // namespace korvane
