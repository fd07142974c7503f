// CSV fields and records: quoted only when they must be, formulas kept as text.
#include "text/csv.h"

#include <gtest/gtest.h>

#include <string>

namespace korvane {
namespace {

TEST(Csv, FieldsAreQuotedOnlyWhenTheyMustBe) {
    const struct {
        const char* field;
        const char* encoded;
    } cases[] = {
        {"", ""},
        {"plain", "plain"},
        {" spaced ", " spaced "},
        {"纯棉短袖", "纯棉短袖"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"\"", "\"\"\"\""},
        {"line\nbreak", "\"line\nbreak\""},
        {"cr\rhere", "\"cr\rhere\""},
        {"crlf\r\n", "\"crlf\r\n\""},
        // What a spreadsheet would run as a formula is marked as text.
        {"=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
        {"+cmd", "'+cmd"},
        {"-2+3+cmd|' /C calc'!A0", "'-2+3+cmd|' /C calc'!A0"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\t=1", "'\t=1"},
        {"\r=1", "\"'\r=1\""},
        {"=a,b", "\"'=a,b\""},
        {"-", "'-"},
        {"-5-", "'-5-"},
        {"-.5", "'-.5"},
        {"+1e3", "'+1e3"},
        // Plain numbers, and the same characters later in the text, are not formulas.
        {"-5", "-5"},
        {"+2.5", "+2.5"},
        {"-0.75", "-0.75"},
        {"a=b", "a=b"},
        {" =1", " =1"},
        {"纯棉=1", "纯棉=1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        std::string out = "x";
        csv_append_field(out, c.field);
        EXPECT_EQ(out, std::string("x") + c.encoded);
    }
}

TEST(Csv, RecordsAreSeparatedByCommasAndEndInCrlf) {
    std::string out;
    csv_append_record(out, {"a", "", "b,c"});
    CsvRecord(out).field("").field("d").end();
    csv_append_record(out, {""});
    EXPECT_EQ(out, "a,,\"b,c\"\r\n,d\r\n\r\n");
}

}  // namespace
}  // namespace korvane
