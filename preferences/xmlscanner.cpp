// The scanner works on a buffer of the source's bytes; a token that does not end inside it is scanned again
// from its start once more bytes are in, and the reads grow so that a large token costs a linear pass.
#include "preferences/xmlscanner.h"
#include <algorithm>
#include <cstring>

namespace {
// Upper bound of one read, 64 MiB; the doubling in fill() stops here.
constexpr size_t kMaxReadSize = size_t(64) << 20;
// Most characters looked at between '&' and ';'. The longest references accepted are short
// ("#x10FFFF" has 8), so this leaves room for leading zeros yet keeps a stray '&' from waiting for
// a ';' far away.
constexpr size_t kMaxReferenceLength = 16;

// Just the four blanks of XML, whatever the locale says.
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The byte has to be unsigned: bytes from 0x80 up then count as part of a name, while as negative
// chars they would pass the test against the blank and cut the name.
bool isNameStop(unsigned char c)
{
    return c <= ' ' || c == '/' || c == '>' || c == '=' || c == '<' || c == '?' || c == '!' || c == '"' ||
           c == '\'' || c == '&';
}

// Characters XML allows below the blank.
bool isAllowedControl(unsigned char c)
{
    return c == '\t' || c == '\n' || c == '\r';
}

// Leaves out most controls, the surrogates 0xD800 to 0xDFFF, and 0xFFFE and 0xFFFF. Only numeric
// references are checked with it; bytes standing directly in the text are tested for controls
// alone.
bool isXmlChar(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

} // namespace

// The read callback gets a buffer and its size and returns the bytes it stored: 0 means the end of
// the source, a negative number a failure.
XmlScanner::XmlScanner(Read read, Limits limits) : read_(std::move(read)), limits_(limits) {}

// Keeps the first message, so a later failure cannot hide the cause. The scan methods ignore the
// returned token and answer Step::Failed, which next() turns into the same Token::Error.
XmlScanner::Token XmlScanner::fail(const QString& message)
{
    if (error_.isEmpty())
        error_ = message;
    return Token::Error;
}

// Line breaks in bytes already dropped from the buffer are summed in lines_; those before pos_ are
// counted afresh at each call, so the cost grows with the consumed part of the buffer.
qint64 XmlScanner::lineNumber() const
{
    return lines_ + std::count(buf_.begin(), buf_.begin() + std::min(pos_, buf_.size()), '\n');
}

// Drops the consumed bytes and appends one read. This moves the buffer's contents, so views handed
// out by an earlier token (name, attribute names, text) are dead afterwards; next() therefore
// calls it only while no token is finished. False means no new bytes: the end, or a read error
// left in error_.
bool XmlScanner::fill()
{
    if (eof_)
        return false;
    // Lines and offset are brought up to date before the erase, since the bytes they are taken
    // from are gone after it.
    lines_ += std::count(buf_.begin(), buf_.begin() + pos_, '\n');
    base_ += qint64(pos_);
    buf_.erase(0, pos_);
    pos_ = 0;
    // A token longer than half a read: read more at once, so that it is not scanned again at every piece.
    if (buf_.size() * 2 > readSize_)
        readSize_ = std::min(readSize_ * 2, kMaxReadSize);
    const size_t old = buf_.size();
    buf_.resize(old + readSize_);
    const qint64 got = read_(buf_.data() + old, qint64(readSize_));
    // A failed read also sets eof_, so the source is not asked again.
    if (got < 0) {
        buf_.resize(old);
        eof_ = true;
        fail(QStringLiteral("the file cannot be read"));
        return false;
    }
    buf_.resize(old + size_t(got));
    if (got == 0)
        eof_ = true;
    return got > 0;
}

// The first attribute whose name matches wins. An absent attribute and one with an empty value
// both give an empty view.
std::string_view XmlScanner::attribute(std::string_view name) const
{
    for (const Attribute& a : attributes_)
        if (sameName(a.name, name))
            return a.value;
    return {};
}

// Appends the current Text token, which is either a run of bytes in text_ or a single character in
// textChar_. Bytes become one QChar each, without UTF-8 decoding. room counts UTF-16 units; a
// longer run is cut to it.
void XmlScanner::appendText(QString& out, qsizetype room) const
{
    if (room <= 0)
        return;
    if (!text_.empty()) {
        const qsizetype n = std::min<qsizetype>(room, qsizetype(text_.size()));
        out.append(QLatin1String(text_.data(), n));
    } else if (textChar_ > 0xFFFF) {
        // A character above 0xFFFF takes two units, and half a pair would be invalid, so with room
        // for one it is left out.
        if (room >= 2) {
            const char32_t c = textChar_;
            out.append(QChar(QChar::highSurrogate(c)));
            out.append(QChar(QChar::lowSurrogate(c)));
        }
    } else {
        out.append(QChar(char16_t(textChar_)));
    }
}

// A result equal to buf_.size() means the blanks may go on in bytes not read yet; callers then
// answer Step::More.
size_t XmlScanner::skipSpace(size_t at) const
{
    while (at < buf_.size() && isSpace(buf_[at]))
        ++at;
    return at;
}

// As with skipSpace(), reaching the buffer's end leaves open whether the name is complete. A
// result equal to the start means an empty name.
size_t XmlScanner::nameEnd(size_t at) const
{
    while (at < buf_.size() && !isNameStop(static_cast<unsigned char>(buf_[at])))
        ++at;
    return at;
}

// Gives the next token; its views hold until the following call. A scan that needs more bytes
// returns Step::More with pos_ still at the token's start, so after fill() the same scan simply
// begins again.
XmlScanner::Token XmlScanner::next()
{
    // An error is final: later calls repeat it instead of scanning on from the middle of broken
    // markup.
    if (hasError())
        return Token::Error;
    attributes_.clear();
    text_ = {};
    textChar_ = 0;
    // An empty element such as <a/> gives two tokens: StartElement from scanStartTag(), then this
    // EndElement without touching the source.
    if (pendingEnd_) {
        pendingEnd_ = false;
        // The name is copied out of open_ before the pop, because name_ is only a view and would
        // otherwise point into a destroyed string.
        endName_ = open_.back();
        name_ = endName_;
        open_.pop_back();
        if (open_.empty())
            place_ = Place::AfterRoot;
        return Token::EndElement;
    }
    for (;;) {
        Token token = Token::Other;
        const Step step = place_ == Place::InRoot ? scanText(token) : scanProlog(token);
        if (step == Step::Done)
            return token;
        if (step == Step::Failed)
            return Token::Error;
        if (!fill()) {
            if (hasError())
                return Token::Error;
            // The source ended inside a token, or with bytes that make none.
            if (place_ == Place::AfterRoot && skipSpace(pos_) == buf_.size()) {
                pos_ = buf_.size();
                return Token::EndDocument;
            }
            // An empty source, or one of blanks alone, gets its own message; anything else left
            // here is an unfinished token or an element still open.
            return fail(place_ == Place::BeforeRoot && skipSpace(pos_) == buf_.size()
                            ? QStringLiteral("the file holds no document")
                            : QStringLiteral("the document ends too early"));
        }
    }
}

// Comments, instructions and the DTD come back as Token::Other and the loop goes on, so here the
// caller sees only the root's start tag or an error. Inside the root, scanText() hands
// Token::Other on to the caller.
XmlScanner::Step XmlScanner::scanProlog(Token& token)
{
    // Outside the document element only blanks, comments, instructions and one DTD before it.
    for (;;) {
        pos_ = skipSpace(pos_);
        if (pos_ >= buf_.size())
            return Step::More;
        if (buf_[pos_] != '<') {
            fail(place_ == Place::AfterRoot ? QStringLiteral("text after the document element")
                                            : QStringLiteral("text before the document element"));
            return Step::Failed;
        }
        const Step step = scanMarkup(token);
        if (step != Step::Done || token != Token::Other)
            return step;
    }
}

// Tells the markup apart by the bytes after '<', asking for more only when those present cannot
// decide: 2 for any markup, 4 for a comment, 9 for CDATA or DOCTYPE.
XmlScanner::Step XmlScanner::scanMarkup(Token& token)
{
    if (pos_ + 1 >= buf_.size())
        return Step::More;
    const char c = buf_[pos_ + 1];
    if (c == '?')
        return scanInstruction(pos_);
    if (c == '/')
        return scanEndTag(token);
    if (c == '!') {
        if (buf_.size() - pos_ < 4)
            return Step::More;
        if (buf_.compare(pos_, 4, "<!--") == 0) {
            token = Token::Other;
            return scanComment(pos_);
        }
        if (buf_.size() - pos_ < 9)
            return Step::More;
        const std::string_view rest(buf_.data() + pos_, 9);
        if (rest == "<![CDATA[") {
            if (place_ != Place::InRoot) {
                fail(QStringLiteral("character data outside the document element"));
                return Step::Failed;
            }
            return scanCData(token);
        }
        if (rest == "<!DOCTYPE") {
            if (place_ != Place::BeforeRoot || seenDoctype_) {
                fail(QStringLiteral("a DTD out of place"));
                return Step::Failed;
            }
            token = Token::Other;
            return scanDoctype();
        }
        fail(QStringLiteral("unknown markup"));
        return Step::Failed;
    }
    return scanStartTag(token);
}

// One stretch of text may come as several Text tokens, which the caller has to join: "a&lt;b"
// gives "a", then '<', then "b", and a run also ends where the buffer ends.
XmlScanner::Step XmlScanner::scanText(Token& token)
{
    if (pos_ >= buf_.size())
        return Step::More;
    const char first = buf_[pos_];
    if (first == '<')
        return scanMarkup(token);
    if (first == '&') {
        size_t end = 0;
        const Step step = scanReference(pos_, textChar_, end);
        if (step != Step::Done)
            return step;
        pos_ = end;
        token = Token::Text;
        return Step::Done;
    }
    // Line ends reach the caller as '\n', so CR LF and a lone CR each give one character. A CR
    // that is the buffer's last byte waits, since its LF may be in the next read.
    if (first == '\r') {
        if (pos_ + 1 >= buf_.size() && !eof_)
            return Step::More;
        pos_ += pos_ + 1 < buf_.size() && buf_[pos_ + 1] == '\n' ? 2 : 1;
        textChar_ = U'\n';
        token = Token::Text;
        return Step::Done;
    }
    size_t at = pos_;
    const size_t end = buf_.size();
    const char* data = buf_.data();
    while (at < end) {
        const unsigned char c = static_cast<unsigned char>(data[at]);
        if (c >= 0x20 && c != '<' && c != '&') {
            ++at;
            continue;
        }
        // A CR ends the run so that the next call can convert it; tabs and line feeds stay in the
        // run.
        if (c == '<' || c == '&' || c == '\r')
            break;
        if (!isAllowedControl(c)) {
            pos_ = at;
            fail(QStringLiteral("a control character in the text"));
            return Step::Failed;
        }
        ++at;
    }
    text_ = std::string_view(data + pos_, at - pos_);
    pos_ = at;
    token = Token::Text;
    return Step::Done;
}

// Resolves the reference whose '&' is at `at`, for text and attribute values alike. `end` is the
// place after the ';'. pos_ moves only on failure, to the '&', so that the line number fits the
// error.
XmlScanner::Step XmlScanner::scanReference(size_t at, char32_t& value, size_t& end)
{
    const size_t semicolon = buf_.find(';', at + 1);
    const size_t limit = at + 1 + kMaxReferenceLength;
    if (semicolon == std::string::npos || semicolon > limit) {
        // The ';' may still come only while fewer bytes are present than the limit allows; past
        // that, waiting could not make the reference valid.
        if (semicolon == std::string::npos && buf_.size() <= limit && !eof_)
            return Step::More;
        pos_ = at;
        fail(QStringLiteral("a malformed reference"));
        return Step::Failed;
    }
    const std::string_view ref(buf_.data() + at + 1, semicolon - at - 1);
    end = semicolon + 1;
    if (ref == "lt")
        value = U'<';
    else if (ref == "gt")
        value = U'>';
    else if (ref == "amp")
        value = U'&';
    else if (ref == "quot")
        value = U'"';
    else if (ref == "apos")
        value = U'\'';
    else if (ref.size() >= 2 && ref[0] == '#') {
        // Only a small x marks hexadecimal; "#X41" is read as decimal and refused at the X.
        const bool hex = ref[1] == 'x';
        const std::string_view digits = ref.substr(hex ? 2 : 1);
        char32_t v = 0;
        bool ok = !digits.empty();
        for (char d : digits) {
            int digit = -1;
            if (d >= '0' && d <= '9')
                digit = d - '0';
            else if (hex && d >= 'a' && d <= 'f')
                digit = d - 'a' + 10;
            else if (hex && d >= 'A' && d <= 'F')
                digit = d - 'A' + 10;
            // Tested before each step, so v is at most 0x10FFFF when multiplied and cannot
            // overflow 32 bits. For "#x41", v is 4, then 4 * 16 + 1 = 65, the letter A.
            if (digit < 0 || v > 0x10FFFF) {
                ok = false;
                break;
            }
            v = v * (hex ? 16 : 10) + char32_t(digit);
        }
        if (!ok || !isXmlChar(v)) {
            pos_ = at;
            fail(QStringLiteral("a reference to a character XML does not allow"));
            return Step::Failed;
        }
        value = v;
    } else {
        pos_ = at;
        fail(QStringLiteral("the entity %1 is not declared").arg(QString::fromLatin1(ref.data(), ref.size())));
        return Step::Failed;
    }
    return Step::Done;
}

// Reads the whole tag before anything lasting changes: open_, place_ and pos_ are set only at its
// closing '>', so a tag cut off by the buffer's end can be scanned again from '<'.
XmlScanner::Step XmlScanner::scanStartTag(Token& token)
{
    if (place_ == Place::AfterRoot) {
        fail(QStringLiteral("a second document element"));
        return Step::Failed;
    }
    const size_t nameStart = pos_ + 1;
    size_t at = nameEnd(nameStart);
    if (at >= buf_.size())
        return Step::More;
    if (at == nameStart) {
        fail(QStringLiteral("an element without a name"));
        return Step::Failed;
    }
    // open_ holds the elements around this one, so with a limit of 3 the fourth level is refused.
    if (int(open_.size()) >= limits_.maxDepth) {
        fail(QStringLiteral("elements nested deeper than %1").arg(limits_.maxDepth));
        return Step::Failed;
    }
    std::vector<Attribute>& attributes = attributes_;
    // Needed although next() clears the list too: a repeated scan would find the attributes of its
    // first try and report them as given twice.
    attributes.clear();
    for (;;) {
        const size_t before = at;
        at = skipSpace(at);
        if (at >= buf_.size())
            return Step::More;
        const char c = buf_[at];
        if (c == '>' || c == '/') {
            if (c == '/') {
                if (at + 1 >= buf_.size())
                    return Step::More;
                if (buf_[at + 1] != '>') {
                    fail(QStringLiteral("a malformed start tag"));
                    return Step::Failed;
                }
                pendingEnd_ = true;
                ++at;
            }
            // The name is measured again because `at` has moved on past the attributes. open_ gets
            // its own copy, which must outlast the buffer until the end tag is compared.
            name_ = std::string_view(buf_.data() + nameStart, nameEnd(nameStart) - nameStart);
            open_.emplace_back(name_);
            place_ = Place::InRoot;
            pos_ = at + 1;
            token = Token::StartElement;
            return Step::Done;
        }
        // No blank was skipped, so something is glued to the name or value before it, as in
        // a="1"b="2".
        if (at == before) {
            fail(QStringLiteral("a malformed start tag"));
            return Step::Failed;
        }
        if (int(attributes.size()) >= limits_.maxAttributes) {
            fail(QStringLiteral("more than %1 attributes on one element").arg(limits_.maxAttributes));
            return Step::Failed;
        }
        const size_t attrStart = at;
        at = nameEnd(at);
        if (at >= buf_.size())
            return Step::More;
        const std::string_view attrName(buf_.data() + attrStart, at - attrStart);
        at = skipSpace(at);
        if (at >= buf_.size())
            return Step::More;
        if (attrName.empty() || buf_[at] != '=') {
            fail(QStringLiteral("a malformed attribute"));
            return Step::Failed;
        }
        at = skipSpace(at + 1);
        if (at >= buf_.size())
            return Step::More;
        const char quote = buf_[at];
        if (quote != '"' && quote != '\'') {
            fail(QStringLiteral("an attribute value without quotes"));
            return Step::Failed;
        }
        std::string value;
        ++at;
        for (;;) {
            if (at >= buf_.size())
                return Step::More;
            const unsigned char v = static_cast<unsigned char>(buf_[at]);
            if (v == static_cast<unsigned char>(quote))
                break;
            if (v == '<') {
                fail(QStringLiteral("'<' in an attribute value"));
                return Step::Failed;
            }
            if (v == '&') {
                char32_t ch = 0;
                size_t end = 0;
                const Step step = scanReference(at, ch, end);
                if (step != Step::Done)
                    return step;
                // A value holds one byte per character: &#233; becomes the byte 0xE9, and a
                // character above 0xFF a question mark.
                value += ch <= 0xFF ? char(ch) : '?';
                at = end;
                continue;
            }
            if (v < 0x20 && !isAllowedControl(v)) {
                fail(QStringLiteral("a control character in an attribute value"));
                return Step::Failed;
            }
            // Tabs and line breaks written directly become blanks, as XML asks; those given as
            // references, such as &#10;, took the branch above and stay.
            value += isSpace(char(v)) ? ' ' : char(v);
            ++at;
        }
        ++at;
        // Compares with the attributes before it; the limit on their number keeps this quadratic
        // search short.
        for (const Attribute& a : attributes)
            if (a.name == attrName) {
                fail(QStringLiteral("an attribute given twice"));
                return Step::Failed;
            }
        attributes.push_back(Attribute{attrName, std::move(value)});
    }
}

// While place_ is InRoot and no end is pending, open_ holds at least one name, which makes back()
// valid here.
XmlScanner::Step XmlScanner::scanEndTag(Token& token)
{
    if (place_ != Place::InRoot) {
        fail(QStringLiteral("an end tag outside the document element"));
        return Step::Failed;
    }
    const size_t nameStart = pos_ + 2;
    const size_t end = nameEnd(nameStart);
    size_t at = skipSpace(end);
    if (at >= buf_.size())
        return Step::More;
    const std::string_view name(buf_.data() + nameStart, end - nameStart);
    // Blanks may follow the name but not precede it: in "</ a>" the name is empty and matches
    // nothing.
    if (buf_[at] != '>' || name != open_.back()) {
        fail(QStringLiteral("an end tag that does not match its start tag"));
        return Step::Failed;
    }
    endName_ = std::move(open_.back());
    open_.pop_back();
    name_ = endName_;
    if (open_.empty())
        place_ = Place::AfterRoot;
    pos_ = at + 1;
    token = Token::EndElement;
    return Step::Done;
}

XmlScanner::Step XmlScanner::scanComment(size_t from)
{
    // The search starts behind the opening "<!--", so its dashes cannot serve as the closing ones:
    // "<!-->" is still open.
    const size_t end = buf_.find("-->", from + 4);
    if (end == std::string::npos)
        return Step::More;
    pos_ = end + 3;
    return Step::Done;
}

XmlScanner::Step XmlScanner::scanInstruction(size_t from)
{
    const size_t end = buf_.find("?>", from + 2);
    if (end == std::string::npos)
        return Step::More;
    const size_t targetEnd = nameEnd(from + 2);
    const std::string_view target(buf_.data() + from + 2, targetEnd - from - 2);
    // A target named xml is the declaration and is accepted only at offset 0 of the source, so not
    // even a blank may precede it.
    if (target.empty() || (sameName(target, "xml") && consumed() + qint64(from - pos_) != 0)) {
        fail(QStringLiteral("a misplaced or malformed processing instruction"));
        return Step::Failed;
    }
    pos_ = end + 2;
    return Step::Done;
}

// The content is handed out as it stands, in one token however long, so '<' and '&' in it have no
// meaning.
XmlScanner::Step XmlScanner::scanCData(Token& token)
{
    const size_t start = pos_ + 9;
    const size_t end = buf_.find("]]>", start);
    if (end == std::string::npos)
        return Step::More;
    for (size_t i = start; i < end; ++i) {
        const unsigned char c = static_cast<unsigned char>(buf_[i]);
        if (c < 0x20 && !isAllowedControl(c)) {
            fail(QStringLiteral("a control character in the text"));
            return Step::Failed;
        }
    }
    text_ = std::string_view(buf_.data() + start, end - start);
    pos_ = end + 3;
    token = Token::Text;
    return Step::Done;
}

XmlScanner::Step XmlScanner::scanDoctype()
{
    // Declarations of elements and attributes are passed over; entities are where the bombs and the
    // outside references are, and this program's files never declare one.
    bool subset = false;
    // Both states are local and start afresh when the DTD is scanned again after a read, which
    // works because pos_ stays at its '<' until the end is found.
    char quote = 0;
    for (size_t at = pos_ + 9; at < buf_.size(); ++at) {
        const char c = buf_[at];
        if (quote) {
            if (c == quote)
                quote = 0;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
        } else if (subset && c == '<' && buf_.compare(at, 8, "<!ENTITY") == 0) {
            fail(QStringLiteral("entity declarations are not accepted"));
            return Step::Failed;
        } else if (subset && c == '<' && buf_.size() - at < 8) {
            // Too few bytes to tell an entity declaration from another one; going on would let a
            // split "<!ENTITY" pass.
            return Step::More;
        } else if (c == '%' && subset) {
            fail(QStringLiteral("entity declarations are not accepted"));
            return Step::Failed;
        } else if (c == '[') {
            subset = true;
        } else if (c == ']') {
            // Behind the ']' a '>' ends the DTD, while inside the brackets it only ends a
            // declaration: in <!DOCTYPE a [<!ELEMENT a ANY>]> the first '>' is passed over and the
            // second one counts.
            subset = false;
        } else if (c == '>' && !subset) {
            seenDoctype_ = true;
            pos_ = at + 1;
            return Step::Done;
        }
    }
    return Step::More;
}
