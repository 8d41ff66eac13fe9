// The JSON reader against JSONTestSuite's parsing cases: every y_ file is accepted, every n_ file
// refused (unless its fault lies where the reader never looks), and what each i_ file gives is
// recorded below, so that a change of behaviour shows up as a failing test.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_reader.hpp"

namespace menusql {
namespace {

namespace fs = std::filesystem;

// The build names the suite's test_parsing folder, or none where the suite was not found; then
// each test is skipped, which the test command reports at its end.
constexpr std::string_view kSuiteFolder = MENUSQL_JSONTESTSUITE_PARSING;

// The reader takes only the first value and stops at its end, so a fault after a complete first
// value is never seen. These n_ files have no other fault; each must read without failure.
const std::map<std::string, std::string_view, std::less<>> kFaultAfterFirstValue = {
    {"n_array_comma_after_close.json", "a comma after the closed list"},
    {"n_array_extra_close.json", "a second closing bracket after the list"},
    {"n_multidigit_number_then_00.json", "a NUL byte ends the number 123"},
    {"n_object_trailing_comment.json", "a comment after the closed object"},
    {"n_object_trailing_comment_open.json", "an unclosed comment after the closed object"},
    {"n_object_trailing_comment_slash_open.json", "a line comment after the closed object"},
    {"n_object_trailing_comment_slash_open_incomplete.json", "a slash after the closed object"},
    {"n_object_with_trailing_garbage.json", "a # after the closed object"},
    {"n_string_with_trailing_garbage.json", "an x after the closed text"},
    {"n_structure_array_trailing_garbage.json", "an x after the closed list"},
    {"n_structure_array_with_extra_array_close.json", "a second closing bracket after the list"},
    {"n_structure_close_unopened_array.json", "a closing bracket ends the number 1"},
    {"n_structure_double_array.json", "a second list after the first"},
    {"n_structure_number_with_trailing_garbage.json", "an @ ends the number 2"},
    {"n_structure_object_followed_by_closing_object.json", "a second closing brace after the object"},
    {"n_structure_object_with_trailing_garbage.json", "a text after the closed object"},
    {"n_structure_trailing_#.json", "a # after the closed object"},
};

// What each i_ file gives: the failure text, "ok", or "overflow " and the number beyond the range
// of a double. Underflow and integers too long for 64 bits read as doubles; ill-formed UTF-8 and
// lone surrogates become U+FFFD; UTF-16 and a byte-order mark are no JSON text this reader takes.
const std::map<std::string, std::string, std::less<>> kImplementationDefined = {
    {"i_number_double_huge_neg_exp.json", "ok"},
    {"i_number_huge_exp.json",
     "overflow 0.4e006699999999999999999999999999999999999999999999999999999999999999999999999999999999999"
     "99999999999999999999999999999999969999999006"},
    {"i_number_neg_int_huge_exp.json", "overflow -1e+9999"},
    {"i_number_pos_double_huge_exp.json", "overflow 1.5e+9999"},
    {"i_number_real_neg_overflow.json", "overflow -123123e100000"},
    {"i_number_real_pos_overflow.json", "overflow 123123e100000"},
    {"i_number_real_underflow.json", "ok"},
    {"i_number_too_big_neg_int.json", "ok"},
    {"i_number_too_big_pos_int.json", "ok"},
    {"i_number_very_big_negative_int.json", "ok"},
    {"i_object_key_lone_2nd_surrogate.json", "ok"},
    {"i_string_1st_surrogate_but_2nd_missing.json", "ok"},
    {"i_string_1st_valid_surrogate_2nd_invalid.json", "ok"},
    {"i_string_UTF-16LE_with_BOM.json", "invalid character 'ÿ' looking for beginning of value"},
    {"i_string_UTF-8_invalid_sequence.json", "ok"},
    {"i_string_UTF8_surrogate_U+D800.json", "ok"},
    {"i_string_incomplete_surrogate_and_escape_valid.json", "ok"},
    {"i_string_incomplete_surrogate_pair.json", "ok"},
    {"i_string_incomplete_surrogates_escape_valid.json", "ok"},
    {"i_string_invalid_lonely_surrogate.json", "ok"},
    {"i_string_invalid_surrogate.json", "ok"},
    {"i_string_invalid_utf-8.json", "ok"},
    {"i_string_inverted_surrogates_U+1D11E.json", "ok"},
    {"i_string_iso_latin_1.json", "ok"},
    {"i_string_lone_second_surrogate.json", "ok"},
    {"i_string_lone_utf8_continuation_byte.json", "ok"},
    {"i_string_not_in_unicode_range.json", "ok"},
    {"i_string_overlong_sequence_2_bytes.json", "ok"},
    {"i_string_overlong_sequence_6_bytes.json", "ok"},
    {"i_string_overlong_sequence_6_bytes_null.json", "ok"},
    {"i_string_truncated-utf-8.json", "ok"},
    {"i_string_utf16BE_no_BOM.json", "invalid character '\\x00' looking for beginning of value"},
    {"i_string_utf16LE_no_BOM.json", "invalid character '\\x00' looking for beginning of value"},
    {"i_structure_500_nested_arrays.json", "ok"},
    {"i_structure_UTF-8_BOM_empty_object.json", "invalid character 'ï' looking for beginning of value"},
};

struct SuiteFile {
  std::string name;
  std::string bytes;
};

// The suite's files whose names begin with the prefix, in name order.
std::vector<SuiteFile> suiteFiles(std::string_view prefix) {
  std::vector<SuiteFile> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(kSuiteFolder)) {
    std::string name = entry.path().filename().string();
    if (!name.starts_with(prefix) || !name.ends_with(".json")) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    files.push_back({std::move(name), std::string(std::istreambuf_iterator<char>(in), {})});
  }
  std::ranges::sort(files, {}, &SuiteFile::name);
  return files;
}

std::string outcomeOf(const Result<JsonRead>& read) {
  if (!read) return read.failure();
  if (!read.value().overflowNumber.empty()) return "overflow " + read.value().overflowNumber;
  return "ok";
}

class JSONTestSuite : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kSuiteFolder.empty()) {
      GTEST_SKIP() << "JSONTestSuite is absent: set MENUSQL_JSONTESTSUITE_DIR to its root folder, or place it "
                      "at ../shared/conformance/JSONTestSuite, and configure again.";
    }
    ASSERT_TRUE(fs::is_directory(kSuiteFolder)) << "JSONTestSuite's test_parsing folder is gone: " << kSuiteFolder;
  }
};

// The count that a skip reports, kept true: it is that of the version whose outcomes are recorded.
TEST_F(JSONTestSuite, HoldsAsManyCasesAsASkipReports) {
  const auto cases = std::distance(fs::directory_iterator(kSuiteFolder), fs::directory_iterator());
  EXPECT_EQ(cases, MENUSQL_JSONTESTSUITE_CASES) << "another version of JSONTestSuite in " << kSuiteFolder;
}

TEST_F(JSONTestSuite, AcceptsEveryYFile) {
  const std::vector<SuiteFile> files = suiteFiles("y_");
  ASSERT_FALSE(files.empty());
  for (const SuiteFile& file : files) {
    const Result<JsonRead> read = readJSON(file.bytes);
    EXPECT_TRUE(read) << file.name << ": " << read.failure();
  }
}

TEST_F(JSONTestSuite, RefusesEveryNFileWithAFaultInItsFirstValue) {
  const std::vector<SuiteFile> files = suiteFiles("n_");
  ASSERT_FALSE(files.empty());
  std::size_t listed = 0;
  for (const SuiteFile& file : files) {
    const Result<JsonRead> read = readJSON(file.bytes);
    if (const auto after = kFaultAfterFirstValue.find(file.name); after != kFaultAfterFirstValue.end()) {
      ++listed;
      EXPECT_EQ(outcomeOf(read), "ok") << file.name << ": " << after->second;
    } else {
      EXPECT_FALSE(read) << file.name << " is read without failure";
    }
  }
  EXPECT_EQ(listed, kFaultAfterFirstValue.size()) << "a file listed as faulty after its first value is missing";
}

TEST_F(JSONTestSuite, GivesTheRecordedOutcomeForEveryIFile) {
  std::vector<std::string> names;
  for (const SuiteFile& file : suiteFiles("i_")) {
    names.push_back(file.name);
    const auto recorded = kImplementationDefined.find(file.name);
    if (recorded == kImplementationDefined.end()) {
      ADD_FAILURE() << file.name << " has no recorded outcome; it gives: " << outcomeOf(readJSON(file.bytes));
      continue;
    }
    EXPECT_EQ(outcomeOf(readJSON(file.bytes)), recorded->second) << file.name;
  }
  EXPECT_EQ(names.size(), kImplementationDefined.size()) << "a file with a recorded outcome is missing";
}

}  // namespace
}  // namespace menusql
