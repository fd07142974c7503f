/*
 * These tests drive RegexObject through one Search call and then read its results by 1-based
 * number with MatchCount, MatchText, SubmatchText and SubmatchCount, or rewrite the subject with
 * Replace. Subjects are GBK bytes, built with gbk() where they hold Chinese text. Search returns
 * false only for a pattern that will not compile, and a failed Search leaves every result empty.
 * The optional arguments after the subject set case matching, multiline anchors and whether every
 * match or only the first is collected. Each case builds a fresh object so that no earlier results
 * carry over.
 */
#include "text/regex_object.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/code_page.h"
#include "text/text_patterns.h"

namespace korvane {
namespace {

// Matches are numbered from 1 to MatchCount, so the loop starts at 1; a number of 0 would give
// empty text.
std::vector<Text> all_matches(const RegexObject& re) {
    std::vector<Text> out;
    for (int i = 1; i <= re.MatchCount(); ++i)
        out.push_back(re.MatchText(i));
    return out;
}

TEST(RegexObjectLinks, FindsLinksInPromotionText) {
    struct Case {
        const char* name;
        Text subject;
        std::vector<Text> links;
    };
    const Case cases[] = {
        {"two links on separate lines",
         gbk("领券 http://a.com/x?id=1&b=2\r\n下单 https://b.cn/item.htm?id=9#top"),
         {"http://a.com/x?id=1&b=2", "https://b.cn/item.htm?id=9#top"}},
        {"ends before chinese",
         gbk("http://a.com/item?id=12领券拍下"),
         {"http://a.com/item?id=12"}},
        // B0 61 is one character whose second byte is an ASCII letter.
        {"ends before a character with a letter byte",
         "http://a.com/x\xB0\x61\xB0\x61",
         {"http://a.com/x"}},
        {"trailing slash dropped", "see http://a.com/x/ now", {"http://a.com/x"}},
        {"trailing dot dropped", gbk("http://a.com/p.htm。"), {"http://a.com/p.htm"}},
        {"trailing dot before chinese", gbk("https://a.cn.好"), {"https://a.cn"}},
        {"capital scheme", "HTTPS://S.CLICK.COM/AbC", {"HTTPS://S.CLICK.COM/AbC"}},
        {"percent escapes", "http://a.com/?q=%E6%9C%88", {"http://a.com/?q=%E6%9C%88"}},
        {"no link", gbk("今日特价 www.a.com"), {}},
        {"empty subject", "", {}},
    };
    for (const Case& c : cases) {
        RegexObject re;
        // Search is true even for "no link" and the empty subject, because true only means the
        // pattern was accepted; those cases expect zero matches.
        ASSERT_TRUE(re.Search(kLinkPattern, c.subject)) << c.name;
        EXPECT_EQ(all_matches(re), c.links) << c.name;
    }
}

TEST(RegexObjectLinks, MatchCaseOption) {
    RegexObject re;
    // A true third argument makes case count, so the upper-case scheme is skipped and only the
    // second link is found.
    ASSERT_TRUE(re.Search(kLinkPattern, "HTTP://A.COM http://b.com", true));
    EXPECT_EQ(all_matches(re), std::vector<Text>{"http://b.com"});
}

TEST(RegexObjectBlankLines, ReplaceRemovesBlankLines) {
    const struct {
        const char* name;
        Text subject;
        Text expected;
    } cases[] = {
        {"one empty line", "a\r\n\r\nb", "a\r\nb"},
        {"spaces and tabs", "a\r\n  \t \r\nb", "a\r\nb"},
        {"several blank lines", "a\r\n\r\n \r\n\t\r\nb", "a\r\nb"},
        {"no blank line", "a\r\nb\r\n", "a\r\nb\r\n"},
        // A full-width space is not white space to the pattern.
        {"full-width space stays", gbk("a\r\n　\r\nb"), gbk("a\r\n　\r\nb")},
        {"chinese lines", gbk("标题\r\n\r\n券后价"), gbk("标题\r\n券后价")},
    };
    for (const auto& c : cases) {
        RegexObject re;
        ASSERT_TRUE(re.Search(kBlankLinesPattern, c.subject)) << c.name;
        // Replacing each match with nothing deletes a blank line together with its line break, so
        // "a\r\n\r\nb" becomes "a\r\nb" and one CRLF stays between the text lines.
        EXPECT_EQ(re.Replace(""), c.expected) << c.name;
    }
}

TEST(RegexObjectCharset, ReadsDeclaredCharset) {
    const struct {
        const char* name;
        Text page;
        int match_count;
        Text charset;
    } cases[] = {
        {"http-equiv",
         "<html><head><title>x</title>\r\n<meta http-equiv=\"Content-Type\" "
         "content=\"text/html; charset=gbk\">",
         1, "gbk"},
        {"html5", "<head><meta charset=\"utf-8\"><meta name=x>", 1, "utf-8"},
        {"upper case", "<META HTTP-EQUIV=x CONTENT=\"text/html; CHARSET=GB2312\">", 1, "GB2312"},
        {"no meta charset", "<html><head><meta name=\"x\"></head>", 0, ""},
        {"no tag at all", gbk("纯文本"), 0, ""},
    };
    for (const auto& c : cases) {
        RegexObject re;
        ASSERT_TRUE(re.Search(kMetaCharsetPattern, c.page)) << c.name;
        EXPECT_EQ(re.MatchCount(), c.match_count) << c.name;
        // Group 1 of match 1 holds the charset value with its original case. With no match this is
        // empty text rather than a failure.
        EXPECT_EQ(re.SubmatchText(1, 1), c.charset) << c.name;
        // With one match the pattern's single group is counted; with no match the count is 0.
        EXPECT_EQ(re.SubmatchCount(), c.match_count == 0 ? 0 : 1) << c.name;
    }
}

TEST(RegexObjectAccess, NumbersOutsideTheCollectionGiveEmptyText) {
    RegexObject re;
    ASSERT_TRUE(re.Search("(\\d)(x)?", "1 2"));
    ASSERT_EQ(re.MatchCount(), 2);
    EXPECT_EQ(re.MatchText(1), "1");
    EXPECT_EQ(re.MatchText(2), "2");
    EXPECT_EQ(re.SubmatchCount(), 2);
    const struct {
        int i;
        int j;
    } outside[] = {{0, 1}, {3, 1}, {-1, 1}, {1, 0}, {1, 3}, {1, -1}};
    for (const auto& o : outside) {
        EXPECT_EQ(re.SubmatchText(o.i, o.j), "") << o.i << "," << o.j;
    }
    EXPECT_EQ(re.MatchText(0), "");
    EXPECT_EQ(re.MatchText(3), "");
    // Match 2's first group is "2", while its optional "(x)" group did not take part.
    EXPECT_EQ(re.SubmatchText(2, 1), "2");
    // A group that took no part.
    EXPECT_EQ(re.SubmatchText(2, 2), "");
}

TEST(RegexObjectFailure, BadPatternOrNoSearchGivesEmptyResults) {
    RegexObject fresh;
    EXPECT_EQ(fresh.Pattern(), "");
    EXPECT_EQ(fresh.MatchCount(), 0);
    // Replace on an object that never searched gives empty text, not the subject.
    EXPECT_EQ(fresh.Replace("x"), "");
    EXPECT_EQ(fresh.MatchText(1), "");

    for (const char* bad : {"(", "[a", "a{2,1}", "(?<"}) {
        RegexObject re;
        EXPECT_FALSE(re.Search(bad, "a(b[c")) << bad;
        // Pattern keeps the rejected pattern string, even though no results exist.
        EXPECT_EQ(re.Pattern(), bad);
        EXPECT_EQ(re.MatchCount(), 0) << bad;
        EXPECT_EQ(re.SubmatchCount(), 0) << bad;
        EXPECT_EQ(re.MatchText(1), "") << bad;
        EXPECT_EQ(re.SubmatchText(1, 1), "") << bad;
        // After a failed Search, Replace gives empty text rather than the unchanged subject.
        EXPECT_EQ(re.Replace("x"), "") << bad;
    }
}

TEST(RegexObjectFailure, LaterSearchReplacesEarlierResults) {
    RegexObject re;
    ASSERT_TRUE(re.Search("a", "aaa"));
    EXPECT_FALSE(re.Search("(", "aaa"));
    // The failed second Search drops the three matches of the first.
    EXPECT_EQ(re.MatchCount(), 0);
    EXPECT_EQ(re.Replace("b"), "");
}

// The single match is "bob@home", with group 1 "bob" and group 2 "home". For "<$`>", the text
// before the match is "mail ", giving "mail <mail > now". A reference to a group that does not
// exist, a $ before a non-digit, and a $ at the end stay as literal text.
TEST(RegexObjectReplace, ExpandsDollarReferences) {
    const struct {
        const char* replacement;
        const char* expected;
    } cases[] = {
        {"$2 at $1", "mail home at bob now"},
        {"[$&]", "mail [bob@home] now"},
        {"$$", "mail $ now"},
        {"<$`>", "mail <mail > now"},
        {"<$'>", "mail < now> now"},
        {"$02", "mail home now"},
        // Only two groups: $10 is group 1 followed by a zero.
        {"$10", "mail bob0 now"},
        {"$3", "mail $3 now"},
        {"$0", "mail $0 now"},
        {"$x", "mail $x now"},
        {"end$", "mail end$ now"},
        {"", "mail  now"},
    };
    for (const auto& c : cases) {
        RegexObject re;
        ASSERT_TRUE(re.Search("(\\w+)@(\\w+)", "mail bob@home now"));
        EXPECT_EQ(re.Replace(c.replacement), c.expected) << c.replacement;
    }
}

TEST(RegexObjectReplace, GlobalAndChineseText) {
    RegexObject re;
    ASSERT_TRUE(re.Search(gbk("月销(\\d+)笔"), gbk("月销12笔,月销345笔")));
    EXPECT_EQ(re.MatchCount(), 2);
    // Match 2's group 1 is "345"; Replace below rewrites every match, not only the first.
    EXPECT_EQ(re.SubmatchText(2, 1), "345");
    EXPECT_EQ(re.Replace(gbk("[$1件]")), gbk("[12件],[345件]"));

    RegexObject first_only;
    // A false fifth argument collects only the first match, so Replace changes only the first "a"
    // in "banana".
    ASSERT_TRUE(first_only.Search("a", "banana", false, true, false));
    EXPECT_EQ(first_only.MatchCount(), 1);
    EXPECT_EQ(first_only.Replace("o"), "bonana");

    RegexObject unset;
    ASSERT_TRUE(unset.Search("(a)|(b)", "b"));
    // "b" matches the second alternative, so $1 refers to a group that did not take part and
    // expands to nothing.
    EXPECT_EQ(unset.Replace("[$1|$2]"), "[|b]");
}

// \w and \s cover only ASCII characters, and a dot consumes a whole two-byte character. With case
// matching off, "abc" finds both "ABC" and "aBc".
TEST(RegexObjectSyntax, AsciiClassesCaseAndLines) {
    const struct {
        const char* name;
        const char* pattern;
        Text subject;
        bool multiline;
        std::vector<Text> matches;
    } cases[] = {
        {"word excludes chinese", "\\w+", gbk("ab月cd"), true, {"ab", "cd"}},
        {"space excludes full-width space", "\\S+", gbk("a　b c"), true, {gbk("a　b"), "c"}},
        {"dot takes a whole character", "a.b", gbk("a月b"), true, {gbk("a月b")}},
        {"caseless", "abc", "ABC aBc", true, {"ABC", "aBc"}},
        {"multiline anchors", "^\\w", "a\nb", true, {"a", "b"}},
        {"single line anchors", "^\\w", "a\nb", false, {"a"}},
        {"dot stops at line feed only", "a.b", "a\rb a\nb", true, {"a\rb"}},
        {"unicode escape", "\\u6708", gbk("月"), true, {gbk("月")}},
        {"lazy quantifier", "<.+?>", "<a><b>", true, {"<a>", "<b>"}},
    };
    for (const auto& c : cases) {
        RegexObject re;
        // The fourth argument turns multiline anchors on or off; the "single line anchors" case
        // shows that ^ then matches only at the start of the subject.
        ASSERT_TRUE(re.Search(c.pattern, c.subject, false, c.multiline)) << c.name;
        EXPECT_EQ(all_matches(re), c.matches) << c.name;
    }
}

// After an empty match the search moves on one character and also tries once at the end. For "b*"
// on "abb" this gives an empty match at 0, "bb" at 1, and an empty match at the end: 3 matches,
// "-a--". The two-byte character in "月a" counts as one step, giving 3 matches, not 4.
TEST(RegexObjectEmptyMatches, AdvanceOneCharacterAndEnd) {
    const struct {
        const char* pattern;
        Text subject;
        int count;
        Text replaced;
    } cases[] = {
        {"x*", "abc", 4, "-a-b-c-"},
        {"b*", "abb", 3, "-a--"},
        {"", gbk("月a"), 3, gbk("-月-a-")},
        {"", "", 1, "-"},
    };
    for (const auto& c : cases) {
        RegexObject re;
        ASSERT_TRUE(re.Search(c.pattern, c.subject)) << c.pattern;
        EXPECT_EQ(re.MatchCount(), c.count) << c.pattern;
        EXPECT_EQ(re.Replace("-"), c.replaced) << c.pattern;
    }
}

TEST(RegexObjectCopy, CopySharesResultsAndSearchesOnItsOwn) {
    RegexObject original;
    ASSERT_TRUE(original.Search("\\d", "1a2"));
    // The copy starts with the original's pattern and results.
    RegexObject copy = original;
    EXPECT_EQ(copy.MatchCount(), 2);
    EXPECT_EQ(copy.Pattern(), "\\d");
    EXPECT_EQ(copy.Replace("#"), "#a#");
    ASSERT_TRUE(copy.Search("a", "aaa"));
    EXPECT_EQ(copy.MatchCount(), 3);
    // The copy's new Search leaves the original's results untouched.
    EXPECT_EQ(original.MatchCount(), 2);
    EXPECT_EQ(original.MatchText(2), "2");
}

TEST(RegexObjectLarge, FindAllOverTwoMegabytes) {
    const Text block = gbk("【券后价】19.9元 领券地址 http://s.click.com/t?e=abc123 好评如潮\r\n");
    Text subject;
    int links = 0;
    // Whole blocks are added until the subject reaches 2 MiB, and each block holds exactly one
    // link, so links counts the expected matches.
    while (subject.size() < 2 * 1024 * 1024) {
        subject += block;
        ++links;
    }
    // A single run of word characters far longer than a backtracking engine survives.
    subject += "https://a.com/" + std::string(100000, 'x');
    ++links;
    RegexObject re;
    ASSERT_TRUE(re.Search(kLinkPattern, subject));
    ASSERT_EQ(re.MatchCount(), links);
    EXPECT_EQ(re.MatchText(1), "http://s.click.com/t?e=abc123");
    EXPECT_EQ(re.MatchText(links).size(), 14u + 100000u);
}

}  // namespace
}  // namespace korvane
