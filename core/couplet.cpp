#include "core/couplet.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace lumora {

namespace {

// Reads UTF-8 one scalar at a time; each maximal ill-formed subsequence
// becomes one U+FFFD, as ICU's own conversions do.
class Scalars {
public:
    explicit Scalars(std::string_view text)
        : bytes_(reinterpret_cast<const uint8_t*>(text.data())), length_(static_cast<int64_t>(text.size()))
    {
    }

    bool next(UChar32& c)
    {
        if (index_ >= length_) return false;
        U8_NEXT_OR_FFFD(bytes_, index_, length_, c);
        return true;
    }

private:
    const uint8_t* bytes_;
    int64_t index_ = 0;
    int64_t length_;
};

// What the ends of a line lose: Unicode category Z, U+000A … U+000D and U+0085.
bool isBlank(UChar32 c)
{
    if ((c >= 0x0A && c <= 0x0D) || c == 0x85) return true;
    const auto type = u_charType(c);
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

bool isControl(UChar32 c)
{
    const auto type = u_charType(c);
    return type == U_CONTROL_CHAR || type == U_FORMAT_CHAR;
}

// A format character that binds to the character before it: the zero-width
// joiner of emoji sequences (family, profession), the tags of subdivision
// flags, the non-joiner of Persian and Indic writing.
bool isJoiner(UChar32 c)
{
    const auto kind = u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK);
    return u_charType(c) == U_FORMAT_CHAR && (kind == U_GCB_EXTEND || kind == U_GCB_ZWJ);
}

// The scalars of a line with controls turned into spaces and the leading
// blanks dropped, produced on demand so a long line is read only as far as needed.
class Line {
public:
    explicit Line(std::string_view text) : scalars_(text) {}

    bool next(UChar32& c)
    {
        while (scalars_.next(c)) {
            // Joiners stay inside the character they join; anywhere else they
            // are invisible controls like the rest.
            if (isControl(c) && !(isJoiner(c) && afterVisible_)) c = u' ';
            afterVisible_ = !isBlank(c);
            if (!started_ && !afterVisible_) continue;
            started_ = true;
            return true;
        }
        return false;
    }

private:
    Scalars scalars_;
    bool started_ = false;
    bool afterVisible_ = false;
};

std::unique_ptr<icu::BreakIterator> characterBreaks()
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) return nullptr;
    return breaks;
}

void trimEnd(icu::UnicodeString& text)
{
    int32_t end = text.length();
    while (end > 0) {
        const int32_t before = text.moveIndex32(end, -1);
        if (!isBlank(text.char32At(before))) break;
        end = before;
    }
    text.truncate(end);
}

// The first Couplet::maximum characters of what `scalars` produces, read
// only as far as needed: a character is a grapheme cluster, and one of more
// than Couplet::longestCharacter scalars is cut there and ends the line.
template <typename Source>
icu::UnicodeString firstCharacters(Source& scalars)
{
    constexpr int maximum = Couplet::maximum;
    constexpr int longest = Couplet::longestCharacter;
    auto breaks = characterBreaks();
    icu::UnicodeString text;
    bool exhausted = false;
    int32_t wanted = 4 * maximum;  // UTF-16 units read before the first look; doubled as needed
    for (;;) {
        UChar32 c;
        while (!exhausted && text.length() < wanted) {
            if (scalars.next(c)) text.append(c);
            else exhausted = true;
        }
        if (!breaks) break;  // no segmentation data: keep what was read
        breaks->setText(text);
        int count = 0;
        int32_t end = breaks->first();
        bool overlong = false;
        while (count < maximum) {
            const int32_t boundary = breaks->next();
            if (boundary == icu::BreakIterator::DONE) break;
            // Cut inside a cluster, the kept part could join whatever followed
            // it, so an overlong cluster is the last one kept. It only grows
            // with more text, so the cut is final.
            if (text.countChar32(end, boundary - end) > longest) {
                end = text.moveIndex32(end, longest);
                overlong = true;
                break;
            }
            end = boundary;
            ++count;
        }
        // A boundary with text after it is final: later text cannot move it.
        if (overlong || (count == maximum && (end < text.length() || exhausted))) {
            text.truncate(end);
            break;
        }
        if (exhausted) break;
        wanted = wanted > INT32_MAX / 2 ? INT32_MAX : 2 * wanted;
    }
    return text;
}

std::string utf8(const icu::UnicodeString& text)
{
    std::string result;
    text.toUTF8String(result);
    return result;
}

}  // namespace

std::string Couplet::clean(std::string_view line)
{
    Line scalars(line);
    icu::UnicodeString text = firstCharacters(scalars);
    // Also after the cut, so a cleaned line never ends in a blank and
    // cleaning it again changes nothing.
    trimEnd(text);
    return utf8(text);
}

std::string Couplet::cut(std::string_view line)
{
    Scalars scalars(line);
    return utf8(firstCharacters(scalars));
}

std::optional<Couplet> Couplet::make(std::string_view right, std::string_view left)
{
    Couplet couplet{clean(right), clean(left)};
    if (couplet.right.empty() || couplet.left.empty()) return std::nullopt;
    return couplet;
}

bool Couplet::upright(std::string_view line)
{
    Scalars scalars(line);
    UChar32 c;
    while (scalars.next(c)) {
        // CJK Unified Ideographs, Extension A and what lies between; the supplementary ideographs.
        if ((c >= 0x3400 && c <= 0x9FFF) || c >= 0x20000) return true;
    }
    return false;
}

std::vector<Rect> Couplet::frames(Size in)
{
    const double w = in.width;
    const double h = in.height;
    if (!std::isfinite(w) || !std::isfinite(h)) return {};
    const double top = std::min(0.2 * h, 120.0);
    const double scrollWidth = std::clamp(0.05 * w, 38.0, 72.0);
    const double scrollHeight = std::clamp(h - top - 32, 0.0, 640.0);
    if (scrollHeight < 150 || w < 240) return {};
    // At least `top` below the top edge, centred in the space below with 24 points kept free.
    const double y = top + std::max(h - top - scrollHeight - 24, 0.0) / 2;
    return {Rect{12, y, scrollWidth, scrollHeight}, Rect{w - scrollWidth - 12, y, scrollWidth, scrollHeight}};
}

std::vector<std::string> graphemes(std::string_view text)
{
    icu::UnicodeString unicode;
    Scalars scalars(text);
    UChar32 c;
    while (scalars.next(c)) unicode.append(c);

    std::vector<std::string> list;
    auto breaks = characterBreaks();
    if (!breaks) {
        std::string whole;
        if (!unicode.isEmpty()) list.push_back(unicode.toUTF8String(whole));
        return list;
    }
    breaks->setText(unicode);
    int32_t start = breaks->first();
    for (int32_t end = breaks->next(); end != icu::BreakIterator::DONE; start = end, end = breaks->next()) {
        std::string piece;
        unicode.tempSubStringBetween(start, end).toUTF8String(piece);
        list.push_back(std::move(piece));
    }
    return list;
}

}  // namespace lumora
