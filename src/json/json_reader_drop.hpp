// Leaving out the members that nobody reads (see readJSON's keptMembers), as a step of the reader
// of its own. The grammar reads every value and checks it as if it were kept, and tells this step
// where it stands: a member's key and colon are read, a value begins, a value is complete, a list
// or an object is closed. The step judges each member by its key, marks where the document ends
// before a value to be left out, and takes the document back there once that value is complete;
// within such a value, a plain text or literal is taken without entering the document at all.
// For the reader only.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "json/json_reader_state.hpp"
#include "json/json_value.hpp"

namespace menusql::reader {

// Whether a member's value is being left out, and so everything read until it is complete.
inline bool IsLeavingOut(const Reader& r) { return r.filter.leftOut.has_value(); }

// Judges the shared key just read, which is new, and records the verdict (MemberFilter::verdicts):
// whether its members are kept.
[[gnu::noinline]] inline bool judgeNewKey(Reader& r, std::uint64_t key) {
  const std::string_view text = sharedKeyText(r.doc, key);
  const std::span<const std::string_view> kept = r.filter.keptMembers;
  const bool isKept = kept.empty() || std::find(kept.begin(), kept.end(), text) != kept.end();
  r.filter.verdicts[key] = isKept ? KeyVerdict::Kept : KeyVerdict::Dropped;
  return isKept;
}

// Whether the value of the member whose key was just read is to be left out of the document.
inline bool IsDroppedMember(Reader& r) {
  const std::uint64_t key = r.memberKey >> kJsonKeyShift;
  // Key 0 (always kept): the key has an entry of its own, and the member stays with it. Within a
  // value that is left out, every member goes with it.
  const KeyVerdict verdict = r.filter.verdicts[key];
  if (verdict == KeyVerdict::Kept || IsLeavingOut(r)) return false;
  return verdict == KeyVerdict::Dropped || !judgeNewKey(r, key);
}

// Takes a text of a member to be left out, when it holds no escape and no control and is buffered
// whole, as nearly every such text is: it can hold no error, so it need not be read into the
// document. Takes nothing otherwise, and the grammar reads it.
template <class Scan>
bool skipPlainDroppedText(Reader& r, Cursor& in) {
  const char* const text = in.at + 1;
  const std::size_t buffered = unread(in) - 1;
  for (std::size_t at = 0; buffered - at >= Scan::kWidth; at += Scan::kWidth) {
    const std::size_t stop = Scan::textStop(text + at);
    if (stop == Scan::kWidth) continue;
    if (text[at + stop] != '"') return false;
    in.at += at + stop + 2;
    r.memberKey = 0;
    return true;
  }
  return false;
}

// The same for true, false or null, buffered whole.
inline bool skipDroppedLiteral(Reader& r, Cursor& in, std::string_view word) {
  if (!IsWholeLiteralNext(in, word)) return false;
  in.at += word.size();
  r.memberKey = 0;
  return true;
}

// Takes the value of a member to be left out when it is one of those above; gives false, having
// taken nothing, for any other.
template <class Scan>
bool skipPlainDroppedValue(Reader& r, Cursor& in, int c) {
  switch (c) {
    case '"': return skipPlainDroppedText<Scan>(r, in);
    case 't': return skipDroppedLiteral(r, in, "true");
    case 'f': return skipDroppedLiteral(r, in, "false");
    case 'n': return skipDroppedLiteral(r, in, "null");
    default: return false;
  }
}

// The value that begins at `c` is a member's to be left out, with `depth` lists and objects open
// around it: where the document ends before it.
[[gnu::noinline]] inline void markDroppedValue(Reader& r, int c, std::size_t depth) {
  const bool isContainer = c == '[' || c == '{';
  r.filter.leftOut = LeftOutValue{r.doc.tape.count, r.doc.texts.count,
                                  isContainer ? std::optional<std::size_t>(depth) : std::nullopt};
}

// The member's value just read leaves the document again.
[[gnu::noinline]] inline void dropValue(Reader& r) {
  truncateTape(r.doc, r.filter.leftOut->tapeCount);
  r.doc.texts.count = r.filter.leftOut->textCount;
  r.filter.leftOut.reset();
}

// The list or object just closed was a member's value to be left out: it leaves the document with
// everything in it, but for the texts of the keys first read inside it, which the key table names.
[[gnu::noinline]] inline void dropContainer(Reader& r) {
  dropValue(r);
  if (const std::size_t keys = sharedKeyCount(r.doc); keys > 1) {
    const std::string_view last = sharedKeyText(r.doc, keys - 1);
    const auto lastEnd = static_cast<std::size_t>(last.data() + last.size() - r.doc.texts.data());
    r.doc.texts.count = std::max(r.doc.texts.count, lastEnd);
  }
}

// The grammar has read a member's key and colon, and its value begins at `c`, with `depth` lists
// and objects open around it. Gives whether the member was to be left out and its value was plain,
// and so is taken whole: the object goes on after it. Otherwise the grammar reads the value, and a
// value to be left out leaves once it is complete (see valueComplete, containerClosed).
template <class Scan>
bool leaveOutMember(Reader& r, Cursor& in, int c, std::size_t depth) {
  if (!IsDroppedMember(r)) return false;
  if (skipPlainDroppedValue<Scan>(r, in, c)) return true;
  markDroppedValue(r, c, depth);
  return false;
}

// A value begins at `c`: gives whether it lies within a value left out and is a plain text or
// literal, and so is taken whole, without entering the document.
template <class Scan>
bool takeWithinLeftOut(Reader& r, Cursor& in, int c) {
  return IsLeavingOut(r) && skipPlainDroppedValue<Scan>(r, in, c);
}

// A value is complete: a member's value left out that is no list or object leaves the document.
inline void valueComplete(Reader& r) {
  if (IsLeavingOut(r) && !r.filter.leftOut->openAround) [[unlikely]]
    dropValue(r);
}

// A list or an object was closed, leaving `depth` open: a member's value left out leaves the
// document when it was that list or object.
inline void containerClosed(Reader& r, std::size_t depth) {
  if (IsLeavingOut(r) && r.filter.leftOut->openAround == depth) [[unlikely]]
    dropContainer(r);
}

}  // namespace menusql::reader
