/*
 * Checks how a text sink splits, counts and delivers bytes, and how it behaves once a delivery
 * fails. Buffers of two or four bytes make a few letters enough to force deliveries, which the
 * callbacks record or count outside the sink. finish then hands on what is still held, or returns
 * the earlier failure.
 */
#include "base/text_sink.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace menusql {
namespace {

TEST(TextSink, DeliversEachFullBufferInOrderAndTheRestAtTheEnd) {
  std::vector<std::string> deliveries;
  char buffer[4];
  TextSink sink{.buffer = buffer, .deliver = [&deliveries](std::string_view bytes) -> Result<> {
                  // The view may point into the buffer, which later texts overwrite, so each
                  // delivery is copied into a string.
                  deliveries.emplace_back(bytes);
                  return Done{};
                }};
  put(sink, "ab");
  put(sink, "");
  put(sink, "cdefghij");  // fills the rest, one whole buffer, and starts the next
  put(sink, "k");
  EXPECT_EQ(deliveries, (std::vector<std::string>{"abcd", "efgh"}));
  EXPECT_TRUE(finish(sink));
  EXPECT_EQ(deliveries, (std::vector<std::string>{"abcd", "efgh", "ijk"}));
  EXPECT_EQ(sink.total, 11u);
}

TEST(TextSink, WithoutABufferOnlyCounts) {
  TextSink sink;
  put(sink, "abc");
  put(sink, std::string(1000, 'x'));
  EXPECT_EQ(sink.total, 1003u);
  EXPECT_TRUE(finish(sink));
}

TEST(TextSink, TakesNothingAfterAFailedDelivery) {
  int deliveries = 0;
  char buffer[2];
  TextSink sink{.buffer = buffer, .deliver = [&deliveries](std::string_view) -> Result<> {
                  ++deliveries;
                  return Failure{"write out/x.sql: No space left on device"};
                }};
  put(sink, "abcdef");
  put(sink, "ghijkl");
  // Six letters need several deliveries through two bytes of buffer; the first failure stops the
  // rest of that put as well as the whole next one.
  EXPECT_EQ(deliveries, 1);
  const Result<> finished = finish(sink);
  ASSERT_FALSE(finished);
  EXPECT_EQ(finished.failure(), "write out/x.sql: No space left on device");
  EXPECT_EQ(deliveries, 1);
}

TEST(TextSink, NeitherHoldsNorCountsShortTextsAfterAFailedDelivery) {
  int deliveries = 0;
  char buffer[4];
  TextSink sink{.buffer = buffer, .deliver = [&deliveries](std::string_view) -> Result<> {
                  ++deliveries;
                  return Failure{"write out/x.sql: File too large"};
                }};
  put(sink, "abcd");  // fills the buffer without handing it on
  put(sink, "e");     // hands it on, and the delivery fails
  ASSERT_FALSE(sink.delivered);
  // Taken after the failure, so the test does not depend on whether the failed put counted its own
  // byte.
  const std::uint64_t total = sink.total;
  for (const std::string_view text : {"f", "gh", ""}) put(sink, text);  // each would fit an empty buffer
  EXPECT_EQ(sink.total, total);
  EXPECT_EQ(sink.used, 0u);
  EXPECT_FALSE(finish(sink));
  EXPECT_EQ(deliveries, 1);
}

}  // namespace
}  // namespace menusql
