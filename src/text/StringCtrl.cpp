// Cutting, splitting, entities, escapes, the clipboard hook, the random query value and the
// codecs for scrambled fixed texts. See StringCtrl.h for the contracts.
#include "text/StringCtrl.h"

#include <cstdio>
#include <ctime>
#include <random>

namespace {

template <class S> S MidImpl(S& src, const S& start, const S& end, int flags)
{
    S result;
    S work = src;
    // Searches a copy, so the source is only changed at the end and only when MID_CONSUME is set;
    // with an empty start marker the search hits position 0 and nothing is cut.
    const auto p = work.find(start);
    if (p == S::npos)
        return result; // source untouched even with MID_CONSUME
    work.erase(0, p + start.size());
    // The whole rest is taken first and then replaced if an end marker follows, so MID_TO_END only
    // matters when the end marker is missing. Without the flag, a found start with no end still
    // gives "".
    if (flags & MID_TO_END)
        result = work;
    const auto q = work.find(end);
    if (q != S::npos)
        result = work.substr(0, q);
    if (flags & MID_CONSUME)
        src = std::move(work);
    return result;
}

template <class S> int CutAfterImpl(S& text, const S& mark, bool dropMark)
{
    const auto p = text.find(mark);
    if (p == S::npos)
        return -1;
    // The returned position is the marker's index before the erase. For example "ab::cd" with "::"
    // gives 2, leaving "::cd", or "cd" with dropMark.
    text.erase(0, dropMark ? p + mark.size() : p);
    return static_cast<int>(p);
}

template <class S> int CutBeforeImpl(S& text, const S& mark)
{
    const auto p = text.find(mark);
    if (p == S::npos)
        return -1;
    text.resize(p);
    return static_cast<int>(p);
}

template <class S> int CountImpl(const S& text, const S& sep)
{
    if (sep.empty())
        return 0; // would never advance
    int n = 0;
    // Each new search starts past the whole previous match, so matches never overlap: "aaaa" with
    // "aa" counts 2.
    for (auto p = text.find(sep); p != S::npos; p = text.find(sep, p + sep.size()))
        ++n;
    return n;
}

template <class S> void SplitImpl(const S& text, const S& sep, int count, std::vector<S>& out)
{
    out.clear();
    size_t pos = 0;
    // The loop runs count + 1 times. After the last separator, pos stays put, so every remaining
    // piece repeats the same tail.
    for (int i = 0; i <= count; ++i) {
        const auto q = text.find(sep, pos);
        if (q == S::npos) {
            out.push_back(text.substr(pos));
        } else {
            out.push_back(text.substr(pos, q - pos));
            pos = q + sep.size();
        }
    }
}

template <class S> int SplitAllImpl(const S& text, const S& sep, std::vector<S>& out, size_t nMaxPieces)
{
    out.clear();
    // Counting allocates nothing: the pieces are only made once their number is known to fit.
    const int n = CountImpl(text, sep);
    // n separators make n + 1 pieces, so n >= nMaxPieces means too many pieces. For example, with
    // nMaxPieces 3, "a,b,c" (n = 2) splits into 3 pieces, while "a,b,c,d" (n = 3) returns -1. A
    // text with no separator returns 0 whatever the limit.
    if (static_cast<size_t>(n) >= nMaxPieces)
        return n == 0 ? 0 : -1;
    if (n > 0)
        SplitImpl(text, sep, n, out);
    return n;
}

template <class S, class V> int ReplaceImpl(S& text, V from, V to)
{
    if (from.empty())
        return 0;
    auto p = text.find(from);
    if (p == S::npos)
        return 0;
    S out;
    out.reserve(text.size());
    size_t last = 0;
    int n = 0;
    // Searching continues in the original text from the end of the last match, so inserted
    // replacement text is never searched again. For example, "aaa" with "aa" -> "b" becomes "ba"
    // and returns 1.
    for (; p != S::npos; p = text.find(from, last)) {
        out.append(text, last, p - last);
        out.append(to);
        last = p + from.size();
        ++n;
    }
    // Copies the tail after the last match; the text is swapped in only after the whole result is
    // built.
    out.append(text, last, S::npos);
    text = std::move(out);
    return n;
}

// Returns the digit value 0-15, or -1 for any unit that is not an ASCII hex digit, which callers
// use to stop or reject.
int HexValue(unsigned c)
{
    if (c >= '0' && c <= '9')
        return static_cast<int>(c - '0');
    if (c >= 'A' && c <= 'F')
        return static_cast<int>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f')
        return static_cast<int>(c - 'a' + 10);
    return -1;
}

// Value of the leading hex digits of the first `len` units; stops at the first non-hex unit.
template <class It> unsigned LeadingHex(It first, size_t len)
{
    unsigned v = 0;
    for (size_t i = 0; i < len; ++i, ++first) {
        const int d = HexValue(static_cast<unsigned>(*first));
        if (d < 0)
            break;
        // Callers pass at most 4 units, so the value stays below 0x10000. For example, "00e9"
        // gives 0xE9.
        v = v * 16 + static_cast<unsigned>(d);
    }
    return v;
}

std::u16string HexText(const std::string& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::u16string out;
    out.reserve(bytes.size() * 2);
    // The high nibble comes first and digits are uppercase, so byte 0x3C becomes "3C".
    for (unsigned char b : bytes) {
        out.push_back(static_cast<char16_t>(digits[b >> 4]));
        out.push_back(static_cast<char16_t>(digits[b & 15]));
    }
    return out;
}

} // namespace

std::u16string GetMidString(std::u16string& src, const std::u16string& start, const std::u16string& end,
                            int flags)
{
    return MidImpl(src, start, end, flags);
}

std::string GetMidString(std::string& src, const std::string& start, const std::string& end, int flags)
{
    return MidImpl(src, start, end, flags);
}

int CutAfter(std::u16string& text, const std::u16string& mark, bool dropMark)
{
    return CutAfterImpl(text, mark, dropMark);
}
int CutAfter(std::string& text, const std::string& mark, bool dropMark)
{
    return CutAfterImpl(text, mark, dropMark);
}
int CutBefore(std::u16string& text, const std::u16string& mark)
{
    return CutBeforeImpl(text, mark);
}
int CutBefore(std::string& text, const std::string& mark)
{
    return CutBeforeImpl(text, mark);
}
int CountString(const std::u16string& text, const std::u16string& sep)
{
    return CountImpl(text, sep);
}
int CountString(const std::string& text, const std::string& sep)
{
    return CountImpl(text, sep);
}

void SplitString(const std::u16string& text, const std::u16string& sep, int count,
                 std::vector<std::u16string>& out)
{
    SplitImpl(text, sep, count, out);
}
void SplitString(const std::string& text, const std::string& sep, int count, std::vector<std::string>& out)
{
    SplitImpl(text, sep, count, out);
}
int SplitAll(const std::u16string& text, const std::u16string& sep, std::vector<std::u16string>& out,
             size_t nMaxPieces)
{
    return SplitAllImpl(text, sep, out, nMaxPieces);
}
int SplitAll(const std::string& text, const std::string& sep, std::vector<std::string>& out, size_t nMaxPieces)
{
    return SplitAllImpl(text, sep, out, nMaxPieces);
}

int StrReplace(std::u16string& text, std::u16string_view from, std::u16string_view to)
{
    return ReplaceImpl(text, from, to);
}
int StrReplace(std::string& text, std::string_view from, std::string_view to)
{
    return ReplaceImpl(text, from, to);
}

int StrRemove(std::u16string& text, char16_t c)
{
    const auto before = text.size();
    std::erase(text, c);
    return static_cast<int>(before - text.size());
}

bool IsWhiteSpace(char16_t c)
{
    if ((c >= 0x09 && c <= 0x0D) || c == 0x20)
        return true;
    // Everything below U+0085 that is not caught above is not white space, so common ASCII text
    // returns before the longer list is checked.
    if (c < 0x85)
        return false;
    return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
           c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

void TrimLeft(std::u16string& text)
{
    size_t i = 0;
    while (i < text.size() && IsWhiteSpace(text[i]))
        ++i;
    text.erase(0, i);
}

void TrimRight(std::u16string& text)
{
    size_t n = text.size();
    while (n > 0 && IsWhiteSpace(text[n - 1]))
        --n;
    text.resize(n);
}

void Trim(std::u16string& text)
{
    // The end is trimmed first so that the front erase moves fewer units; the result is the same
    // in either order.
    TrimRight(text);
    TrimLeft(text);
}

void TrimLeft(std::u16string& text, char16_t c)
{
    const auto i = text.find_first_not_of(c);
    // npos means every unit equals c, so the whole text is erased.
    text.erase(0, i == std::u16string::npos ? text.size() : i);
}

void TrimRight(std::u16string& text, char16_t c)
{
    const auto i = text.find_last_not_of(c);
    // As on the left, npos means every unit equals c and the text becomes empty.
    text.resize(i == std::u16string::npos ? 0 : i + 1);
}

void EnsureTrailingSlash(std::u16string& path)
{
    if (path.empty() || path.back() != u'/')
        path += u'/';
}

void EnsureTrailingSlash(std::string& path)
{
    if (path.empty() || path.back() != '/')
        path += '/';
}

std::u16string AsciiToU16(std::string_view ascii)
{
    std::u16string out;
    out.reserve(ascii.size());
    // Each byte is widened as is, so a byte above 0x7F becomes U+0080-U+00FF rather than being
    // decoded.
    for (unsigned char c : ascii)
        out.push_back(static_cast<char16_t>(c));
    return out;
}

void HtmlDecode(std::u16string& text)
{
    // The order matters: "&amp;" goes before the entities it may have been hiding.
    StrReplace(text, u"&quot;", u"\"");
    // Because "&quot;" was already handled, "&amp;quot;" ends as "&quot;" and is not decoded
    // further.
    StrReplace(text, u"&amp;", u"&");
    StrReplace(text, u"&lt;", u"<");
    StrReplace(text, u"&gt;", u">");
    StrReplace(text, u"&nbsp;", u" ");
    StrReplace(text, u"&hellip;", u"\u2026");
    StrReplace(text, u"&#39;", u"'");
}

std::u16string UnescapeUnicode(const std::u16string& text)
{
    const std::u16string sep = u"\\u";
    const int n = CountString(text, sep);
    if (n == 0)
        return text;
    std::vector<std::u16string> pieces;
    SplitString(text, sep, n, pieces);
    std::u16string out = pieces[0];
    for (size_t i = 1; i < pieces.size(); ++i) {
        const std::u16string& piece = pieces[i];
        if (piece.size() < 4) {
            out += piece;
            continue;
        }
        // For example, the piece "00e9x" becomes U+00E9 followed by "x". Units after the fourth
        // are copied unchanged.
        out.push_back(static_cast<char16_t>(LeadingHex(piece.begin(), 4)));
        out.append(piece, 4, std::u16string::npos);
    }
    return out;
}

void ReplaceList(std::u16string& text, const std::u16string& search, const std::u16string& repl)
{
    const std::u16string bar = u"|";
    const int ns = CountString(search, bar);
    const int nr = CountString(repl, bar);
    // With unequal "|" counts, item i of one list would have no partner, so both texts are used
    // whole.
    if (ns != nr) {
        StrReplace(text, search, repl);
        return;
    }
    std::vector<std::u16string> from, to;
    SplitString(search, bar, ns, from);
    SplitString(repl, bar, nr, to);
    // The lists have the same size here because both were split with equal separator counts. For
    // example, "a|b" and "x|y" replace a with x, then b with y.
    for (size_t i = 0; i < from.size(); ++i)
        StrReplace(text, from[i], to[i]);
}

std::u16string RandomFraction()
{
    // A private generator seeded with the time in seconds: the same second gives the same value,
    // and no other caller's random sequence is disturbed.
    std::minstd_rand engine(static_cast<std::minstd_rand::result_type>(std::time(nullptr)));
    // r ranges over 0..32767, so the fraction ranges from 0 to 1 inclusive. The longest output,
    // "1.0000000000000000\n", fits easily in buf.
    const unsigned r = static_cast<unsigned>(engine() % 32768u);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%0.16f\n", r / 32767.0);
    return AsciiToU16(buf);
}

void NibbleHexCodec(std::string& bytes, bool encode)
{
    if (encode) {
        std::string out;
        out.reserve(bytes.size() * 2);
        static const char digits[] = "0123456789ABCDEF";
        for (unsigned char b : bytes) {
            // The byte is complemented before hex output, so 0x00 becomes "FF".
            const unsigned char c = static_cast<unsigned char>(~b);
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 15]);
        }
        bytes = std::move(out);
        return;
    }
    std::string out;
    // Odd-length input leaves out empty, which yields "".
    if (bytes.size() % 2 == 0) {
        out.reserve(bytes.size() / 2);
        for (size_t i = 0; i < bytes.size(); i += 2) {
            const int hi = HexValue(static_cast<unsigned char>(bytes[i]));
            const int lo = HexValue(static_cast<unsigned char>(bytes[i + 1]));
            if (hi < 0 || lo < 0) {
                out.clear(); // malformed stored text: give nothing rather than garbage
                break;
            }
            // ~ on an int gives a negative value, so the mask keeps only the low byte. For
            // example, "FF" gives ~255 & 0xFF = 0.
            out.push_back(static_cast<char>(~(hi * 16 + lo) & 0xFF));
        }
    }
    bytes = std::move(out);
}

std::u16string XorHexCodec(const std::u16string& text, bool encode, const std::u16string& key)
{
    const std::string k = ToGbk(key);
    if (k.empty())
        return {};
    std::string bytes;
    if (encode) {
        // The key repeats: byte i is XOR-ed with key byte i mod key length.
        bytes = ToGbk(text);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(bytes[i] ^ k[i % k.size()]);
        return HexText(bytes);
    }
    if (text.size() % 2 != 0)
        return {};
    bytes.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        // Pair i/2 is XOR-ed with key byte (i/2) mod key length, matching the encoder's byte
        // index. A non-hex unit stops the pair early, so "1G" reads as 1.
        const unsigned v = LeadingHex(text.begin() + static_cast<std::ptrdiff_t>(i), 2);
        bytes.push_back(static_cast<char>(v ^ static_cast<unsigned char>(k[(i / 2) % k.size()])));
    }
    return DecodeBytes(bytes, CP_GBK);
}

std::u16string XorEscapeCodec(const std::u16string& text, bool encode, const std::u16string& key)
{
    const std::string k = ToGbk(key);
    if (k.empty())
        return {};
    if (encode) {
        const std::string t = ToGbk(text);
        std::string out;
        out.reserve(t.size() * 2);
        for (size_t i = 0; i < t.size(); ++i) {
            const char kb = k[i % k.size()];
            const char x = static_cast<char>(t[i] ^ kb);
            // These three XOR results are written as the key byte followed by a digit, so the
            // scrambled bytes hold no NUL, CR or LF before hex encoding.
            if (x == 0) {
                out += kb;
                out += '1';
            } else if (x == 13) {
                out += kb;
                out += '2';
            } else if (x == 10) {
                out += kb;
                out += '3';
            } else {
                out += x;
            }
        }
        NibbleHexCodec(out, true);
        return AsciiToU16(out);
    }
    std::string bytes = ToGbk(text);
    // The hex text is plain ASCII, so its GBK bytes are the digits themselves; the nibble decode
    // then restores the escaped XOR stream.
    NibbleHexCodec(bytes, false);
    std::string out;
    out.reserve(bytes.size());
    size_t j = 0; // key index: one step per plain byte
    // j advances once per output byte, while i also skips the escape digit, keeping the key
    // aligned with the encoder's byte index.
    for (size_t i = 0; i < bytes.size(); ++i, ++j) {
        const char kb = k[j % k.size()];
        if (bytes[i] != kb) {
            out += static_cast<char>(bytes[i] ^ kb);
            continue;
        }
        if (i + 1 >= bytes.size())
            break; // an escape cut off at the end has no plain byte
        const char d = bytes[++i];
        // Undoes the escape: '1' stood for XOR result 0 (plain byte = kb), '2' for 13, and any
        // other digit is treated as 10.
        out += d == '1' ? kb : d == '2' ? static_cast<char>(kb ^ 13) : static_cast<char>(kb ^ 10);
    }
    return DecodeBytes(out, CP_GBK);
}

std::u16string ShiftCodec(const std::u16string& text, int base, int step)
{
    std::string bytes = ToGbk(text);
    for (size_t i = 0; i < bytes.size(); ++i) {
        // long long keeps i * step and the sums from overflowing int. For example, byte 0x41 at i
        // = 1 with base 3 and step 2 gives 0x46.
        const long long v = static_cast<unsigned char>(bytes[i]) + static_cast<long long>(base) +
                            static_cast<long long>(i) * step;
        // Converting to unsigned wraps negative sums, so the mask gives the value mod 256 in every
        // case. For example, -1 becomes 0xFF.
        bytes[i] = static_cast<char>(static_cast<unsigned long long>(v) & 0xFF);
    }
    return DecodeBytes(bytes, CP_GBK);
}
