// Fuzzes the JSON reader on arbitrary bytes. Properties: a failure is always one of the reader's
// own texts; an accepted value, written back as JSON and read again, gives the same tree; an
// overflowing number is reported exactly when the tree holds an infinity; the way the stream is
// cut into pieces, or a stream that fails part way, never changes what is read; and the reader,
// with its 16-byte scans and shortcuts, reads what the byte-at-a-time reference reads, whole, in
// pieces and from a failing stream, with the scans of every width the processor runs.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "failure_of.hpp"
#include "fuzz_checks.hpp"
#include "json/json_reader.hpp"
#include "json_plain_reader.hpp"
#include "json_text.hpp"

namespace {

using namespace menusql;
using namespace menusql::fuzz;

constexpr std::string_view kInjectedFailure = "read fuzz.json: Input/output error";

bool HoldsInfinity(const JsonDocument& doc) {
  for (JsonIndex at = 0; at != doc.tape.size(); ++at) {
    if (kindOf(doc, at) == JsonKind::Number && std::isinf(numberOf(doc, at))) return true;
  }
  return false;
}

std::string shown(const std::optional<std::string>& failure) { return failure.value_or("(value read)"); }

void requireSameRead(const Result<JsonRead>& read, const Result<JsonRead>& whole, std::string_view wholeText,
                     std::string_view property) {
  require(failureOf(read) == failureOf(whole), property, shown(failureOf(read)) + " | " + shown(failureOf(whole)));
  if (!read) return;
  const std::string& overflow = read.value().overflowNumber;
  require(overflow == whole.value().overflowNumber, property, overflow + " | " + whole.value().overflowNumber);
  require(testing::jsonText(read.value().document) == wholeText, property, wholeText);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const Result<JsonRead> whole = readJSON(bytes);
  const auto wholeSource = [rest = bytes](std::span<char> buffer) mutable -> Result<std::size_t> {
    const std::size_t n = std::min(buffer.size(), rest.size());
    std::memcpy(buffer.data(), rest.data(), n);
    rest.remove_prefix(n);
    return n;
  };

  std::string wholeText;
  if (!whole) {
    require(IsReaderFailure(whole.failure()), "a failure is one of the reader's texts", whole.failure());
  } else {
    const JsonDocument& doc = whole.value().document;
    const std::string& overflowNumber = whole.value().overflowNumber;
    require(!doc.tape.empty() && endOf(doc, 0) == doc.tape.size(), "the first value spans the whole tape");
    wholeText = testing::jsonText(doc);
    require(IsWellFormedUTF8(wholeText), "every decoded text is well-formed UTF-8", wholeText);

    const Result<JsonRead> again = readJSON(wholeText);
    require(static_cast<bool>(again), "a value written back reads again", shown(failureOf(again)) + " | " + wholeText);
    require(testing::jsonText(again.value().document) == wholeText, "a value written back reads as the same tree",
            wholeText);

    const bool overflow = !overflowNumber.empty();
    require(overflow == HoldsInfinity(doc), "an overflowing number is reported exactly when one is kept",
            overflowNumber);
    require(overflow == !again.value().overflowNumber.empty(), "written back, an overflow stays an overflow",
            wholeText);
    if (overflow) {
      require(IsJSONNumber(overflowNumber) && bytes.find(overflowNumber) != std::string_view::npos,
              "the overflowing number is reported as written", overflowNumber);
      require(std::isinf(std::strtod(overflowNumber.c_str(), nullptr)), "the reported number does overflow",
              overflowNumber);
    }
  }

  requireSameRead(testing::readJSONPlain(wholeSource), whole, wholeText, "the byte-at-a-time reader reads the same");

  // Leaving members out changes what is kept, never whether the value reads or what overflows.
  constexpr std::array<std::string_view, 2> kKept = {"a", "rulekey"};
  const Result<JsonRead> fewer = readJSON(bytes, widestJsonScan(), kKept);
  require(failureOf(fewer) == failureOf(whole), "a read that keeps fewer members fails the same",
          shown(failureOf(fewer)) + " | " + shown(failureOf(whole)));
  if (fewer && whole) {
    require(fewer.value().overflowNumber == whole.value().overflowNumber,
            "a read that keeps fewer members finds the same overflow", fewer.value().overflowNumber);
  }

  // The reader pulls the stream in pieces; no split may change the outcome, nor the width of the
  // scans, in memory or from a stream.
  const std::uint64_t seed = hashOf(bytes);
  const ChunkedSource split{bytes, seed | 1, std::nullopt, {}};
  const std::string fewerText = fewer ? testing::jsonText(fewer.value().document) : std::string();
  for (const JsonScan scan : runnableJsonScans()) {
    requireSameRead(readJSON(bytes, scan, kKept), fewer, fewerText, "every width of scan keeps the same members");
    requireSameRead(readJSON(bytes, scan), whole, wholeText, "every width of scan reads the same");
    requireSameRead(readJSON(wholeSource, scan), whole, wholeText, "every width of scan reads a stream the same");
    requireSameRead(readJSON(split, scan), whole, wholeText, "any split of the stream reads the same");
    requireSameRead(readJSON(split, scan, kKept), fewer, fewerText, "any split keeps the same members");
  }
  requireSameRead(testing::readJSONPlain(split), whole, wholeText,
                  "the byte-at-a-time reader reads any split the same");

  // A stream that fails part way either had already given all the reader needed, or its failure
  // is reported in its own words; the reference, pulling the same stream, comes to the same end.
  const ChunkedSource failing{bytes, (seed >> 7) | 1, static_cast<std::size_t>(seed % (size + 1)),
                              std::string(kInjectedFailure)};
  const Result<JsonRead> cut = readJSON(failing);
  if (failureOf(cut) != kInjectedFailure) {
    requireSameRead(cut, whole, wholeText, "a stream that fails after the value's end reads the same");
  }
  const Result<JsonRead> plainCut = testing::readJSONPlain(failing);
  require(failureOf(plainCut) == failureOf(cut), "the byte-at-a-time reader fails a failing stream the same",
          shown(failureOf(plainCut)) + " | " + shown(failureOf(cut)));
  if (cut) {
    require(testing::jsonText(plainCut.value().document) == testing::jsonText(cut.value().document),
            "the byte-at-a-time reader reads a failing stream the same", wholeText);
  }
  return 0;
}
